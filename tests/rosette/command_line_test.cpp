// rosette's command line as a person meets it: the real binary, with no
// terminal and no window system, so that only its options decide.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rosette_version.h"
#include "tests/common/process.h"

namespace {

using namespace rosette;
using tests::Outcome;

// Runs rosette in a session of its own (no controlling terminal), with env
// as its whole environment and standard output to a pipe, or to the file
// stdout_path; killed, and said so, if it outlives the bound.
Outcome run_rosette(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const char* stdout_path = nullptr) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    std::vector<std::string> argv{ROSETTE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = tests::start_process(
        argv,
        [&] {
            ::setsid();
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            ::dup2(stdout_path ? ::open(stdout_path, O_WRONLY) : out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
        },
        &env);
    ::close(out[1]);
    ::close(err[1]);
    return tests::collect(pid, out[0], err[0], 30, "rosette");
}

std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

const std::vector<std::string> no_display{"TERM=xterm-256color", "LANG=C.UTF-8"};

TEST(RosetteCommandLine, HelpAndVersionGoToStandardOutput) {
    const Outcome help = run_rosette({"--help"}, no_display);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: rosette")) << help.out;
    EXPECT_NE(help.out.find("--terminal"), std::string::npos);
    EXPECT_NE(help.out.find("NO_COLOR"), std::string::npos);
    EXPECT_EQ(help.err, "");
    for (const char* v : {"--version", "-V"}) {
        const Outcome version = run_rosette({v}, no_display);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string{"rosette "} + rosette_version + "\n" + rosette_copyright);
        EXPECT_EQ(version.err, "");
    }
}

TEST(RosetteCommandLine, HelpOrVersionThatCannotBeWrittenExitsOne) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here to fail writes";
    for (const char* flag : {"--help", "--version"}) {
        SCOPED_TRACE(flag);
        const Outcome r = run_rosette({flag}, no_display, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("rosette: cannot write standard output: ")) << r.err;
    }
}

TEST(RosetteCommandLine, BadArgumentsExitTwoWithOneLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--terminal=vt52"}, {"--terminal", "--window"}, {"extra"}, {"--", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome r = run_rosette(args, no_display);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");  // no sign-off: the program never ran
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("rosette: ")) << r.err;
    }
}

// Without a terminal or a window system each choice ends in its own one-line
// reason; the warning for an unknown mode comes first, on a line of its own.
TEST(RosetteCommandLine, EachDisplayChoiceSaysWhyItHasNone) {
    struct Case {
        std::vector<std::string> args, env;
        std::vector<const char*> said;  // one per line of standard error, in order
    };
    const std::vector<std::string> bad_mode{"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=vt52"};
    for (const auto& c : std::vector<Case>{
             {{}, no_display, {"no controlling terminal"}},
             {{"--terminal"}, no_display, {"no controlling terminal"}},
             {{"--terminal=16"}, bad_mode, {"no controlling terminal"}},  // the option wins, nothing to warn of
             {{"--window"}, no_display, {"DISPLAY"}},
             {{"--window-id=0x400007"}, no_display, {"DISPLAY is unset"}},
             {{"--root"}, no_display, {"DISPLAY is unset"}},
             {{}, bad_mode, {"'vt52'", "no controlling terminal"}},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
        const Outcome r = run_rosette(c.args, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines(r.err), c.said.size()) << r.err;
        std::size_t at = 0;
        for (const char* s : c.said) {
            const std::size_t end = r.err.find('\n', at);
            const std::string line = r.err.substr(at, end - at);
            EXPECT_TRUE(line.starts_with("rosette: ")) << line;
            EXPECT_NE(line.find(s), std::string::npos) << line;
            at = end + 1;
        }
    }
}

}  // namespace
