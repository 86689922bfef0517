// Measures the terminal display side by side, in one run:
//  1. the encoders on the program's first 700 frames, each frame read back
//     (cells through libvterm, sixel through a plain decoder): bytes a frame,
//     CPU at 70 fps, dots kept and the level they keep; libchafa the same way
//     where it is built in;
//  2. the real rosette on a pseudo-terminal drawn by libvterm: bytes a frame
//     sent and its CPU from the child's rusage, next to its floor: rosette
//     with nothing to draw plus a process that only writes the same bytes,
//     frame by frame at 70.09 Hz, to a pseudo-terminal of its own.
// Usage: terminal_measure [seconds on the pty, default 10] [another rosette binary, or -] [rows]
// With another binary (say one built from an earlier commit), each pty row is
// run with it too, one after the other, and the ratios are taken within the run.
// With rows (a word of their mode, such as sixel), only the pty rows that name it.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}
#ifdef ROSETTE_HAS_CHAFA
#include <chafa.h>
#endif

#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/encoders/kitty_encoder.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/sixel_encoder.h"
#include "tests/terminal/pictures.h"
#include "tests/terminal/pty_session.h"
#include "tests/terminal/sixel_decode.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

constexpr int frames = 700;
constexpr double frame_hz = 25'175'000.0 / 359'200.0;

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Result {
    double bytes_per_frame = 0, max_bytes = 0, cpu_share = 0, kept = 0, level = 0;
};

// Screen read back through libvterm: which cells show what.
struct Vt {
    Vt(int cols, int rows) : vt(vterm_new(rows, cols)) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Vt() { vterm_free(vt); }
    Vt(const Vt&) = delete;
    Vt& operator=(const Vt&) = delete;
    void feed(const std::string& s) { vterm_input_write(vt, s.data(), s.size()); }
    void cell(int row, int col, std::uint32_t& glyph, std::uint32_t& fg) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        glyph = c.chars[0];
        VTermColor colour = c.fg;
        vterm_screen_convert_color_to_rgb(screen, &colour);
        fg = std::uint32_t{colour.rgb.red} << 16 | std::uint32_t{colour.rgb.green} << 8 | colour.rgb.blue;
    }
    VTerm* vt;
    VTermScreen* screen;
};

// Share of lit pixels whose braille (or ASCII) dot is lit, and their mean level against the original.
void score_cells(const RgbPicture& pic, const Vt& vt, const CellArea& a, bool braille, double& kept, double& level, long& count) {
    static constexpr std::uint8_t bit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
    const int across = braille ? 2 : 1, down = braille ? 4 : 2;
    const int w = a.cols * across, h = a.rows * down;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const std::uint32_t rgb = pixel_at(pic, x, y);
            if (rgb == 0) continue;
            const int dx = (2 * x + 1) * w / 640, dy = (2 * y + 1) * h / 400;
            std::uint32_t glyph = 0, fg = 0;
            vt.cell(a.top + dy / down, a.left + dx / across, glyph, fg);
            bool lit = false;
            if (braille) {
                lit = glyph >= 0x2800 && glyph <= 0x28FF && ((glyph - 0x2800) & bit[dx % 2][dy % 4]) != 0;
            } else {
                const int dots = glyph == '\'' ? 1 : glyph == '.' ? 2 : glyph == ':' ? 3 : 0;
                lit = ((dots >> (dy % 2)) & 1) != 0;
            }
            ++count;
            if (lit && level_of(fg) > 0) {
                kept += 1;
                level += static_cast<double>(level_of(fg)) / level_of(rgb);
            }
        }
    }
}

Result measure_cells(Glyphs glyphs, ColourDepth depth, int cols, int rows) {
    CellEncoder encoder(glyphs, depth);
    encoder.set_layout(cols, rows, CellShape{1, 2});
    Vt vt(cols, rows);
    DemoFrames source;
    Result r;
    double cpu = 0, kept = 0, level = 0;
    long count = 0;
    std::string out;
    LitPixels lit;
    for (int f = 0; f < frames; ++f) {
        const RgbPicture& pic = source.next();
        out.clear();
        // As the display does: the lit pixels from the planes, then the cells.
        const double t0 = cpu_seconds();
        lit.take(source.screen());
        out += "\x1b[?2026h";
        encoder.encode(lit, out);
        out += "\x1b[?2026l";
        cpu += cpu_seconds() - t0;
        r.bytes_per_frame += static_cast<double>(out.size());
        r.max_bytes = std::max(r.max_bytes, static_cast<double>(out.size()));
        vt.feed(out);
        if (f % 7 == 6) score_cells(pic, vt, encoder.area(), glyphs == Glyphs::braille, kept, level, count);
    }
    r.bytes_per_frame /= frames;
    r.cpu_share = cpu / (frames / frame_hz);
    r.kept = kept / static_cast<double>(count);
    r.level = kept > 0 ? level / kept : 0;
    return r;
}

