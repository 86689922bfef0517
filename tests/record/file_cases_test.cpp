// What rosette-record does to the file it is given, next to what a shell's
// `>` would do: links followed, modes, owners and other names kept, and a
// refusal wherever `>` would fail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "machine/vga.h"
#include "tests/record/harness.h"

using namespace rosette;
using namespace rosette::record;

namespace {

using Names = std::vector<std::string>;

// The newline must close the message and be the only one, so silence fails as well as a second
// line.
bool one_line(const std::string& s) { return !s.empty() && s.back() == '\n' && std::count(s.begin(), s.end(), '\n') == 1; }

// Returns void because the ASSERT macros need it, and a failed one leaves only this helper, not
// the test. The umask applies to 0644, so cases that depend on a mode set it afterwards with
// chmod.
void write_file(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Uses lstat, so for a link it describes the link itself and not what it points to. On failure it
// records the error and returns zeros.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Whether this user may open `path` for writing, as `>` would: root may write a 0444 file.
bool writable_as_by_shell(const std::string& path) {
    // Opens without O_TRUNC or O_CREAT, so asking neither empties the file nor makes a missing
    // one.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

constexpr std::size_t two_frames = 2 * screen_rgb_bytes;
const std::string old_bytes = "old\n";

// Each case prepares a fresh directory, records two frames to "out.rgb" there, checks the result
// and then compares the whole listing, so a leftover temporary file fails any case.
TEST(RecordFileCases, AsAShellWouldTreatTheFile) {
    struct Case {
        const char* why;
        std::function<void(const TempDir&)> before;  // makes "out.rgb" and whatever else the case needs
        std::function<void(const TempDir&, const Outcome&)> check;
        Names entries;  // what the directory holds afterwards
    };
    const auto recorded = [](const TempDir& d, const std::string& name) {
        EXPECT_EQ(read_file(d.path(name)).size(), two_frames) << name;
    };
    // The complaint must name the path the user gave, even when a link leads elsewhere.
    const auto refused = [](const Outcome& r) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_NE(r.err.find("out.rgb"), std::string::npos) << r.err;
    };
    // The entries are compared as a list, so their order counts. The checks hold the two helpers
    // above by reference and must run within this test.
    const auto cases = std::to_array<Case>({
        {"a new file takes the usual mode",
         [](const TempDir&) {},
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             recorded(d, "out.rgb");
             // The umask can only be read by setting it, so it is set to 0 and put back at once.
             const mode_t mask = ::umask(0);
             ::umask(mask);
             // With a umask of 022 this expects 0644. Masking with 07777 leaves out the file type
             // bits.
             EXPECT_EQ(stat_of(d.path("out.rgb")).st_mode & 07777, 0666 & ~mask);
         },
         {"out.rgb"}},
        {"a 0600 file stays 0600",
         [](const TempDir& d) {
             write_file(d.path("out.rgb"), old_bytes);
             ::chmod(d.path("out.rgb").c_str(), 0600);
         },
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             recorded(d, "out.rgb");
             EXPECT_EQ(stat_of(d.path("out.rgb")).st_mode & 07777, 0600u);
         },
         {"out.rgb"}},
        {"a 0444 file is written only where > could write it",
         [](const TempDir& d) {
             write_file(d.path("out.rgb"), old_bytes);
             ::chmod(d.path("out.rgb").c_str(), 0444);
         },
         [&](const TempDir& d, const Outcome& r) {
             // Asked after the run, which is sound because the mode must still be 0444 either way.
             // Root gets a recording, other users a refusal with the old bytes intact.
             if (writable_as_by_shell(d.path("out.rgb"))) {
                 EXPECT_EQ(r.status, 0) << r.err;
                 recorded(d, "out.rgb");
             } else {
                 refused(r);
                 EXPECT_EQ(read_file(d.path("out.rgb")), old_bytes);
             }
             EXPECT_EQ(stat_of(d.path("out.rgb")).st_mode & 07777, 0444u);
         },
         {"out.rgb"}},
        {"the owner is kept where permitted",
         [](const TempDir& d) {
             write_file(d.path("out.rgb"), old_bytes);
             // Only root may give a file away. For anyone else the file stays their own, which is
             // what the check then expects.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(d.path("out.rgb").c_str(), 4321, 4321), 0);
             }
         },
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             recorded(d, "out.rgb");
             const struct stat st = stat_of(d.path("out.rgb"));
             EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? 4321u : ::geteuid());
             EXPECT_EQ(st.st_gid, ::geteuid() == 0 ? 4321u : ::getegid());
         },
         {"out.rgb"}},
        {"a file with another hard link is refused, both names untouched",
         [](const TempDir& d) {
             write_file(d.path("out.rgb"), old_bytes);
             ASSERT_EQ(::link(d.path("out.rgb").c_str(), d.path("other").c_str()), 0);
         },
         [&](const TempDir& d, const Outcome& r) {
             refused(r);
             EXPECT_NE(r.err.find("hard link"), std::string::npos) << r.err;
             EXPECT_EQ(read_file(d.path("out.rgb")), old_bytes);
             // The same inode number shows that both names still mean one file; a new file renamed
             // over "out.rgb" would have parted them.
             EXPECT_EQ(stat_of(d.path("other")).st_ino, stat_of(d.path("out.rgb")).st_ino);
         },
         {"other", "out.rgb"}},
        {"through a link, the file it names is written and the link stays",
         [](const TempDir& d) {
             ASSERT_EQ(::mkdir(d.path("sub").c_str(), 0700), 0);
             write_file(d.path("sub/real"), old_bytes);
             // A relative target is resolved from the link's own directory, so this leads to
             // sub/real inside the test's directory.
             ASSERT_EQ(::symlink("sub/real", d.path("out.rgb").c_str()), 0);
         },
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_TRUE(S_ISLNK(stat_of(d.path("out.rgb")).st_mode));
             recorded(d, "sub/real");
         },
         {"out.rgb", "sub"}},
        {"a dangling link's target is created",
         [](const TempDir& d) { ASSERT_EQ(::symlink("target", d.path("out.rgb").c_str()), 0); },
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_TRUE(S_ISLNK(stat_of(d.path("out.rgb")).st_mode));
             // The recording must arrive under the name the link gives, though nothing existed
             // there before.
             recorded(d, "target");
         },
         {"out.rgb", "target"}},
        {"a link loop is refused and left as it is",
         [](const TempDir& d) {
             // Each link names the other, so following them never ends, while lstat in the check
             // can still look at both.
             ASSERT_EQ(::symlink("loop", d.path("out.rgb").c_str()), 0);
             ASSERT_EQ(::symlink("out.rgb", d.path("loop").c_str()), 0);
         },
         [&](const TempDir& d, const Outcome& r) {
             refused(r);
             EXPECT_TRUE(S_ISLNK(stat_of(d.path("out.rgb")).st_mode));
             EXPECT_TRUE(S_ISLNK(stat_of(d.path("loop")).st_mode));
         },
         {"loop", "out.rgb"}},
        {"a link to a device writes the device and stays a link",
         [](const TempDir& d) { ASSERT_EQ(::symlink("/dev/null", d.path("out.rgb").c_str()), 0); },
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_TRUE(S_ISLNK(stat_of(d.path("out.rgb")).st_mode));
             // Run as root, a program that renamed a finished file over its target would turn
             // /dev/null into a plain file for the whole system.
             EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode));
         },
         {"out.rgb"}},
        {"a partial file left by a killed run is removed, a live run's kept",
         [](const TempDir& d) {
             // The child exits at once and is then waited for, since an unreaped one would still
             // count as an existing process. Its number thus stands for a killed run.
             const pid_t gone = ::fork();
             if (gone == 0) ::_exit(0);
             ::waitpid(gone, nullptr, 0);
             write_file(d.path("out.rgb.partial-" + std::to_string(gone) + "-0"), old_bytes);
             // The test's own process is alive throughout the recording, so this second file must
             // survive, as the listing expects.
             write_file(d.path("out.rgb.partial-" + std::to_string(::getpid()) + "-0"), old_bytes);
         },
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             recorded(d, "out.rgb");
         },
         {"out.rgb", "out.rgb.partial-" + std::to_string(::getpid()) + "-0"}},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        c.before(dir);
        const Outcome r = run_record({"--frames", "2", "--out", dir.path("out.rgb")});
        c.check(dir, r);
        EXPECT_EQ(dir.entries(), c.entries);
    }
}

