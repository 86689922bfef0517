// rosette-sdl-baseline: what SDL itself costs for the window display. A bare
// loop that uploads a fixed 320 x 200 frame into a streaming texture and
// presents it, scaled and centred, 70.09 times a second, set up exactly as
// rosette's window (same flags, texture format, scaling) and laid out by the
// same rule as its window with --pixels=whole. Its CPU time is the yardstick
// for rosette's window.
//
//   rosette-sdl-baseline [width height [seconds]]   (960 x 800, until closed or a key)

#include <SDL.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/common/picture_layout.h"

namespace {

// The modelled frame: 359 200 ticks of the 25.175 MHz dot clock, in ns.
constexpr std::int64_t frame_ns = 359'200LL * 1'000'000'000LL / 25'175'000LL;
constexpr int width = 320, height = 200;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(std::int64_t t) {
    const timespec ts{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

SDL_Rect picture(int w, int h) {
    // rosette's own rule for its window with --pixels=whole: one nearest-neighbour copy.
    const rosette::picture_layout::Rect r = rosette::picture_layout::lay_out(w, h, rosette::PixelChoice::whole).picture;
    return SDL_Rect{r.x, r.y, r.w, r.h};
}

int fail(const char* what) {
    std::fprintf(stderr, "rosette-sdl-baseline: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int window_w = argc > 2 ? std::atoi(argv[1]) : 960;
    const int window_h = argc > 2 ? std::atoi(argv[2]) : 800;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 0.0;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no window system");
    SDL_Window* window = SDL_CreateWindow("rosette-sdl-baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_w,
                                          window_h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return fail("no window");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) return fail("no renderer");
    (void)SDL_RenderSetVSync(renderer, 1);
    SDL_RendererInfo info{};
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB888) format = SDL_PIXELFORMAT_RGB888;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture == nullptr) return fail("no texture");
    (void)SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_StopTextInput();
    std::fprintf(stderr, "rosette-sdl-baseline: renderer %s, %d x %d\n", info.name ? info.name : "?", window_w, window_h);

    // A fixed frame: a ring of grey dots on black.
    static std::array<std::uint32_t, width * height> frame{};
    for (int i = 0; i < 1000; ++i) {
        const int x = 160 + (i * 37) % 200 - 100, y = 100 + (i * 53) % 180 - 90;
        frame[static_cast<std::size_t>(y * width + x)] = 0xFFFF'FFFFu;
    }

    const std::int64_t start = now_ns();
    std::int64_t next = start;
    for (bool running = true; running;) {
        next += frame_ns;
        sleep_until_ns(next);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) running = false;
        if (seconds > 0 && static_cast<double>(now_ns() - start) >= seconds * 1e9) running = false;

        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < height; ++y)
                std::memcpy(static_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch,
                            frame.data() + static_cast<std::size_t>(y) * width, width * sizeof(std::uint32_t));
            SDL_UnlockTexture(texture);
        }
        int w = 0, h = 0;
        (void)SDL_GetRendererOutputSize(renderer, &w, &h);
        const SDL_Rect dst = picture(w, h);
        (void)SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        (void)SDL_RenderClear(renderer);
        (void)SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