// Sixel: the share of the picture's pixels decoded exactly, and of lit pixels kept.
void score_sixel(const RgbPicture& pic, const std::string& out, int scale_x, int height, double& exact, double& kept, long& lit, long& all) {
    const SixelImage img = decode_sixel(out);
    if (!img.ok || img.width < 320 * scale_x) return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const std::uint32_t want = pixel_at(pic, x / scale_x, y * 200 / height);
            const int reg = y < img.height ? img.get(x, y) : -1;
            std::uint32_t got = 0;
            if (reg >= 0 && img.registers.count(reg)) {
                const std::uint32_t p = img.registers.at(reg);
                auto back = [](std::uint32_t v) { return (v * 255 + 50) / 100; };
                got = back(p >> 16) << 16 | back((p >> 8) & 0xFF) << 8 | back(p & 0xFF);
            }
            exact += percent_rgb(want) == percent_rgb(got);
            ++all;
            if (want != 0) {
                ++lit;
                kept += got != 0;
            }
        }
    }
}

// Frames after the first start where the figure does: each is scored on the
// screen the images leave, painted one over another.
Result measure_sixel(const PixelArea& area, CellShape cell) {
    SixelEncoder encoder;
    DemoFrames source;
    Result r;
    double cpu = 0, exact = 0, kept = 0;
    long lit = 0, all = 0;
    const int scale = area.scale, left = area.left * cell.width, top = area.top * cell.height;
    SixelScreen screen(left + (area.width_px + cell.width - 1) / cell.width * cell.width,
                       top + (area.height_px + cell.height - 1) / cell.height * cell.height, cell.width, cell.height, 0);
    std::string out;
    LitPixels pixels;
    for (int f = 0; f < frames; ++f) {
        const RgbPicture& pic = source.next();
        out.clear();
        // As the display does: the lit pixels from the planes, then the image.
        const double t0 = cpu_seconds();
        pixels.take(source.screen());
        out += "\x1b[?2026h";
        encoder.encode(pixels, area, cell, out);
        out += "\x1b[?2026l";
        cpu += cpu_seconds() - t0;
        r.bytes_per_frame += static_cast<double>(out.size());
        r.max_bytes = std::max(r.max_bytes, static_cast<double>(out.size()));
        screen.feed(out);
        if (f % 7 != 6 || !screen.ok) continue;
        for (int y = 0; y < area.height_px; ++y) {
            for (int x = 0; x < area.width_px; ++x) {
                const std::uint32_t want = pixel_at(pic, x / scale, y * 200 / area.height_px), got = screen.at(left + x, top + y);
                exact += percent_rgb(want) == got;
                ++all;
                if (want != 0) {
                    ++lit;
                    kept += got != 0;
                }
            }
        }
    }
    r.bytes_per_frame /= frames;
    r.cpu_share = cpu / (frames / frame_hz);
    r.kept = kept / static_cast<double>(lit);
    r.level = exact / static_cast<double>(all);  // for sixel: the share of pixels exact
    return r;
}

Result measure_kitty(int cols, int rows) {
    KittyEncoder encoder;
    DemoFrames source;
    const CellArea area = fit_picture(cols, rows, CellShape{1, 2});
    Result r;
    double cpu = 0;
    std::string out;
    LitPixels lit;
    for (int f = 0; f < frames; ++f) {
        source.next();
        out.clear();
        const double t0 = cpu_seconds();
        lit.take(source.screen());
        out += "\x1b[?2026h";
        encoder.encode(lit, area, out);
        out += "\x1b[?2026l";
        cpu += cpu_seconds() - t0;
        r.bytes_per_frame += static_cast<double>(out.size());
        r.max_bytes = std::max(r.max_bytes, static_cast<double>(out.size()));
    }
    r.bytes_per_frame /= frames;
    r.cpu_share = cpu / (frames / frame_hz);
    r.kept = 1;   // the pixels themselves, deflated losslessly (the unit tests inflate them back)
    r.level = 1;
    return r;
}

