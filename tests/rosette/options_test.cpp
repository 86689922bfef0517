// rosette's own options, as a table, and its modes as the terminal knows them.

#include "host/rosette/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/terminal/session/capabilities.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

using Parsed = std::variant<HostOptions, HelpWanted, VersionWanted, std::string>;

// Puts the program's name in front, because parse_host_options is given a count and an array as
// main has them: parse({"--window"}) passes 2 and {"rosette", "--window"}. No null pointer follows
// the last argument, so the parser has to stop by the count. Taking args by value leaves the row
// of the calling table unchanged for its trace.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "rosette");
    return parse_host_options(static_cast<int>(args.size()), args.data());
}

TEST(HostOptions, ChooseTheDisplay) {
    struct Case {
        std::vector<const char*> args;
        DisplayChoice display;
        std::optional<TerminalMode> mode;
    };
    for (const auto& c : std::vector<Case>{
             {{}, DisplayChoice::any, {}},
             {{"--terminal"}, DisplayChoice::terminal, {}},
             {{"--terminal=sixel"}, DisplayChoice::terminal, TerminalMode::sixel},
             {{"--terminal=ASCII"}, DisplayChoice::terminal, TerminalMode::ascii},  // as the variable, any case
             {{"--window"}, DisplayChoice::window, {}},
             {{"--window", "--window"}, DisplayChoice::window, {}},
             {{"--terminal", "--terminal=256"}, DisplayChoice::terminal, TerminalMode::palette256},
             {{"--"}, DisplayChoice::any, {}},
             {{"--terminal", "--"}, DisplayChoice::terminal, {}},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<HostOptions>(p));
        EXPECT_EQ(std::get<HostOptions>(p).display, c.display);
        EXPECT_EQ(std::get<HostOptions>(p).terminal_mode, c.mode);
    }
}

