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
#include "rosette_version.h"
#include "tests/record/harness.h"

using namespace rosette;
using namespace rosette::record;

namespace {

using Args = std::vector<std::string>;

// Holds for exactly one newline, at the very end: "a\n" passes, while "", "a" and "a\nb\n" fail,
// so a complaint cut short or spread over two lines is caught.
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
        {"too many frames", {"--frames", "18446744073709551615", "--out", "@a.rgb"}},
        {"beyond 64 bits", {"--frames", "18446744073709551616", "--out", "@a.rgb"}},
        {"from past the most", {"--from", "100000001", "--frames", "1", "--out", "@a.gif"}},
        {"from that would wrap", {"--frames", "3", "--from", "18446744073709551614", "--out", "@a.y4m"}},
        {"from the largest", {"--frames", "1", "--from", "18446744073709551615", "--out", "@a.gif"}},
        {"from plus frames past the most", {"--from", "99999999", "--frames", "2", "--out", "@a.rgb"}},
        {"at the largest", {"--frames", "1", "--at", "18446744073709551615", "--out", "@a.png"}},
        {"scale that would wrap to 1", {"--frames", "1", "--scale", "4294967297", "--out", "@a.png"}},
        {"empty format", {"--frames", "3", "--format=", "--out", "@a.rgb"}},
        {"empty out", {"--frames", "3", "--out="}},
        {"-o without a value", {"--frames", "3", "-o"}},
        {"an argument after --", {"--frames", "3", "--out", "@a.rgb", "--", "extra"}},
        {"an option after --", {"--frames", "3", "--", "--out", "@a.rgb"}},
        {"a stray word", {"--frames", "3", "--out", "@a.rgb", "extra"}},
        {"unknown short option", {"--frames", "3", "-x", "--out", "@a.rgb"}},
        {"unknown pixels", {"--frames", "3", "--pixels", "round", "--out", "@a.rgb"}},
        {"pixels by another case", {"--frames", "3", "--pixels=Sharp", "--out", "@a.rgb"}},
        {"square pixels stretched", {"--frames", "3", "--pixels", "square", "--aspect", "--out", "@a.rgb"}},
        {"unknown look", {"--frames", "3", "--look", "tv", "--out", "@a.rgb"}},
        {"crt look of the planes", {"--frames", "3", "--look", "crt", "--planes", "--out", "@a.rgb"}},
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
        for (const char* word : {"--frames", "--from", "--at", "--scale", "--aspect", "--pixels", "sharp", "whole", "square",
                                 "1600x1200", "--look", "crt", "--planes", "--quiet", "--version", "webp", "gif", "y4m", "3146875:44900",
                                 "2/100 s", "hard links", "exit status"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        EXPECT_EQ(r.err, "");
    }
}

TEST(RecordCommandLine, VersionIsTheProjectsOne) {
    for (const char* flag : {"--version", "-V"}) {
        const Outcome r = run_record({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string{"rosette-record "} + rosette_version + "\n" + rosette_copyright);
        EXPECT_EQ(r.err, "");
    }
}

// Writes to /dev/full fail for want of space. A program that ignored the result of its writes, or
// of the last flush, would still exit 0 here.
TEST(RecordCommandLine, HelpOrVersionThatCannotBeWrittenExitsOne) {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full here to fail writes";
    for (const char* flag : {"--help", "--version"}) {
        SCOPED_TRACE(flag);
        RunSetup full;
        full.stdout_path = "/dev/full";
        const Outcome r = run_record({flag}, full);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
    }
}

// Records once with the long options and takes those bytes as the reference, then expects the same
// from a separate -o value, from a value joined to -o, and from the = forms closed by a bare "--".
TEST(RecordCommandLine, ShortOptionsAndTheEndOfOptions) {
    const TempDir dir;
    ASSERT_EQ(run_record({"--frames", "2", "--out", dir.path("long.rgb")}).status, 0);
    const std::string expected = read_file(dir.path("long.rgb"));
    for (const Args& args : {Args{"--frames", "2", "-o", dir.path("a.rgb")}, Args{"--frames", "2", "-o" + dir.path("a.rgb")},
                             Args{"--frames=2", "--out=" + dir.path("a.rgb"), "--"}}) {
        // Index 2 is what tells the three apart: "-o", "-o" with the path joined on, and "--".
        SCOPED_TRACE(args[2]);
        const Outcome r = run_record(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared inside EXPECT_TRUE so that a failure does not print the binary contents. The
        // file is removed afterwards, or the next spelling could pass on this one's output without
        // writing any.
        EXPECT_TRUE(read_file(dir.path("a.rgb")) == expected);
        ::unlink(dir.path("a.rgb").c_str());
    }
}

// The arguments are valid and only the path is at fault, so the status is 1, not 2.
TEST(RecordCommandLine, UnwritablePathExitsOneAndLeavesNothing) {
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const TempDir dir;
        const std::string ext = std::string{"."} + format;
        // A directory that does not exist, and one whose name is taken by a file.
        ASSERT_EQ(run_record({"--frames", "1", "--out", dir.path("plain" + ext)}).status, 0);
        // The first path fails because its directory is absent, the second because "plain.rgb",
        // say, is a file and cannot hold another.
        for (const std::string& path : {dir.path("missing/a" + ext), dir.path("plain" + ext + "/a" + ext)}) {
            const Outcome r = run_record({"--frames", "2", "--out", path});
            EXPECT_EQ(r.status, 1) << path;
            EXPECT_TRUE(one_line(r.err)) << r.err;
            // The complaint must quote the path as given, so that the user can see which one
            // failed.
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        }
        // Only the file made beforehand may remain: neither attempt may create the missing
        // directory or leave a temporary file.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain" + ext});
    }
}

TEST(RecordCommandLine, WriteFailingHalfWayLeavesNoPartialFile) {
    // The file system refuses writes past 512 bytes (ulimit -f), with SIGXFSZ
    // at its default, which would end the process; each recording is larger
    // (checked below without the limit).
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const TempDir dir;
        const std::string path = dir.path(std::string{"a."} + format);
        const Args args{"--from", "300", "--frames", "6", "--out", path};
        // The limit belongs to this one run; the second run below uses the default setup.
        RunSetup limited;
        limited.file_size_bytes = 512;
        const Outcome r = run_record(args, limited);
        // A write past the limit raises SIGXFSZ before it can return an error, so an ordinary exit
        // with a complaint needs that signal kept from ending the process.
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
        // The same arguments must succeed without the limit, which shows that the limit caused the
        // failure. A recording of 512 bytes or fewer would never have reached it, hence the size
        // check.
        ASSERT_EQ(run_record(args).status, 0);
        EXPECT_GT(read_file(path).size(), 512u);
    }
}

TEST(RecordCommandLine, FullDeviceExitsOne) {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full here to fail writes";
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        // The device's name has no extension, so the format has to be given. A short recording may
        // wait in a buffer until the end, so an error that shows up only on the last flush counts
        // too.
        const Outcome r = run_record({"--frames", "4", "--format", format, "--out", "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
    }
}

// The sign-off takes whichever stream the recording does not: standard output when a file is
// written, standard error when the recording itself goes to standard output.
TEST(RecordCommandLine, SignOffOnceRecordedAndNeverInTheStream) {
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
        // Equality with the file made above shows that no sign-off or other text got in among the
        // frames.
        EXPECT_TRUE(to_stdout.out == read_file(dir.path("a.rgb")));
        EXPECT_EQ(to_stdout.err, sign_off);
    }
    // A recording that fails says so alone.
    const Outcome failed = run_record({"--frames", "2", "--out", dir.path("missing/a.rgb")});
    // Neither stream may carry the sign-off here: standard output is empty and the single line on
    // standard error is the complaint.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(one_line(failed.err)) << failed.err;
}

TEST(RecordCommandLine, QuietPrintsNothingButAFailure) {
    const TempDir dir;
    for (const char* quiet : {"-q", "--quiet"}) {
        SCOPED_TRACE(quiet);
        const Outcome to_file = run_record({quiet, "--frames", "2", "--out", dir.path("a.rgb")});
        EXPECT_EQ(to_file.status, 0) << to_file.err;
        EXPECT_EQ(to_file.out, "");
        EXPECT_EQ(to_file.err, "");
        EXPECT_EQ(read_file(dir.path("a.rgb")).size(), 2 * screen_rgb_bytes);
    }
    const Outcome to_stdout = run_record({"--frames", "2", "--format", "rgb", "--out", "-", "--quiet"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_TRUE(to_stdout.out == read_file(dir.path("a.rgb")));
    EXPECT_EQ(to_stdout.err, "");
    const Outcome failed = run_record({"-q", "--frames", "2", "--out", dir.path("missing/a.rgb")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(one_line(failed.err)) << failed.err;
}

TEST(RecordCommandLine, EveryFormatGoesToStandardOutputAsToAFile) {
    for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const TempDir dir;
        const std::string path = dir.path(std::string{"a."} + format);
        ASSERT_EQ(run_record({"--frames", "5", "--out", path}).status, 0);
        // With "-" there is no name to take the format from, so --format stands in for the
        // extension used above.
        const Outcome r = run_record({"--frames", "5", "--format", format, "-o", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Standard output may be a pipe, which cannot seek back, so a size held in a header, as in
        // RIFF, has to be right when first written.
        EXPECT_TRUE(r.out == read_file(path));
    }
}

// A WebP starts with its size: written in place where the file can be
// patched at the end, held until the end where it cannot, the same bytes.
TEST(RecordCommandLine, WebpIsTheSameThroughAPipeAnAppendAndAnOffset) {
    const TempDir dir;
    ASSERT_EQ(run_record({"--frames", "300", "--out", dir.path("ref.webp")}).status, 0);
    const std::string record = std::string{"\""} + ROSETTE_RECORD + "\" -q --frames 300 --format webp -o -";
    ASSERT_EQ(run_command({"sh", "-c",
                           "cd '" + dir.path() + "' && " + record + " | cat > pipe.webp && printf abc > append.webp && " +
                               record + " >> append.webp && { printf abc; " + record + "; } > offset.webp"}),
              0);
    const std::string ref = read_file(dir.path("ref.webp"));
    EXPECT_TRUE(read_file(dir.path("pipe.webp")) == ref);
    EXPECT_TRUE(read_file(dir.path("append.webp")) == "abc" + ref);
    EXPECT_TRUE(read_file(dir.path("offset.webp")) == "abc" + ref);
}

// At its default SIGPIPE would end the process without a word, and when ignored the write fails
// with an error instead. Both must end in the same status and complaint.
TEST(RecordCommandLine, AClosedReaderExitsOneWithOneLine) {
    // Enough that the pipe's buffer fills whatever the reader did; SIGPIPE at
    // its default as a shell leaves it, and ignored as under some services.
    for (const bool sigpipe_ignored : {false, true}) {
        for (const char* format : {"rgb", "webp"}) {
            SCOPED_TRACE(std::string{format} + (sigpipe_ignored ? " SIGPIPE ignored" : ""));
            RunSetup gone;
            gone.stdout_reader_gone = true;
            if (sigpipe_ignored) gone.ignored = {SIGPIPE};
            const Outcome r = run_record({"--frames", "20", "--format", format, "--out", "-"}, gone);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(one_line(r.err)) << r.err;
            // The complaint names the stream in words, as "-" alone would tell the user little.
            EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
        }
    }
}

// The arguments are valid, and the same ones work when standard output goes elsewhere, so the
// status is 1. The terminal must be noticed both through "-" and through the device's name.
TEST(RecordCommandLine, ATerminalIsRefusedTheBinaryOutput) {
    for (const char* out : {"-", "/dev/stdout"}) {
        for (const char* format : {"rgb", "y4m", "png", "webp", "gif"}) {
            SCOPED_TRACE(std::string{out} + " " + format);
            RunSetup terminal;
            terminal.stdout_terminal = true;
            const Outcome r = run_record({"--frames", "2", "--format", format, "--out", out}, terminal);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(one_line(r.err)) << r.err;
            // Prints only the count on failure, so that the test's own log does not fill with
            // binary data.
            EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes reached the terminal";
        }
    }
}

// An empty magic marks raw rgb, which has no header and is checked by its size instead.
TEST(RecordCommandLine, FormatFromTheNameOrTheOption) {
    struct Case {
        std::string name;
        const char* format;  // nullptr: from the name
        std::string magic;
    };
    // "noext" and "dir.png/a" have no extension in their last part, so they come with the option.
    // In the PNG signature \x89 ends at P and \x1a at the next backslash, since neither is a hex
    // digit.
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
            // Every string starts with an empty one, so the check above says nothing of rgb; two
            // frames of raw pixels must have exactly this size.
            EXPECT_EQ(bytes.size(), 2 * screen_rgb_bytes);
        }
        if (c.magic == "RIFF") {
            // RIFF is a container that other formats use too. Bytes 0 to 3 are the tag, 4 to 7 a
            // size, and 8 to 11 name the content.
            EXPECT_EQ(bytes.substr(8, 4), "WEBP");
        }
        ::unlink(dir.path(c.name).c_str());
    }
}

// Records twice under different names and compares, so neither the time of the run nor the
// output's name may find its way into the bytes.
TEST(RecordCommandLine, SameArgumentsGiveTheSameBytes) {
    for (const Args& extra : {Args{"--format", "rgb"}, Args{"--format", "y4m", "--planes"}, Args{"--format", "png", "--scale", "2"},
                             Args{"--format", "webp", "--aspect"}, Args{"--format", "gif", "--from", "3"}}) {
        // Index 1 is the format in each list; "one" and "two" have no extension, so each list must
        // keep its --format.
        SCOPED_TRACE(extra[1]);
        const TempDir dir;
        for (const char* name : {"one", "two"}) {
            Args args{"--frames", "12", "--out", dir.path(name)};
            args.insert(args.end(), extra.begin(), extra.end());
            ASSERT_EQ(run_record(args).status, 0);
        }
        const std::string one = read_file(dir.path("one"));
        // Two empty files would also be equal, so the first must hold something.
        EXPECT_GT(one.size(), 0u);
        EXPECT_TRUE(one == read_file(dir.path("two")));
    }
}

}  // namespace