TEST(RecordFileCases, ALongNameIsWritten) {
    const TempDir dir;
    // 250 bytes, within the 255 a name may have, too long for a temporary name built from it.
    const std::string name = std::string(246, 'n') + ".rgb";
    const Outcome r = run_record({"--frames", "2", "--out", dir.path(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path(name)).size(), two_frames);
    // No shortened or temporary name may be left beside it.
    EXPECT_EQ(dir.entries(), Names{name});
}

// The old file is written by the test process, outside the limit, which holds only for the
// recorder.
TEST(RecordFileCases, AFileSizeLimitIsAWriteErrorAndKeepsTheOldFile) {
    const TempDir dir;
    write_file(dir.path("out.rgb"), old_bytes);
    RunSetup limited;
    limited.file_size_bytes = 100'000;  // half a frame
    const Outcome r = run_record({"--frames", "30", "--out", dir.path("out.rgb")}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err)) << r.err;
    // This is the system's text for EFBIG, so the complaint must pass on the cause and not merely
    // say that writing failed.
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    // The old bytes can survive only if the target is not truncated before the new recording is
    // complete.
    EXPECT_EQ(read_file(dir.path("out.rgb")), old_bytes);
    EXPECT_EQ(dir.entries(), Names{"out.rgb"});
}

}  // namespace