TEST(HostOptions, PixelsForTheWindow) {
    struct Case {
        std::vector<const char*> args;
        PixelChoice pixels;
    };
    for (const auto& c : std::vector<Case>{
             {{}, PixelChoice::sharp},
             {{"--pixels=whole"}, PixelChoice::whole},
             {{"--window", "--pixels=square"}, PixelChoice::square},
             {{"--pixels=whole", "--pixels=sharp"}, PixelChoice::sharp},  // the last one said
             {{"--terminal", "--pixels=whole"}, PixelChoice::whole},      // the terminal has no use for it
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<HostOptions>(p));
        EXPECT_EQ(std::get<HostOptions>(p).pixels, c.pixels);
    }
    for (const auto& args : std::vector<std::vector<const char*>>{{"--pixels"}, {"--pixels="}, {"--pixels=round"},
                                                                   {"--pixels=Sharp"}, {"--pixels", "sharp"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_TRUE(std::holds_alternative<std::string>(parse(args)));
    }
}

TEST(HostOptions, LookForTheWindow) {
    EXPECT_EQ(std::get<HostOptions>(parse({})).look, Look::plain);
    EXPECT_EQ(std::get<HostOptions>(parse({"--look=crt"})).look, Look::crt);
    EXPECT_EQ(std::get<HostOptions>(parse({"--look=crt", "--look=plain"})).look, Look::plain);
    for (const auto& args : std::vector<std::vector<const char*>>{{"--look"}, {"--look="}, {"--look=tv"}, {"--look", "crt"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_TRUE(std::holds_alternative<std::string>(parse(args)));
    }
}

TEST(HostOptions, HelpVersionAndComplaints) {
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse({"--help"})));
    // A display choice already read does not stop help from being the answer.
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse({"--window", "-h"})));
    EXPECT_TRUE(std::holds_alternative<VersionWanted>(parse({"--version"})));
    EXPECT_TRUE(std::holds_alternative<VersionWanted>(parse({"-V"})));
    struct Case {
        std::vector<const char*> args;
        const char* names;  // what the complaint must quote
    };
    // The quoted part differs with the mistake: a bad mode is quoted alone, as 'vt52', but
    // --window=1 is quoted whole because that option takes no value. An empty mode after the
    // equals sign is an error, unlike --terminal with no equals sign.
    for (const auto& c : std::vector<Case>{
             {{"--bogus"}, "'--bogus'"},
             {{"-x"}, "'-x'"},
             {{"--terminal=vt52"}, "'vt52'"},
             {{"--terminal="}, "''"},
             {{"--window=1"}, "'--window=1'"},
             {{"--terminal", "--window"}, "--window"},
             {{"demo.exe"}, "'demo.exe'"},  // the program takes no arguments
             {{"-"}, "'-'"},
             {{"--", "--help"}, "'--help'"},  // after --, nothing is an option
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(p));
        const std::string& why = std::get<std::string>(p);
        EXPECT_NE(why.find(c.names), std::string::npos) << why;
        // A complaint has to stay on one line, since the command line test counts exactly one line
        // on standard error for bad arguments.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST(HostOptions, WindowIdsAsSaversGiveThem) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> id;
    };
    for (const auto& c : std::vector<Case>{
             {"4194311", 4194311},
             {"0x400007", 0x400007},
             {"0X1a00003", 0x1A00003},
             {"0xFFFFFFFF", 0xFFFFFFFFu},
             {"4294967295", 0xFFFFFFFFu},
             {"4294967296", std::nullopt},  // past 32 bits
             {"0x100000000", std::nullopt},
             {"0", std::nullopt},  // X's None
             {"0x0", std::nullopt},
             {"", std::nullopt},
             {"0x", std::nullopt},
             {"-5", std::nullopt},
             {"+5", std::nullopt},
             {" 5", std::nullopt},
             {"5 ", std::nullopt},
             {"12ab", std::nullopt},  // hex only after 0x
             {"0x12g", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(window_id_named(c.text), c.id);
    }
}

TEST(HostOptions, ASaversWindow) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::uint32_t> id;
        bool root;
    };
    for (const auto& c : std::vector<Case>{
             {{"--window-id=0x400007"}, 0x400007, false},
             {{"--window-id", "4194311"}, 4194311, false},
             {{"--window-id=7", "--window-id", "7"}, 7, false},
             {{"--root"}, std::nullopt, true},
             {{"--root", "--root", "--pixels=whole"}, std::nullopt, true},
             {{"--window", "--root"}, std::nullopt, true},
             {{"--window-id=7", "--window"}, 7, false},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<HostOptions>(p));
        EXPECT_EQ(std::get<HostOptions>(p).window_id, c.id);
        EXPECT_EQ(std::get<HostOptions>(p).root, c.root);
    }
    struct Complaint {
        std::vector<const char*> args;
        const char* names;
    };
    for (const auto& c : std::vector<Complaint>{
             {{"--window-id"}, "--window-id needs"},
             {{"--window-id=zz"}, "'zz'"},
             {{"--window-id", "--root"}, "'--root'"},  // the next argument is the id, whatever it is
             {{"--window-id=0"}, "'0'"},
             {{"--window-id=7", "--window-id=8"}, "--window-id and --root"},
             {{"--window-id=7", "--root"}, "--window-id and --root"},
             {{"--root", "--terminal"}, "--terminal"},
             {{"--terminal=ascii", "--window-id=7"}, "--terminal"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(p));
        const std::string& why = std::get<std::string>(p);
        EXPECT_NE(why.find(c.names), std::string::npos) << why;
    }
}

// Each mode by its one name, in any case, and the variable that names it: the
// terminal takes it as the person's choice.
TEST(HostOptions, ModesByName) {
    for (std::size_t i = 0; i < terminal_mode_names.size(); ++i) {
        const std::string name{terminal_mode_names[i]};
        SCOPED_TRACE(name);
        const auto mode = static_cast<TerminalMode>(i);
        EXPECT_EQ(name_of(mode), name);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(terminal_mode_named(upper), mode);
        std::string warning = "x";
        EXPECT_EQ(terminal_variable_mode(name.c_str(), warning), mode);
        EXPECT_TRUE(warning.empty());
        const Capabilities caps = from_environment([](const char*) -> const char* { return nullptr; }, mode);
        EXPECT_EQ(caps.forced, mode);
    }
    for (const char* not_a_mode : {"vt52", "six", "sixels", " 16"}) EXPECT_FALSE(terminal_mode_named(not_a_mode)) << not_a_mode;
    std::string warning;
    EXPECT_FALSE(terminal_variable_mode("vt52", warning));
    EXPECT_NE(warning.find("'vt52'"), std::string::npos) << warning;
    EXPECT_EQ(terminal_variable_warning("vt52"), warning);
    EXPECT_FALSE(terminal_variable_mode(nullptr, warning));
    EXPECT_TRUE(warning.empty());
    EXPECT_TRUE(terminal_variable_warning("").empty());
}

}  // namespace