#ifdef ROSETTE_HAS_CHAFA
ChafaTermInfo* chafa_terminal(const char* term) {
    std::string t = std::string("TERM=") + term;
    std::string ct = "COLORTERM=truecolor";
    gchar* envp[] = {t.data(), ct.data(), nullptr};
    return chafa_term_db_detect(chafa_term_db_get_default(), envp);
}

Result measure_chafa_symbols(int cols, int rows, const CellArea& a) {
    ChafaSymbolMap* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, CHAFA_SYMBOL_TAG_BRAILLE);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, a.cols, a.rows);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(config, map);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    ChafaTermInfo* term = chafa_terminal("xterm-256color");
    Vt vt(cols, rows);
    DemoFrames source;
    Result r;
    double cpu = 0, kept = 0, level = 0;
    long count = 0;
    for (int f = 0; f < frames; ++f) {
        const RgbPicture& pic = source.next();
        const double t0 = cpu_seconds();
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pic.data(), screen_width, screen_height, screen_width * 3);
        GString* text = chafa_canvas_print(canvas, term);
        cpu += cpu_seconds() - t0;
        // Placed where our picture goes, one row at a time, as the tool would be.
        std::string out = "\x1b[H";
        const std::string body(text->str, text->len);
        std::size_t start = 0;
        for (int row = 0; row < a.rows; ++row) {
            const std::size_t end = body.find('\n', start);
            out += "\x1b[" + std::to_string(a.top + row + 1) + ";" + std::to_string(a.left + 1) + "H";
            out += body.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        g_string_free(text, TRUE);
        r.bytes_per_frame += static_cast<double>(body.size());
        r.max_bytes = std::max(r.max_bytes, static_cast<double>(body.size()));
        vt.feed(out);
        if (f % 7 == 6) score_cells(pic, vt, a, true, kept, level, count);
    }
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(map);
    chafa_term_info_unref(term);
    r.bytes_per_frame /= frames;
    r.cpu_share = cpu / (frames / frame_hz);
    r.kept = kept / static_cast<double>(count);
    r.level = kept > 0 ? level / kept : 0;
    return r;
}

Result measure_chafa_sixel() {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_cell_geometry(config, 10, 20);
    chafa_canvas_config_set_geometry(config, 32, 12);  // 320 x 240 pixels
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    ChafaTermInfo* term = chafa_terminal("mlterm");
    DemoFrames source;
    Result r;
    double cpu = 0, exact = 0, kept = 0;
    long lit = 0, all = 0;
    for (int f = 0; f < frames; ++f) {
        const RgbPicture& pic = source.next();
        const double t0 = cpu_seconds();
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pic.data(), screen_width, screen_height, screen_width * 3);
        GString* text = chafa_canvas_print(canvas, term);
        cpu += cpu_seconds() - t0;
        const std::string out(text->str, text->len);
        g_string_free(text, TRUE);
        r.bytes_per_frame += static_cast<double>(out.size());
        r.max_bytes = std::max(r.max_bytes, static_cast<double>(out.size()));
        if (f % 7 == 6) score_sixel(pic, out, 1, 240, exact, kept, lit, all);
    }
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_term_info_unref(term);
    r.bytes_per_frame /= frames;
    r.cpu_share = cpu / (frames / frame_hz);
    r.kept = lit > 0 ? kept / static_cast<double>(lit) : 0;
    r.level = all > 0 ? exact / static_cast<double>(all) : 0;
    return r;
}
#endif

void print_row(const char* what, const char* cells, const Result& r, const char* level_name = "") {
    std::printf("| %-44s | %-9s | %8.1f KB | %6.1f KB | %6.2f%% | %5.1f%% | %4.2f%s |\n", what, cells, r.bytes_per_frame / 1000,
                r.max_bytes / 1000, 100 * r.cpu_share, 100 * r.kept, r.level, level_name);
}

