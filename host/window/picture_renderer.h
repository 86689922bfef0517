#pragma once
// The modelled screen drawn on an SDL renderer by the picture layout: sharp
// bilinear (a whole-number enlargement into a render target by nearest
// neighbour, then one linear-filtered copy to the picture's exact size),
// or even whole pixels. Where the renderer has no render targets, the
// whole-number enlargement is made here and uploaded instead.
//
// The crt look takes four copies on the renderer, none of them a pass over
// the pixels here: the rows filtered across into a target of the picture's
// width (the spot's soft edges), those rows repeated down to the picture,
// multiplied by the 400 scan lines' light, and a soft copy added (the glow).

#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"
#include "machine/vga.h"

namespace rosette::window {

class PictureRenderer {
public:
    enum class Path { render_target, uploaded_prescale };

    PictureRenderer() = default;
    PictureRenderer(const PictureRenderer&) = delete;
    PictureRenderer& operator=(const PictureRenderer&) = delete;
    // No SDL call here: the textures are the renderer's and go with it, and
    // once the window system has gone an SDL call never returns.
    ~PictureRenderer() = default;

    // False, and why, when the renderer gives no texture for the screen.
    // uploaded_prescale is taken where the renderer has no render targets.
    bool start(SDL_Renderer* renderer, PixelChoice pixels, std::string& why,
               Path wanted = Path::render_target, Look look = Look::plain);
    // The screen as 320 x 200 RGBA bytes, opaque (Frame::scan_out_rgba).
    void upload(std::span<const std::uint8_t, screen_rgba_bytes> rgba);
    // Black, then the picture, in an output of w x h pixels; the caller presents.
    void draw(int output_w, int output_h);
    // Textures the renderer dropped (SDL_RENDER_TARGETS_RESET) are made again at the next draw.
    void forget_targets();
    Path path() const { return path_; }
    // The textures, before the renderer goes.
    void destroy();

private:
    bool prescaled(int across, int down);
    void draw_crt(const SDL_Rect& picture);
    SDL_Texture* streaming(int w, int h, SDL_ScaleMode mode);

    SDL_Renderer* renderer_ = nullptr;
    PixelChoice pixels_ = PixelChoice::sharp;
    Look look_ = Look::plain;
    Path path_ = Path::render_target;
    Uint32 format_ = SDL_PIXELFORMAT_ARGB8888;
    SDL_Texture* screen_ = nullptr;     // 320 x 200, streaming, nearest neighbour
    SDL_Texture* prescale_ = nullptr;   // the whole-number enlargement, linear
    int prescale_x_ = 0, prescale_y_ = 0;
    bool prescale_current_ = false;     // uploaded_prescale: made from the latest screen
    std::vector<std::uint32_t> screen_pixels_;  // the latest screen, as texels, where they are not its bytes
    // crt: the screen filtered linearly, for the rows and for the glow; the
    // rows at the picture's width; the scan lines' light down the picture.
    SDL_Texture* soft_ = nullptr;
    SDL_Texture* glow_ = nullptr;
    SDL_Texture* rows_ = nullptr;
    SDL_Texture* lines_ = nullptr;
    int rows_w_ = 0, lines_h_ = 0;
};

}  // namespace rosette::window
