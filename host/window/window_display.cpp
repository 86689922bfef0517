#include "host/window/window_display.h"

#include <SDL.h>
#include <poll.h>
#include <time.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/window/given_window.h"
#include "host/window/keep_libraries.h"
#include "host/window/layout.h"
#include "host/window/leave_at_exit.h"
#include "host/window/pc_keys.h"
#include "host/window/picture_renderer.h"
#include "host/window/x11_connection.h"

namespace rosette::window {

// Two threads share the work. The program's thread copies the screen at each
// retrace and takes keys at each key check, and never waits for the window
// system. A presenter thread owns everything SDL: the window, its events, the
// upload and the present. It shows the newest whole frame and skips any it
// had no time for, so a slow present or a 60 Hz vsync never slows the
// modelled 70 Hz clock. A window system that stalls while the window opens
// or closes is given up on after a bound: the presenter may stay stuck in it
// for good, so it holds the display alive itself and the process leaves
// without waiting for it.

namespace {

using Screen = std::array<std::uint8_t, screen_rgba_bytes>;

enum class Outcome { opened, no_window_system, refused, stalled };

// Past this, a window system that has not answered is taken to have stalled.
constexpr std::chrono::seconds stall_bound{3};
// How often the opening is looked at for signs of life, and how much work
// is one: well above the few microseconds by which two readings of the
// clocks below can differ with nothing done.
constexpr std::chrono::milliseconds stall_check{50};
constexpr std::chrono::milliseconds signs_of_life{1};

// The CPU time of every thread of the process but the calling one. A window
// that opens slowly on a busy machine keeps its threads working; one whose
// window system has stopped answering leaves them all waiting.
std::chrono::nanoseconds other_threads_cpu_time() {
    const auto of = [](clockid_t clock) {
        timespec t{};
        (void)::clock_gettime(clock, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    return of(CLOCK_PROCESS_CPUTIME_ID) - of(CLOCK_THREAD_CPUTIME_ID);
}
constexpr Keystroke esc_key{0x1B, 0x01};

struct Opening {
    Outcome outcome = Outcome::refused;
    std::string why;
};

// Drivers that start without any display, where a window would be invisible.
bool shows_nothing_on_a_desktop(std::string_view driver) { return driver == "dummy" || driver == "offscreen"; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The display servers the environment names, as SDL's driver list: asking
// any other (the console's, or a Wayland nobody runs) would take over the
// screen or print complaints of its own.
std::string named_window_systems() {
    std::string drivers;
    if (!environment("DISPLAY").empty()) drivers = "x11";
    if (!environment("WAYLAND_DISPLAY").empty()) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

// Where the window system was looked for, for a notice.
std::string where_looked(const std::string& explicit_driver) {
    if (!explicit_driver.empty()) return "SDL_VIDEODRIVER=" + explicit_driver;
    if (!environment("DISPLAY").empty()) return "DISPLAY=" + environment("DISPLAY");
    return "WAYLAND_DISPLAY=" + environment("WAYLAND_DISPLAY");
}

class WindowDisplay final {
public:
    explicit WindowDisplay(const WindowOptions& options) : options_(options) {
        keys_.reserve(key_queue_limit);
        for (Screen& screen : screens_)  // opaque black until the first frame
            for (std::size_t i = 3; i < screen.size(); i += 4) screen[i] = 0xFF;
    }
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    // The presenter thread holds `self` as long as it runs.
    Opening start(std::shared_ptr<WindowDisplay> self);

    void show(const Frame& frame);
    void poll(Keyboard& keyboard);
    void close();

private:
    // The BIOS holds 15 keystrokes; more waiting here would be dropped there anyway.
    static constexpr std::size_t key_queue_limit = 16;
    // How long the presenter waits for a frame before it looks at events again.
    static constexpr std::chrono::milliseconds idle_wait{15};

    void run();
    Opening open_window();
    Opening open_given_window();
    void end_presenter();
    void give_up_presenter(std::unique_lock<std::mutex>& lock);
    void present_frames();
    void handle(const SDL_Event& event);
    void queue_key(Keystroke key);
    void draw();
    void destroy_window();
    bool connection_lost() const;
    void window_system_gone(bool presenter_parked);
    void given_window_gone();

    const WindowOptions options_;

    // Shared by both threads, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;   // the presenter waits on it
    std::condition_variable news_;   // the program's thread waits on it
    std::optional<Opening> opening_;  // set once the window stands or is refused
    bool given_up_ = false;  // the program no longer waits for the presenter
    bool finished_ = false;  // the presenter has torn its window down
    std::array<Screen, 3> screens_{};
    std::size_t back_ = 0;   // the program's thread fills it
    std::size_t ready_ = 1;  // the newest whole frame
    std::size_t front_ = 2;  // the presenter's
    bool fresh_ = false;     // ready_ holds a frame not yet taken
    bool quit_ = false;
    bool presenter_parked_ = false;  // Xlib met the server's end: the presenter never returns
    std::vector<Keystroke> keys_;

    std::thread presenter_;  // the program's thread only

    // The presenter's only.
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    PictureRenderer picture_;
    bool sdl_started_ = false;
    bool fullscreen_ = false;
    bool redraw_ = false;
    int connection_fd_ = -1;  // the X server's socket, watched for its end
    bool lost_ = false;       // the window system went away: no more SDL calls
    std::unique_ptr<GivenWindow> given_;  // a saver's window, watched for its end
};

Opening WindowDisplay::start(std::shared_ptr<WindowDisplay> self) {
    try {
        presenter_ = std::thread([self = std::move(self)] { self->run(); });
    } catch (const std::system_error& e) {
        return {Outcome::refused, std::string("no thread for the window: ") + e.what()};
    }
    // Stalled is the bound passed with nothing done: a busy machine only slows the opening down.
    std::unique_lock lock(mutex_);
    auto worked = other_threads_cpu_time();
    auto last_work = std::chrono::steady_clock::now();
    while (!news_.wait_for(lock, stall_check, [this] { return opening_.has_value(); })) {
        const auto now = std::chrono::steady_clock::now();
        if (const auto cpu = other_threads_cpu_time(); cpu - worked >= signs_of_life) {
            worked = cpu;
            last_work = now;
        } else if (now - last_work >= stall_bound) {
            give_up_presenter(lock);  // under the lock: a window that stands a moment later is torn down, not shown
            return {Outcome::stalled, "the window system at " + where_looked(environment("SDL_VIDEODRIVER")) +
                                          " did not answer within " + std::to_string(stall_bound.count()) + " s"};
        }
    }
    Opening result = *opening_;
    lock.unlock();
    if (result.outcome != Outcome::opened) end_presenter();
    return result;
}

void WindowDisplay::run() {
    Opening result = open_window();
    bool present = false;
    {
        std::lock_guard lock(mutex_);
        if (!opening_) opening_ = std::move(result);
        present = opening_->outcome == Outcome::opened && !given_up_;
    }
    news_.notify_all();
    if (present) present_frames();
    destroy_window();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    news_.notify_all();
}

// Asks the presenter to tear its window down and waits for it, within the bound.
void WindowDisplay::end_presenter() {
    std::unique_lock lock(mutex_);
    quit_ = true;
    wake_.notify_one();
    if (news_.wait_for(lock, stall_bound, [this] { return finished_ || presenter_parked_; }) && finished_) {
        lock.unlock();
        presenter_.join();
        return;
    }
    give_up_presenter(lock);
}

// The presenter is stuck in the window system, perhaps for good: the program
// goes on without it, and the process will not wait for it at its end.
void WindowDisplay::give_up_presenter(std::unique_lock<std::mutex>& lock) {
    given_up_ = true;
    quit_ = true;
    lock.unlock();
    wake_.notify_one();
    presenter_.detach();
    leave_without_finalisers_at_exit();
}

Opening WindowDisplay::open_window() {
    // Ctrl+C in the terminal stays the host's business, not a window event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::string explicit_driver = environment("SDL_VIDEODRIVER");
#ifdef __linux__
    const std::string drivers = named_window_systems();
    if (explicit_driver.empty() && drivers.empty()) return {Outcome::no_window_system, ""};  // nothing to tell
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);  // the environment still wins
#endif
    // A server lost even while opening must not end the process: the terminal may take over.
    const auto gone = [](void* self) { static_cast<WindowDisplay*>(self)->window_system_gone(true); };
    on_x11_connection_lost(gone, this);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return {Outcome::no_window_system,
                "cannot reach the window system at " + where_looked(explicit_driver) + " (" + SDL_GetError() + ")"};
    }
    sdl_started_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || shows_nothing_on_a_desktop(driver))
        return {Outcome::refused, std::string("SDL's video driver \"") + (driver ? driver : "?") + "\" shows no window"};
    if (options_.given()) {
        Opening opened = open_given_window();
        on_x11_connection_lost(gone, this);
        if (opened.outcome == Outcome::opened) connection_fd_ = x11_connection_fd(window_);
        return opened;
    }

    SDL_Rect usable{0, 0, 1280, 960};
    (void)SDL_GetDisplayUsableBounds(0, &usable);  // on failure, a size that fits most desktops
    const WindowSize size = first_window_size(usable.w, usable.h, options_.pixels);
    window_ = SDL_CreateWindow("rosette", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return {Outcome::refused, std::string("the window system refused a window: ") + SDL_GetError()};
    SDL_SetWindowMinimumSize(window_, minimum_window_size.w, minimum_window_size.h);

    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return {Outcome::refused, std::string("no renderer for the window: ") + SDL_GetError()};
    // Tear-free where the driver offers it; the presenter may wait, the program never does.
    (void)SDL_RenderSetVSync(renderer_, 1);
    std::string why;
    if (!picture_.start(renderer_, options_.pixels, why, PictureRenderer::Path::render_target, options_.look))
        return {Outcome::refused, why};

    SDL_StopTextInput();  // keys are read as keys; no input method in between
    picture_.upload(screens_[front_]);  // black until the program's first frame
    // Shown only now: making a renderer may replace the window with another of the kind it
    // needs, and a window seen before that would be gone a moment later.
    SDL_ShowWindow(window_);
    draw();
    on_x11_connection_lost(gone, this);  // again: in case SDL set a handler of its own
    connection_fd_ = x11_connection_fd(window_);
    return {Outcome::opened, ""};
}

// The saver's window: it is the saver's to map, size and take keys in, and it
// may be made for any visual, so a renderer that cannot draw on it gives way
// to SDL's software one.
Opening WindowDisplay::open_given_window() {
    if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11")
        return {Outcome::refused, "a given window needs X11 (DISPLAY), not SDL's " + std::string(SDL_GetCurrentVideoDriver())};
    std::string why;
    given_ = GivenWindow::open(options_.given_root ? 0 : options_.given_id, why);
    if (given_ == nullptr) return {Outcome::refused, why};
    survive_x_errors();
    // SDL takes the X window's id in place of a pointer.
    const auto id = static_cast<std::uintptr_t>(given_->id());
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(id));  // NOLINT(performance-no-int-to-ptr)
    if (window_ == nullptr) return {Outcome::refused, std::string("SDL cannot draw in the window: ") + SDL_GetError()};
    survive_x_errors();  // again: in case SDL set a handler of its own
    follow_given_window(window_);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return {Outcome::refused, std::string("no renderer for the window: ") + SDL_GetError()};
    (void)SDL_RenderSetVSync(renderer_, 1);
    if (!picture_.start(renderer_, options_.pixels, why, PictureRenderer::Path::render_target, options_.look))
        return {Outcome::refused, why};
    picture_.upload(screens_[front_]);
    draw();
    return {Outcome::opened, ""};
}

bool WindowDisplay::connection_lost() const {
    if (connection_fd_ < 0) return false;
    pollfd p{connection_fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The window went with its server: the end, as if it had been closed. While
// the window is still opening, it is refused instead.
void WindowDisplay::window_system_gone(bool presenter_parked) {
    std::lock_guard lock(mutex_);
    presenter_parked_ = presenter_parked;
    news_.notify_all();
    if (given_up_) return;  // the program has gone on without the window
    if (!opening_) {
        opening_ = Opening{Outcome::refused, "the window system went away while the window opened"};
        return;
    }
    std::fputs("rosette: the window system went away\n", stderr);
    if (keys_.size() < key_queue_limit) keys_.push_back(esc_key);
}

// The saver took its window away: the end, with one line to say so.
void WindowDisplay::given_window_gone() {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "rosette: the window 0x%lx went away\n", static_cast<unsigned long>(given_->id()));
    if (keys_.size() < key_queue_limit) keys_.push_back(esc_key);
}

void WindowDisplay::destroy_window() {
    if (lost_) return;  // nothing left to tear down that would not end the process
    picture_.destroy();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    if (sdl_started_) {
        keep_libraries_loaded_under_leak_checker();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();  // closes the connection: the window is gone from the desktop
        sdl_started_ = false;
    }
}

void WindowDisplay::present_frames() {
    for (;;) {
        bool got_frame = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, idle_wait, [this] { return fresh_ || quit_; });
            if (quit_) return;
            if (fresh_) {
                std::swap(ready_, front_);
                fresh_ = false;
                got_frame = true;
            }
        }
        if (connection_lost()) {
            lost_ = true;
            window_system_gone(false);
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_; });
            return;
        }
        if (given_ != nullptr && !given_->still_there()) {
            given_window_gone();
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_; });
            return;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle(event);
        if (got_frame) picture_.upload(screens_[front_]);
        if (got_frame || redraw_) draw();
    }
}

