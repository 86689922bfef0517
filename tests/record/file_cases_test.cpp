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
    const auto refused = [](const Outcome& r) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_NE(r.err.find("out.rgb"), std::string::npos) << r.err;
    };
    const auto cases = std::to_array<Case>({
        {"a new file takes the usual mode",
         [](const TempDir&) {},
         [&](const TempDir& d, const Outcome& r) {
             EXPECT_EQ(r.status, 0) << r.err;
             recorded(d, "out.rgb");
             const mode_t mask = ::umask(0);
             ::umask(mask);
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
             EXPECT_EQ(stat_of(d.path("other")).st_ino, stat_of(d.path("out.rgb")).st_ino);
         },
         {"other", "out.rgb"}},
        {"through a link, the file it names is written and the link stays",
         [](const TempDir& d) {
             ASSERT_EQ(::mkdir(d.path("sub").c_str(), 0700), 0);
             write_file(d.path("sub/real"), old_bytes);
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
             recorded(d, "target");
         },
         {"out.rgb", "target"}},
        {"a link loop is refused and left as it is",
         [](const TempDir& d) {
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
             EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode));
         },
         {"out.rgb"}},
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

namespace {

// What an unprivileged user can do, while root records into a directory of
// theirs, to a file of root's elsewhere: nothing. The directory is the one
// the recording started in, whatever takes its name later, and a link put
// in place of the file is refused, not followed.
TEST(RecordFileCases, AnotherUsersSwapCannotRedirectARootRecording) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to record as root against another user";
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* why;
        const char* swap;  // run as the user in the tree, while the recording runs
        int status;
        const char* recorded_in;  // where the recording lands, or nullptr
    };
    for (const Case& c : std::to_array<Case>({
             {"the folder renamed, a link to root's folder in its place", "mv u u.old && ln -s victim u", 0,
              "u.old/out.png"},
             {"the file replaced by a link to root's file", "rm u/out.png && ln -s ../victim/out.png u/out.png", 1,
              nullptr},
         })) {
        SCOPED_TRACE(c.why);
        const TempDir tree;
        ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(tree.path().c_str(), nobody, nobody), 0);  // the user's own tree
        ASSERT_EQ(::mkdir(tree.path("u").c_str(), 0755), 0);
        ASSERT_EQ(::chown(tree.path("u").c_str(), nobody, nobody), 0);
        write_file(tree.path("u/out.png"), old_bytes);
        ASSERT_EQ(::chown(tree.path("u/out.png").c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(tree.path("u/out.png").c_str(), 0666), 0);
        ASSERT_EQ(::mkdir(tree.path("victim").c_str(), 0700), 0);
        write_file(tree.path("victim/out.png"), old_bytes);
        ASSERT_EQ(::chmod(tree.path("victim/out.png").c_str(), 0600), 0);

        // Long enough to be running when the swap comes, as in the signal tests.
        const int pid = start_record({"--from", "100000", "--frames", "1", "--out", tree.path("u/out.png")});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_until_writing(pid, tree.path("u")));
        EXPECT_EQ(run_command({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                               std::string{"cd '"} + tree.path() + "' && " + c.swap}),
                  0);
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the recording ended before the swap: make it longer";
        const int status = wait_bounded(pid, 100, "rosette-record during the swap");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;

        const struct stat victim = stat_of(tree.path("victim/out.png"));
        EXPECT_EQ(read_file(tree.path("victim/out.png")), old_bytes);
        EXPECT_EQ(victim.st_uid, 0u);
        EXPECT_EQ(victim.st_mode & 07777, 0600u);
        if (c.recorded_in) {
            EXPECT_TRUE(read_file(tree.path(c.recorded_in)).starts_with("\x89PNG"));
            const struct stat st = stat_of(tree.path(c.recorded_in));
            EXPECT_EQ(st.st_uid, nobody);  // as the file it replaced, and no wider
            EXPECT_EQ(st.st_mode & 07777, 0666u);
        }
    }
}

// The owner and mode come from the file replaced at the end, never wider:
// set-id bits are not kept, and a group that cannot be kept loses its bits.
TEST(RecordFileCases, AReplacedFilesModeIsNeverWidened) {
    const TempDir dir;
    write_file(dir.path("out.rgb"), old_bytes);
    ASSERT_EQ(::chmod(dir.path("out.rgb").c_str(), 06754), 0);
    const Outcome r = run_record({"--frames", "2", "--out", dir.path("out.rgb")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stat_of(dir.path("out.rgb")).st_mode & 07777, 0754u);

    if (::geteuid() != 0) return;
    // As a user who may write a file of another's group without being in it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chown(dir.path("out.rgb").c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(dir.path("out.rgb").c_str(), 0666), 0);
    EXPECT_EQ(run_command({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ROSETTE_RECORD, "--frames",
                           "2", "--out", dir.path("out.rgb")}),
              0);
    const struct stat st = stat_of(dir.path("out.rgb"));
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0606u);
}

TEST(RecordFileCases, AKernelFileSaysWhyItCannotBeWritten) {
    struct stat st {};
    if (::stat("/proc/version", &st) != 0) GTEST_SKIP() << "no /proc here";
    const Outcome r = run_record({"--frames", "2", "--format", "rgb", "--out", "/proc/version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_NE(r.err.find("/proc/version"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
}

}  // namespace
