// rosette-record's contract with the person running it: exit statuses,
// one-line complaints, nothing half-written, its standard output.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "tests/record/harness.h"

namespace {

using Args = std::vector<std::string>;

bool one_line(const std::string& s) { return !s.empty() && s.back() == '\n' && std::count(s.begin(), s.end(), '\n') == 1; }

TEST(RecordCommandLine, BadArgumentsExitTwoWithOneLineAndWriteNothing) {
    struct Case {
        const char* why;
        Args args;  // "@" is replaced by a path in the test's directory
    };
    const auto cases = std::to_array<Case>({
        {"unknown option", {"--frames", "3", "--out", "@a.rgb", "--speed", "2"}},
        {"unknown format", {"--frames", "3", "--format", "bmp", "--out", "@a.rgb"}},
        {"no format from the name", {"--frames", "3", "--out", "@a.txt"}},
        {"no format for standard output", {"--frames", "3", "--out", "-"}},
        {"missing value", {"--out", "@a.rgb", "--frames"}},
        {"no frames", {"--out", "@a.rgb"}},
        {"no out", {"--frames", "3"}},
        {"negative frames", {"--frames", "-1", "--out", "@a.rgb"}},
        {"negative from", {"--frames", "3", "--from", "-2", "--out", "@a.rgb"}},
        {"not a number", {"--frames", "3x", "--out", "@a.rgb"}},
        {"empty number", {"--frames=", "--out", "@a.rgb"}},
        {"scale 0", {"--frames", "3", "--scale", "0", "--out", "@a.rgb"}},
        {"scale too big", {"--frames", "3", "--scale", "17", "--out", "@a.rgb"}},
        {"--at before --from", {"--frames", "3", "--from", "5", "--at", "4", "--out", "@a.png"}},
        {"--at after the last", {"--frames", "3", "--from", "5", "--at", "8", "--out", "@a.png"}},
        {"--at for an animation", {"--frames", "3", "--at", "1", "--out", "@a.gif"}},
        {"--frames 0 still", {"--frames", "0", "--out", "@a.png"}},
        {"--frames 0 webp", {"--frames", "0", "--out", "@a.webp"}},
        {"--frames 0 gif", {"--frames", "0", "--out", "@a.gif"}},
        {"png to standard output", {"--frames", "3", "--format", "png", "--out", "-"}},
        {"too many frames", {"--frames", "18446744073709551615", "--out", "@a.rgb"}},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        Args args = c.args;
        for (auto& a : args)
            if (a.starts_with("@")) a = dir.path(a.substr(1));
        const Outcome r = run_record(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_TRUE(r.err.starts_with("rosette-record: ")) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

TEST(RecordCommandLine, HelpExplainsAndExitsZero) {
    for (const char* flag : {"--help", "-h"}) {
        const Outcome r = run_record({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("usage: rosette-record")) << r.out;
        for (const char* word : {"--frames", "--from", "--at", "--scale", "--aspect", "--planes", "webp", "gif", "y4m",
                                 "3146875:44900", "2/100 s", "exit status"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        EXPECT_EQ(r.err, "");
    }
}

TEST(RecordCommandLine, UnwritablePathExitsOneAndLeavesNothing) {
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const TempDir dir;
        const std::string ext = std::string{"."} + format;
        // A directory that does not exist, and one whose name is taken by a file.
        ASSERT_EQ(run_record({"--frames", "1", "--out", dir.path("plain" + ext)}).status, 0);
        for (const std::string& path : {dir.path("missing/a" + ext), dir.path("plain" + ext + "/a" + ext)}) {
            const Outcome r = run_record({"--frames", "2", "--out", path});
            EXPECT_EQ(r.status, 1) << path;
            EXPECT_TRUE(one_line(r.err)) << r.err;
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain" + ext});
    }
}

TEST(RecordCommandLine, WriteFailingHalfWayLeavesNoPartialFile) {
    // The file system refuses writes past 512 bytes; each recording is larger
    // (checked below without the limit).
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const TempDir dir;
        const std::string path = dir.path(std::string{"a."} + format);
        const Args args{"--from", "300", "--frames", "6", "--out", path};
        const Outcome r = run_record(args, RunLimits{512});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
        ASSERT_EQ(run_record(args).status, 0);
        EXPECT_GT(read_file(path).size(), 512u);
    }
}

TEST(RecordCommandLine, InterruptedRecordingLeavesNothing) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const TempDir dir;
        // Far more frames than it reaches before the signal.
        const int pid = start_record({"--frames", "10000000", "--out", dir.path("a.webp")});
        ASSERT_GT(pid, 0);
        // The file being written appears once the handlers are in place.
        for (int i = 0; i < 6000 && dir.entries().empty(); ++i) ::usleep(10'000);
        ASSERT_EQ(dir.entries().size(), 1u);
        EXPECT_TRUE(dir.entries()[0].starts_with("a.webp.")) << dir.entries()[0];
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

TEST(RecordCommandLine, ThroughASymbolicLinkTheFileItNamesIsReplaced) {
    const TempDir dir;
    ASSERT_EQ(run_record({"--frames", "1", "--out", dir.path("real.rgb")}).status, 0);
    ASSERT_EQ(::symlink("real.rgb", dir.path("link.rgb").c_str()), 0);
    ASSERT_EQ(run_record({"--frames", "3", "--out", dir.path("link.rgb")}).status, 0);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.path("link.rgb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir.path("real.rgb")).size(), 3 * screen_rgb_bytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.rgb", "real.rgb"}));
}

TEST(RecordCommandLine, FullDeviceExitsOne) {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full here to fail writes";
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const Outcome r = run_record({"--frames", "4", "--format", format, "--out", "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
    }
}

TEST(RecordCommandLine, ProgramOutputPassesThroughOrStepsAsideForTheStream) {
    const TempDir dir;
    const Outcome to_file = run_record({"--frames", "2", "--out", dir.path("a.rgb")});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, sign_off);
    EXPECT_EQ(to_file.err, "");  // and no progress bar: standard error is not a terminal

    // /proc/self/fd/1 rather than /dev/stdout: were it taken for a plain
    // link, nothing could be written beside it, where /dev would be harmed.
    for (const char* out : {"-", "/proc/self/fd/1"}) {
        SCOPED_TRACE(out);
        const Outcome to_stdout = run_record({"--frames", "2", "--format", "rgb", "--out", out});
        EXPECT_EQ(to_stdout.status, 0);
        EXPECT_TRUE(to_stdout.out == read_file(dir.path("a.rgb")));
        EXPECT_EQ(to_stdout.err, sign_off);
    }
}

TEST(RecordCommandLine, FormatFromTheNameOrTheOption) {
    struct Case {
        std::string name;
        const char* format;  // nullptr: from the name
        std::string magic;
    };
    const auto cases = std::to_array<Case>({
        {"a.rgb", nullptr, ""},
        {"a.y4m", nullptr, "YUV4MPEG2 "},
        {"a.png", nullptr, "\x89PNG\r\n\x1a\n"},
        {"a.webp", nullptr, "RIFF"},
        {"a.gif", nullptr, "GIF89a"},
        {"a.rgb", "gif", "GIF89a"},  // the option wins
        {"noext", "png", "\x89PNG\r\n\x1a\n"},
        {"dir.png/a", "y4m", "YUV4MPEG2 "},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        if (c.name.starts_with("dir.png/")) {
            ASSERT_EQ(::mkdir(dir.path("dir.png").c_str(), 0700), 0);
        }
        Args args{"--frames", "2", "--out", dir.path(c.name)};
        if (c.format) args.insert(args.end(), {"--format", c.format});
        ASSERT_EQ(run_record(args).status, 0);
        const std::string bytes = read_file(dir.path(c.name));
        EXPECT_TRUE(bytes.starts_with(c.magic));
        if (c.magic.empty()) {
            EXPECT_EQ(bytes.size(), 2 * screen_rgb_bytes);
        }
        if (c.magic == "RIFF") {
            EXPECT_EQ(bytes.substr(8, 4), "WEBP");
        }
        ::unlink(dir.path(c.name).c_str());
    }
}

TEST(RecordCommandLine, SameArgumentsGiveTheSameBytes) {
    for (const Args& extra : {Args{"--format", "rgb"}, Args{"--format", "y4m", "--planes"}, Args{"--format", "png", "--scale", "2"},
                             Args{"--format", "webp", "--aspect"}, Args{"--format", "gif", "--from", "3"}}) {
        SCOPED_TRACE(extra[1]);
        const TempDir dir;
        for (const char* name : {"one", "two"}) {
            Args args{"--frames", "12", "--out", dir.path(name)};
            args.insert(args.end(), extra.begin(), extra.end());
            ASSERT_EQ(run_record(args).status, 0);
        }
        const std::string one = read_file(dir.path("one"));
        EXPECT_GT(one.size(), 0u);
        EXPECT_TRUE(one == read_file(dir.path("two")));
    }
}

}  // namespace