double cpu_of(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The CPU share of a process that does nothing but write these bytes, one
// frame (from one synchronised-update start to the next) every 1/70.09 s, to
// a raw pseudo-terminal that is read as fast as it comes: the cost of the
// output alone. Negative when it cannot be measured.
double replay_cpu_share(std::string_view all, int seconds) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = all.find("\x1b[?2026h"); at != std::string_view::npos;) {
        const std::size_t next = all.find("\x1b[?2026h", at + 1);
        pieces.push_back(all.substr(at, next == std::string_view::npos ? all.size() - at : next - at));
        at = next;
    }
    if (pieces.empty()) return -1;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(master);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const long frame_ns = static_cast<long>(1e9 / frame_hz);
        for (long f = 0; f < static_cast<long>(seconds * frame_hz); ++f) {
            const std::string_view frame = pieces[static_cast<std::size_t>(f) % pieces.size()];
            for (std::size_t done = 0; done < frame.size();) {
                const ssize_t n = write(slave, frame.data() + done, frame.size() - done);
                if (n <= 0) _exit(1);
                done += static_cast<std::size_t>(n);
            }
            next.tv_nsec += frame_ns;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        _exit(0);
    }
    close(slave);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::vector<char> sink(1 << 16);
    rusage u{};
    int status = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && read(master, sink.data(), sink.size()) <= 0) poll(nullptr, 0, 10);  // gone: wait for the exit
        if (wait4(child, &status, WNOHANG, &u) == child) break;
        clock_gettime(CLOCK_MONOTONIC, &t1);
        if (t1.tv_sec - t0.tv_sec > seconds + 10) {  // a replay that hangs is killed, not waited for
            std::fprintf(stderr, "terminal_measure: the replay did not end; killed\n");
            kill(child, SIGKILL);
            wait4(child, &status, 0, &u);
            break;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    close(master);
    const double wall = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    return cpu_of(u) / wall;
}

struct PtyRun {
    double bytes_per_frame = 0, frames_sent = 0, cpu_share = 0, seconds = 0;
    double replay_share = 0;  // its bytes written again by a process that does nothing else
    int status = -1;
};

