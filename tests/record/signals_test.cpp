// Signals at a recording: whatever ends it leaves the old file as it was and
// nothing beside it; an inherited ignore stays; a SIGKILL's leftover is
// cleared by the next run to the same name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/record/harness.h"

using namespace rosette;
using namespace rosette::record;

namespace {

using Names = std::vector<std::string>;

// Far more frames than it reaches before the signal; the output is open throughout.
const std::vector<std::string> endless(const TempDir& dir) {
    return {"--from", "99999999", "--frames", "1", "--out", dir.path("a.png")};
}
const std::string old_bytes = "old\n";

void write_old(const TempDir& dir) { std::ofstream(dir.path("a.png"), std::ios::binary) << old_bytes; }

bool is_fault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

TEST(RecordSignals, EveryEndingSignalAtEveryMomentLeavesTheOldFile) {
    const std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,      SIGALRM, SIGVTALRM,
                                   SIGPROF, SIGXCPU, SIGTRAP, SIGABRT, SIGSEGV, SIGRTMIN + 1, SIGPWR};
    for (const bool mid_run : {false, true}) {
        for (const int sig : signals) {
            SCOPED_TRACE(std::string{strsignal(sig)} + (mid_run ? ", mid-run" : ", as it starts"));
            const TempDir dir;
            write_old(dir);
            const int pid = start_record(endless(dir));
            ASSERT_GT(pid, 0);
            if (mid_run && !wait_until_writing(pid, dir.path())) {
                ::kill(pid, SIGKILL);
                (void)wait_bounded(pid, 60, "rosette-record after SIGKILL");
                continue;
            }
            ::kill(pid, sig);
            const int status = wait_bounded(pid, 60, "rosette-record after its signal");
            const bool died_of_it = WIFSIGNALED(status) && WTERMSIG(status) == sig;
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer reports a fault and exits instead of dying of it.
            EXPECT_TRUE(died_of_it || (is_fault(sig) && WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
#else
            (void)is_fault;
            EXPECT_TRUE(died_of_it) << status;
#endif
            EXPECT_EQ(read_file(dir.path("a.png")), old_bytes);
            EXPECT_EQ(dir.entries(), Names{"a.png"});
        }
    }
}

TEST(RecordSignals, ASignalIgnoredAtStartStaysIgnored) {
    const TempDir dir;
    // Long enough to be running when the signals come; complete either way.
    const int pid = start_record({"--from", "30000", "--frames", "1", "--out", dir.path("a.png")}, {SIGHUP, SIGINT});
    ASSERT_GT(pid, 0);
    if (wait_until_writing(pid, dir.path())) {
        ::kill(pid, SIGHUP);
        ::kill(pid, SIGINT);
    }
    const int status = wait_bounded(pid, 100, "rosette-record with HUP and INT ignored");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(read_file(dir.path("a.png")).starts_with("\x89PNG"));
    EXPECT_EQ(dir.entries(), Names{"a.png"});
}

TEST(RecordSignals, WhatASigkillLeavesTheNextRunClears) {
    const TempDir dir;
    write_old(dir);
    const int pid = start_record(endless(dir));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_until_writing(pid, dir.path()));
    ::kill(pid, SIGKILL);
    (void)wait_bounded(pid, 60, "rosette-record after SIGKILL");
    // Nothing but the old file, or beside it a file that says whose it was.
    EXPECT_EQ(read_file(dir.path("a.png")), old_bytes);
    for (const auto& name : dir.entries())
        EXPECT_TRUE(name == "a.png" || name.starts_with("a.png.partial-" + std::to_string(pid) + "-")) << name;

    const Outcome r = run_record({"--frames", "1", "--out", dir.path("a.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.entries(), Names{"a.png"});
}

}  // namespace