void WindowDisplay::handle(const SDL_Event& event) {
    // In a saver's window the keys and the window are the saver's: it ends the program.
    if (options_.given() && (event.type == SDL_KEYDOWN || event.type == SDL_QUIT)) return;
    switch (event.type) {
    case SDL_KEYDOWN: {
        const TranslatedKey key = translate_key(event.key.keysym.scancode, event.key.keysym.mod);
        if (key.kind == WindowKey::keystroke) {
            queue_key(key.keystroke);
        } else if (key.kind == WindowKey::toggle_fullscreen && event.key.repeat == 0) {
            fullscreen_ = !fullscreen_;
            (void)SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            (void)SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);  // no pointer over a fullscreen picture
            redraw_ = true;
        }
        break;
    }
    case SDL_QUIT:
        queue_key(esc_key);  // closing the window is Esc
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        picture_.forget_targets();
        redraw_ = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw_ = true;
        break;
    default: break;
    }
}

void WindowDisplay::queue_key(Keystroke key) {
    std::lock_guard lock(mutex_);
    if (keys_.size() < key_queue_limit) keys_.push_back(key);
}

void WindowDisplay::draw() {
    redraw_ = false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return;
    picture_.draw(w, h);
    SDL_RenderPresent(renderer_);
}

void WindowDisplay::show(const Frame& frame) {
    if (frame.mode() != ScreenMode::graphics || !presenter_.joinable()) return;
    frame.scan_out_rgba(screens_[back_]);  // back_ changes only on this thread; the texture's own bytes
    {
        std::lock_guard lock(mutex_);
        std::swap(back_, ready_);
        fresh_ = true;  // an untaken frame is simply replaced: skipped, not queued
    }
    wake_.notify_one();
}

void WindowDisplay::poll(Keyboard& keyboard) {
    std::lock_guard lock(mutex_);
    for (const Keystroke& k : keys_) type_keystroke(keyboard, k);
    keys_.clear();
}

void WindowDisplay::close() {
    if (presenter_.joinable()) end_presenter();
}

// The program's hold on the window; the presenter holds it too.
class WindowHandle final : public Display {
public:
    explicit WindowHandle(std::shared_ptr<WindowDisplay> window) : window_(std::move(window)) {}
    ~WindowHandle() override { window_->close(); }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;

    void show(const Frame& frame) override { window_->show(frame); }
    void poll(Keyboard& keyboard) override { window_->poll(keyboard); }
    void close() override { window_->close(); }

private:
    std::shared_ptr<WindowDisplay> window_;
};

}  // namespace

std::unique_ptr<Display> open_window_display(const WindowOptions& options, std::string& why_not) {
    why_not.clear();
    auto window = std::make_shared<WindowDisplay>(options);
    Opening opening = window->start(window);
    if (opening.outcome != Outcome::opened) {
        why_not = std::move(opening.why);
        return nullptr;
    }
    return std::make_unique<WindowHandle>(std::move(window));
}

}  // namespace rosette::window
