// Debian's xscreensaver with rosette in its list, as the README has a person set it up.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace rosette;
using namespace rosette::window;

namespace {

extern "C" char** environ;

bool on_the_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The test's environment with these NAME=value entries put in.
std::vector<std::string> environment_and(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(name); }))
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts argv in a process group of its own, output to `log`, as `user` (a uid; -1 for the test's own).
pid_t start_as(int user, std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& log) {
    if (user >= 0) {
        const std::string id = std::to_string(user);
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (std::string& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        (void)setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Runs it to its end within the bound; its exit status, or -1 (killed at the bound).
int run_as(int user, const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    const pid_t pid = start_as(user, argv, env, log);
    int status = 0;
    const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, argv.front() + " to end");
    if (!ended) {
        (void)kill(-pid, SIGKILL);
        (void)waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A process that has ended, whether or not its parent has reaped it yet.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t paren = line.rfind(')');
    return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One round: a home of its own set up by `recipe` (shell lines, as a person
// pastes them) over `existing` (the ~/.xscreensaver already there, or empty
// for none), then the saver started there, activated and deactivated.
void saver_round(const XServer& server, int user, const std::string& existing, const std::string& recipe) {
    char home_template[] = "/tmp/rosette-saver-test-XXXXXX";
    ASSERT_NE(mkdtemp(home_template), nullptr);
    const std::string home = home_template;
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove_home{home};
    std::filesystem::create_directory(home + "/bin");
    std::filesystem::create_symlink(ROSETTE_BINARY, home + "/bin/rosette");  // rosette on the saver's PATH, as installed
    if (!existing.empty()) std::ofstream(home + "/.xscreensaver") << existing;
    const std::string log = home + "/log";
    std::ofstream(log).close();  // there before the saver runs, to be handed to it with the rest
    if (user >= 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            ASSERT_EQ(lchown(entry.path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << entry.path();
        ASSERT_EQ(chown(home.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
    }
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = environment_and(
        {"HOME=" + home, "DISPLAY=" + server.display(), "PATH=" + home + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")});
    ASSERT_EQ(run_as(user, {"sh", "-c", recipe}, env, log), 0) << file_text(log);

    const pid_t saver = start_as(user, {"xscreensaver", "-no-splash", "-verbose"}, env, log);
    ASSERT_GT(saver, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            (void)kill(-pid, SIGKILL);
            (void)waitpid(pid, nullptr, 0);
        }
    } stop_saver{saver};
    // It answers once it has started; until then the command finds no saver.
    ASSERT_TRUE(wait_until(
        [&] {
            return run_as(user, {"xscreensaver-command", "-activate"}, env, log) == 0;
        },
        "xscreensaver to take -activate"))
        << file_text(log);

    pid_t hack = 0;
    unsigned long window = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = file_text(log);
            const std::string forked = "forked \"rosette --root\" in pid ";
            const std::size_t at = text.find(forked);
            if (at == std::string::npos) return false;
            unsigned long p = 0;
            if (std::sscanf(text.c_str() + at + forked.size(), "%lu on window %lx", &p, &window) != 2) return false;
            hack = static_cast<pid_t>(p);
            return true;
        },
        "xscreensaver to start rosette"))
        << file_text(log);

    check_sharp_picture(server.display(), window, 120, "the saver's window");
    const Seen grown = watch(
        server.display(), window, [](const Seen& s) { return lit_pixels(s.sampled) > 300; }, "a figure of 300 pixels");
    check_three_greys(grown);
    check_moving(server.display(), window);

    ASSERT_EQ(run_as(user, {"xscreensaver-command", "-deactivate"}, env, log), 0) << file_text(log);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return process_gone(hack); }, "rosette to end once the saver was deactivated"));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("rosette ended %lld ms after -deactivate returned\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(wait_until([&] { return capture_window(server.display(), window).rgb.empty(); },
                           "the saver's window to go from the screen"));
    const std::string text = file_text(log);
    EXPECT_NE(text.find("killing pid " + std::to_string(hack) + " (rosette)"), std::string::npos) << text;
    EXPECT_EQ(text.find("rosette: "), std::string::npos) << "rosette said something: " << text;
}

}  // namespace

TEST(ScreenSaver, DebiansXscreensaverShowsItAndStopsIt) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    for (const char* tool : {"xscreensaver", "xscreensaver-command", "setpriv", "sed"})
        if (!on_the_path(tool)) GTEST_SKIP() << tool << " is not installed (Debian packages xscreensaver, util-linux, sed)";
    if (const std::string missing = missing_x_tools(); !missing.empty()) GTEST_SKIP() << "needs the X tools " << missing;
    std::string why;
    std::optional<XServer> server = XServer::start(1280, 1024, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    (void)model_frames();
    // The saver runs no hack as root: as nobody, then, each round with a home of its own.
    const int user = geteuid() == 0 ? 65534 : -1;
    struct Round {
        const char* what;
        const char* existing;
        const char* recipe;  // the README's lines, as they stand
    };
    for (const Round& r : std::to_array<Round>({
             {"no ~/.xscreensaver yet", "",
              "cat > ~/.xscreensaver <<'EOF'\n"
              "mode:      one\n"
              "selected:  0\n"
              "programs:  rosette --root \\n\n"
              "EOF\n"},
             // As the saver writes its file, a hack that is not installed first.
             {"an ~/.xscreensaver of the saver's own",
              "mode:\t\tone\nselected:\t0\nlock:\t\tFalse\n"
              "programs:\t\t\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tno-such-hack --root\t\t\t    \\n\\\n"
              "  GL: \t\t\t\tno-such-gl-hack --root\t\t    \\n\\\n\n\n"
              "pointerHysteresis: 10\n",
              "sed -i '/^programs:/a\\  rosette --root  \\\\n\\\\' ~/.xscreensaver\n"},
         })) {
        SCOPED_TRACE(r.what);
        saver_round(*server, user, r.existing, r.recipe);
    }
}
