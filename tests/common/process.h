#pragma once
// Runs the programs under test as child processes, each bounded: started with
// what the test sets up in the child, then waited for (and killed, failing the
// test, once it outlives its bound) while its output is read.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace rosette::tests {

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// Forks; the child runs in_child (its descriptors, limits, signals), then
// executes argv[0] (searched on PATH) with env as its whole environment, or
// the test's when env is null. The child's pid, or -1.
pid_t start_process(const std::vector<std::string>& argv, const std::function<void()>& in_child,
                    const std::vector<std::string>* env = nullptr);

// The process's end as waitpid gives it, or -1 when it was killed past
// limit_seconds; meanwhile what can be read from drain_fd (non-blocking) is
// appended to drained.
int wait_bounded(pid_t pid, int limit_seconds, const char* what, int drain_fd = -1, std::string* drained = nullptr);

// Reads out_fd and err_fd (the read ends of its pipes, closed here) to their
// ends, then waits for the process, all within limit_seconds.
Outcome collect(pid_t pid, int out_fd, int err_fd, int limit_seconds, const char* what);

// The exit status of what wait_bounded gave, or -1.
int exit_status(int wait_status);

}  // namespace rosette::tests
