// The partial files a recording finds beside its output: only those that a
// recording killed outright left behind are removed. A live recording's is
// kept, wherever its process number comes from, and so is anything that only
// looks like one: another user's file, a link, a name no recording gives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/record/harness.h"

using namespace rosette::record;

namespace {

using Names = std::vector<std::string>;

void write_file(const std::string& path) {
    std::ofstream(path) << "old\n";
    ASSERT_EQ(::access(path.c_str(), F_OK), 0) << path;
}

int gone_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

long pid_max() {
    long most = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> most;
    return most;
}

std::string partial(long pid, long n = 0) { return "out.rgb.partial-" + std::to_string(pid) + "-" + std::to_string(n); }

TEST(RecordPartialFiles, OnlyWhatAKilledRecordingLeftIsRemoved) {
    struct Case {
        const char* why;
        bool needs_root;
        std::function<int(const TempDir&)> before;  // makes the look-alike; a descriptor held during the run, or -1
        Names entries;                              // besides out.rgb
    };
    const long gone = gone_pid();
    const auto cases = std::to_array<Case>({
        {"a killed run's file is removed", false,
         [&](const TempDir& d) {
             write_file(d.path(partial(gone)));
             return -1;
         },
         {}},
        {"a live run's, locked, is kept whatever its number says", false,
         [&](const TempDir& d) {
             write_file(d.path(partial(gone)));
             const int fd = ::open(d.path(partial(gone)).c_str(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_EX), 0);
             return fd;
         },
         {partial(gone)}},
        {"a number above pid_max is no process's", false,
         [&](const TempDir& d) {
             write_file(d.path(partial(pid_max() + 1)));
             return -1;
         },
         {partial(pid_max() + 1)}},
        {"a count no recording uses", false,
         [&](const TempDir& d) {
             write_file(d.path(partial(gone, 1000)));
             write_file(d.path("out.rgb.partial-0" + std::to_string(gone) + "-0"));
             return -1;
         },
         {"out.rgb.partial-0" + std::to_string(gone) + "-0", partial(gone, 1000)}},
        {"a symbolic link and the file it names are kept", false,
         [&](const TempDir& d) {
             write_file(d.path("named"));
             EXPECT_EQ(::symlink("named", d.path(partial(gone)).c_str()), 0);
             return -1;
         },
         {"named", partial(gone)}},
        {"a file with another hard link is kept, as both names are", false,
         [&](const TempDir& d) {
             write_file(d.path(partial(gone)));
             EXPECT_EQ(::link(d.path(partial(gone)).c_str(), d.path("other").c_str()), 0);
             return -1;
         },
         {"other", partial(gone)}},
        {"a FIFO is kept, and not waited on", false,
         [&](const TempDir& d) {
             EXPECT_EQ(::mkfifo(d.path(partial(gone)).c_str(), 0600), 0);
             return -1;
         },
         {partial(gone)}},
        {"another user's file in a sticky directory is kept, even by root", true,
         [&](const TempDir& d) {
             EXPECT_EQ(::chmod(d.path().c_str(), 01777), 0);
             write_file(d.path(partial(gone)));
             EXPECT_EQ(::chown(d.path(partial(gone)).c_str(), 65534, 65534), 0);
             return -1;
         },
         {partial(gone)}},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.needs_root && ::geteuid() != 0) continue;
        const TempDir dir;
        const int held = c.before(dir);
        const Outcome r = run_record({"--frames", "2", "--out", dir.path("out.rgb")});
        if (held >= 0) ::close(held);
        EXPECT_EQ(r.status, 0) << r.err;
        Names want = c.entries;
        want.push_back("out.rgb");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dir.entries(), want);
    }
}

// A container without /proc cannot link an unnamed file into place, so its
// recording keeps a partial name for the whole run; its process number
// means nothing in this namespace.
TEST(RecordPartialFiles, ALiveRecordingInAnotherPidNamespaceKeepsItsFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a PID namespace";
    const TempDir dir;
    // Numbers no process has here, for the recording in the namespace: the
    // next is counted from the first, after the few commands that unmount /proc.
    const auto free_here = [](long p) { return ::kill(static_cast<pid_t>(p), 0) != 0 && errno == ESRCH; };
    const auto all_free = [&](long from) {
        for (long p = from; p < from + 50; ++p)
            if (!free_here(p)) return false;
        return true;
    };
    long first = pid_max() - 100;
    while (first > 1000 && !all_free(first)) --first;
    const int container = start_command(
        {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
         "echo $1 > /proc/sys/kernel/ns_last_pid && while umount -l /proc 2>/dev/null; do :; done && "
         "\"$2\" --frames 100000000 --format png --out \"$3\"; exit $?",
         "sh", std::to_string(first), ROSETTE_RECORD, dir.path("out.png")});
    ASSERT_GT(container, 0);
    std::string live;
    for (int i = 0; i < 6000 && live.empty(); ++i) {
        for (const auto& name : dir.entries())
            if (name.starts_with("out.png.partial-")) live = name;
        if (live.empty()) ::usleep(10'000);
    }
    ASSERT_FALSE(live.empty()) << "no partial file after 60 s";
    EXPECT_TRUE(free_here(std::stol(live.substr(std::string{"out.png.partial-"}.size())))) << live;
    struct stat before {};
    ASSERT_EQ(::lstat(dir.path(live).c_str(), &before), 0);

    const Outcome r = run_record({"--frames", "1", "--out", dir.path("out.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.path("out.png")).starts_with("\x89PNG"));
    struct stat after {};
    EXPECT_EQ(::lstat(dir.path(live).c_str(), &after), 0) << "the live recording's file was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(::waitpid(container, nullptr, WNOHANG), 0) << "the live recording has ended";

    ::kill(container, SIGKILL);  // unshare passes TERM on; its end takes the namespace with it
    (void)wait_bounded(container, 60, "the recording in its PID namespace");
}

}  // namespace