PtyRun run_on_pty(const std::string& program, std::vector<std::string> env, int cols, int rows, int seconds) {
    SessionOptions o;
    o.program = program;
    o.env = std::move(env);
    o.cols = cols;
    o.rows = rows;
    PtySession s(o);
    s.keep_received(true);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    s.pump(seconds * 1000);
    s.send("q");
    const auto status = s.wait_exit(20000);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    PtyRun r;
    r.seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    r.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    const std::string_view all = s.received();
    std::size_t count = 0;
    for (std::size_t at = all.find("\x1b[?2026h"); at != std::string_view::npos; at = all.find("\x1b[?2026h", at + 1)) ++count;
    r.frames_sent = static_cast<double>(count);
    r.bytes_per_frame = count > 0 ? static_cast<double>(all.size()) / static_cast<double>(count) : 0;
    const double cpu = cpu_of(s.usage());
    r.cpu_share = cpu / r.seconds;
    r.replay_share = replay_cpu_share(all, seconds);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string only = argc > 3 ? argv[3] : "";
    if (only.empty()) {
        std::printf("Encoders on the program's first %d frames, read back (cells through libvterm, sixel decoded).\n", frames);
        std::printf("CPU = encoding time as a share of one core at 70.09 fps; kept = lit pixels still shown; level = shown/original\n");
        std::printf("(for sixel: the share of all pixels exact).\n\n");
        std::printf("| %-44s | %-9s | %11s | %9s | %7s | %6s | %4s |\n", "encoder, mode", "terminal", "bytes/frame", "max", "CPU", "kept",
                    "level");
        std::printf("|---|---|---|---|---|---|---|\n");
        print_row("rosette, braille, truecolor", "160 x 50", measure_cells(Glyphs::braille, ColourDepth::truecolor, 160, 50));
        print_row("rosette, braille, 256 colours", "160 x 50", measure_cells(Glyphs::braille, ColourDepth::palette256, 160, 50));
        print_row("rosette, braille, 256 colours", "640 x 200", measure_cells(Glyphs::braille, ColourDepth::palette256, 640, 200));
        print_row("rosette, braille, truecolor", "80 x 24", measure_cells(Glyphs::braille, ColourDepth::truecolor, 80, 24));
        print_row("rosette, braille, 256 colours", "80 x 24", measure_cells(Glyphs::braille, ColourDepth::palette256, 80, 24));
        print_row("rosette, braille, 16 colours (libvterm's)", "80 x 24", measure_cells(Glyphs::braille, ColourDepth::palette16, 80, 24));
        print_row("rosette, ASCII, 16 colours (libvterm's)", "80 x 24", measure_cells(Glyphs::ascii, ColourDepth::palette16, 80, 24));
        print_row("rosette, sixel, 320 x 240", "any", measure_sixel(PixelArea{1, 24, 5, 320, 240}, CellShape{10, 20}), " exact");
        print_row("rosette, sixel, 960 x 720 (8 x 16 cells)", "160 x 50", measure_sixel(fit_pixels(160, 50, CellShape{8, 16}), CellShape{8, 16}),
                  " exact");
        print_row("rosette, kitty, 320 x 200 deflated", "any", measure_kitty(160, 50), " exact");
    #ifdef ROSETTE_HAS_CHAFA
        print_row("libchafa, braille symbols, truecolor", "160 x 50", measure_chafa_symbols(160, 50, fit_picture(160, 50, CellShape{1, 2})));
        print_row("libchafa, braille symbols, truecolor", "80 x 24", measure_chafa_symbols(80, 24, fit_picture(80, 24, CellShape{1, 2})));
        print_row("libchafa, sixel, 320 x 240", "any", measure_chafa_sixel(), " exact");
    #else
        std::printf("(libchafa not built in: no comparison)\n");
    #endif
    }
    std::printf("\nThe real rosette on a pseudo-terminal drawn by libvterm, %d s each: bytes per frame sent, frames sent,\n", seconds);
    std::printf("and the program's whole CPU (model included) from its rusage, as a share of one core. Its floor: rosette\n");
    std::printf("with nothing to draw, plus a process that only writes the same bytes again at 70.09 frames a second.\n\n");
    // The binaries measured: this build's, and another beside it.
    std::vector<std::string> programs{ROSETTE_BINARY};
    if (argc > 2 && std::string(argv[2]) != "-") programs.emplace_back(argv[2]);
    // The floor's own noise would decide every ratio: its median of three runs, each binary's.
    std::vector<PtyRun> idle_of;
    for (const std::string& program : programs) {
        std::vector<PtyRun> idles;
        // A terminal too small for a picture: the notice once, then the model alone.
        for (int round = 0; round < 3; ++round) idles.push_back(run_on_pty(program, {"TERM=xterm-256color", "LANG=C.UTF-8"}, 12, 3, seconds));
        std::sort(idles.begin(), idles.end(), [](const PtyRun& a, const PtyRun& b) { return a.cpu_share < b.cpu_share; });
        idle_of.push_back(idles[1]);
        std::printf("%s: nothing drawn (12 x 3, too small), the model alone: %.2f%% of a core, median of %.2f%%, %.2f%%, %.2f%% (status %d)\n",
                    program.c_str(), 100 * idles[1].cpu_share, 100 * idles[0].cpu_share, 100 * idles[1].cpu_share,
                    100 * idles[2].cpu_share, idles[1].status);
    }
    std::printf("\n");
    std::printf("| %-36s | %-5s | %-9s | %11s | %8s | %7s | %7s | %7s | %5s | %6s |\n", "mode", "build", "terminal", "bytes/frame", "frames/s", "CPU",
                "replay", "floor", "/floor", "status");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    struct Config {
        const char* name;
        std::vector<std::string> env;
        int cols, rows;
    };
    // Forced where libvterm would answer the 24-bit colour read-back, or ignores the graphics.
    const std::vector<std::string> truecolor{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"};
    const std::vector<std::string> colours256{"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=256"};
    const std::vector<std::string> colours16{"TERM=xterm", "LANG=C.UTF-8", "ROSETTE_TERMINAL=16"};
    const Config configs[] = {
        {"braille, truecolor", truecolor, 160, 50},
        {"braille, 256 colours", colours256, 160, 50},
        {"braille, 16 colours", colours16, 160, 50},
        {"braille, truecolor", truecolor, 640, 200},
        {"braille, 256 colours", colours256, 640, 200},
        {"braille, 16 colours", colours16, 640, 200},
        {"braille, truecolor", truecolor, 80, 24},
        {"ASCII, 16 colours", {"TERM=xterm", "LANG=C", "ROSETTE_TERMINAL=16"}, 80, 24},
        {"sixel (forced; libvterm ignores it)", {"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=sixel"}, 160, 50},
        {"kitty (forced; libvterm ignores it)", {"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=kitty"}, 160, 50},
    };
    for (const Config& c : configs) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const PtyRun r = run_on_pty(programs[i], c.env, c.cols, c.rows, seconds);
            const std::string size = std::to_string(c.cols) + " x " + std::to_string(c.rows);
            const double floor = idle_of[i].cpu_share + r.replay_share;
            std::printf("| %-36s | %-5s | %-9s | %8.1f KB | %8.1f | %6.2f%% | %6.2f%% | %6.2f%% | %5.2f | %6d |\n", c.name,
                        i == 0 ? "this" : "other", size.c_str(), r.bytes_per_frame / 1000, r.frames_sent / r.seconds,
                        100 * r.cpu_share, 100 * r.replay_share, 100 * floor, floor > 0 ? r.cpu_share / floor : 0.0, r.status);
            std::fflush(stdout);
        }
    }
    return 0;
}
