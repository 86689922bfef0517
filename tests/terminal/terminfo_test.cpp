// Direct colour as a terminal's terminfo entry says it: entries compiled by
// ncurses' own tic into a folder of the test's, and looked up as ncurses would.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/terminal/session/capabilities.h"
#include "host/terminal/session/terminfo.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

namespace fs = std::filesystem;

class Entries : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic (Debian ncurses-bin) is not installed";
        char pattern[] = "/tmp/rosette-terminfo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }
    // Compiles the source into folder (under the test's own), as tic -x writes it.
    void compile(const std::string& folder, const std::string& source) {
        const fs::path dir = root_ / folder;
        fs::create_directories(dir);
        const fs::path file = root_ / "source.ti";
        std::ofstream(file) << source;
        const std::string command = "timeout 20 tic -x -o '" + dir.string() + "' '" + file.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << source;
    }
    bool direct(const std::string& term, std::map<std::string, std::string> env) {
        return terminfo_has_direct_colour(term, [&env](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
    }
    fs::path root_;
};

TEST_F(Entries, DirectColourIsRgbOrTcOfAnyKindAndNothingElse) {
    struct Case {
        const char* capabilities;
        bool direct;
    };
    const Case cases[] = {
        {"RGB,", true},             // as xterm-direct has it
        {"Tc,", true},              // as tmux reads it
        {"RGB#8,", true},           // bits per colour
        {"RGB=8/8/8,", true},       // bits of each
        {"colors#0x1000000, RGB,", true},  // numbers too large for 16 bits: the newer format
        {"colors#256,", false},
        {"Ms=\\E]52;%p1%s;%p2%s\\007, Se=\\E[2 q,", false},  // other extended capabilities
        {"XRGB, TcX,", false},      // names that only begin or end so
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities);
        compile("t", std::string("probe|a test entry,\n\tam, cols#80, ") + c.capabilities + "\n");
        EXPECT_EQ(direct("probe", {{"TERMINFO", (root_ / "t").string()}}), c.direct);
    }
}

TEST_F(Entries, FoundWhereNcursesLooks) {
    compile("home/.terminfo", "in-home|x,\n\tTc,\n");
    compile("dirs/one", "in-dirs|x,\n\tRGB,\n");
    compile("dirs/two", "in-home|x,\n\tcols#80,\n");  // a second entry of the same name, found later
    const std::string home = (root_ / "home").string(), one = (root_ / "dirs/one").string(), two = (root_ / "dirs/two").string();
    EXPECT_TRUE(direct("in-home", {{"HOME", home}}));
    EXPECT_TRUE(direct("in-dirs", {{"TERMINFO_DIRS", two + ":" + one}}));
    EXPECT_TRUE(direct("in-home", {{"HOME", home}, {"TERMINFO_DIRS", two}})) << "~/.terminfo comes first";
    EXPECT_FALSE(direct("in-home", {{"HOME", home}, {"TERMINFO", two}})) << "TERMINFO alone is looked in";
    EXPECT_FALSE(direct("in-dirs", {{"TERMINFO_DIRS", two}}));
    // The first letter's code in hex names the subfolder on some systems.
    fs::create_directories(root_ / "hex/69");
    fs::copy_file(root_ / "dirs/one/i/in-dirs", root_ / "hex/69/in-dirs");
    EXPECT_TRUE(direct("in-dirs", {{"TERMINFO", (root_ / "hex").string()}}));
    // Names that could leave the folder, or that no entry could have, are looked up nowhere.
    for (const std::string& term : {std::string("../one/i/in-dirs"), std::string(".."), std::string(100'000, 'x')}) {
        EXPECT_FALSE(direct(term, {{"TERMINFO", (root_ / "dirs").string()}}));
    }
}

TEST_F(Entries, EveryCutOfAnEntryIsReadWithoutFault) {
    compile("t", "probe|x,\n\tam, colors#0x1000000, cols#80, RGB, Ms=\\E]52;%p1%s;%p2%s\\007,\n");
    std::ifstream in(root_ / "t/p/probe", std::ios::binary);
    const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(compiled_entry_has_direct_colour(whole));
    for (std::size_t n = 0; n < whole.size(); ++n) (void)compiled_entry_has_direct_colour(std::span(whole.data(), n));
    // And with every byte changed in turn, as a damaged file would be.
    std::vector<std::uint8_t> damaged = whole;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        damaged[i] ^= 0xFF;
        (void)compiled_entry_has_direct_colour(damaged);
        damaged[i] ^= 0xFF;
    }
}

TEST(Capabilities, DirectColourFromTheTerminalsOwnName) {
    auto depth = [](std::map<std::string, std::string> env) {
        env["LANG"] = "C.UTF-8";
        env["TERMINFO"] = "/nonexistent";  // no entry: the name alone decides
        return from_environment([&env](const char* name) -> const char* {
                   const auto it = env.find(name);
                   return it == env.end() ? nullptr : it->second.c_str();
               })
            .depth;
    };
    // st has 24-bit colour and answers no colour read-back; rxvt-unicode has 256 colours.
    EXPECT_EQ(depth({{"TERM", "st-256color"}}), ColourDepth::truecolor);
    EXPECT_EQ(depth({{"TERM", "st"}}), ColourDepth::truecolor);
    EXPECT_EQ(depth({{"TERM", "rxvt-unicode-256color"}}), ColourDepth::palette256);
    // GNU screen drops 24-bit colours whatever its TERM says.
    EXPECT_EQ(depth({{"TERM", "st-256color"}, {"STY", "4242.pts-1.host"}}), ColourDepth::palette256);
}

}  // namespace
