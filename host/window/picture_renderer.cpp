#include "host/window/picture_renderer.h"

#include <algorithm>
#include <cstring>

namespace rosette::window {

SDL_Texture* PictureRenderer::streaming(int w, int h, SDL_ScaleMode mode) {
    SDL_Texture* t = SDL_CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t != nullptr) (void)SDL_SetTextureScaleMode(t, mode);
    return t;
}

bool PictureRenderer::start(SDL_Renderer* renderer, PixelChoice pixels, std::string& why, Path wanted, Look look) {
    destroy();
    renderer_ = renderer;
    pixels_ = pixels;
    look_ = look;
    path_ = wanted == Path::render_target && SDL_RenderTargetSupported(renderer) == SDL_TRUE
                ? Path::render_target
                : Path::uploaded_prescale;
    // 32-bit pixels are what renderers keep natively: no conversion at each present. A renderer
    // that takes the screen's own RGBA bytes is handed them as they are; the software one keeps the
    // window's own layout instead, since it would convert at every copy.
    format_ = SDL_PIXELFORMAT_ARGB8888;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        bool rgba = false, rgb = false;
        for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
            rgba = rgba || info.texture_formats[i] == SDL_PIXELFORMAT_RGBA32;
            rgb = rgb || info.texture_formats[i] == SDL_PIXELFORMAT_RGB888;
        }
        if (rgba && (info.flags & SDL_RENDERER_SOFTWARE) == 0)
            format_ = SDL_PIXELFORMAT_RGBA32;
        else if (rgb)
            format_ = SDL_PIXELFORMAT_RGB888;
    }
    screen_ = SDL_CreateTexture(renderer, format_, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (screen_ == nullptr) {
        why = std::string("no texture for the screen: ") + SDL_GetError();
        return false;
    }
    (void)SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
    if (look_ == Look::crt) {
        // Textures of their own for each filter and light, so that no copy
        // waiting in the renderer's queue sees another's settings.
        soft_ = streaming(screen_width, screen_height, SDL_ScaleModeLinear);
        glow_ = streaming(screen_width, screen_height, SDL_ScaleModeLinear);
        if (soft_ == nullptr || glow_ == nullptr) {
            why = std::string("no texture for the screen's light: ") + SDL_GetError();
            return false;
        }
        (void)SDL_SetTextureBlendMode(glow_, SDL_BLENDMODE_ADD);
        (void)SDL_SetTextureColorMod(glow_, crt_look::glow, crt_look::glow, crt_look::glow);
    }
    screen_pixels_.assign(static_cast<std::size_t>(screen_width) * screen_height, 0xFF00'0000u);
    return true;
}

void PictureRenderer::destroy() {
    forget_targets();
    for (SDL_Texture** t : {&screen_, &soft_, &glow_, &lines_}) {
        if (*t != nullptr) SDL_DestroyTexture(*t);
        *t = nullptr;
    }
    lines_h_ = 0;
}

void PictureRenderer::forget_targets() {
    if (prescale_ != nullptr) SDL_DestroyTexture(prescale_);
    if (rows_ != nullptr) SDL_DestroyTexture(rows_);
    prescale_ = nullptr;
    rows_ = nullptr;
    prescale_x_ = prescale_y_ = 0;
    rows_w_ = 0;
}

void PictureRenderer::upload(std::span<const std::uint8_t, screen_rgba_bytes> rgba) {
    prescale_current_ = false;
    const void* texels = rgba.data();
    if (format_ != SDL_PIXELFORMAT_RGBA32 || path_ == Path::uploaded_prescale) {
        if (format_ == SDL_PIXELFORMAT_RGBA32) {
            std::memcpy(screen_pixels_.data(), rgba.data(), rgba.size());  // the enlargement is made from them
        } else {
            const std::uint8_t* in = rgba.data();
            for (std::uint32_t& texel : screen_pixels_) {
                texel = 0xFF00'0000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
                in += 4;
            }
        }
        texels = screen_pixels_.data();
    }
    for (SDL_Texture* t : {screen_, soft_, glow_})
        if (t != nullptr) (void)SDL_UpdateTexture(t, nullptr, texels, screen_width * 4);
}

void PictureRenderer::draw_crt(const SDL_Rect& picture) {
    // The rows, soft across at the picture's width; without render targets,
    // the soft screen itself, soft down as well.
    SDL_Texture* rows = soft_;
    if (path_ == Path::render_target) {
        if (rows_ == nullptr || rows_w_ != picture.w) {
            if (rows_ != nullptr) SDL_DestroyTexture(rows_);
            rows_ = SDL_CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_TARGET, picture.w, screen_height);
            rows_w_ = picture.w;
            if (rows_ != nullptr) (void)SDL_SetTextureScaleMode(rows_, SDL_ScaleModeNearest);
        }
        if (rows_ != nullptr && SDL_SetRenderTarget(renderer_, rows_) == 0) {
            if (SDL_RenderCopy(renderer_, soft_, nullptr, nullptr) == 0) rows = rows_;
            (void)SDL_SetRenderTarget(renderer_, nullptr);
        }
    }
    (void)SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    (void)SDL_RenderClear(renderer_);
    // The scan lines' light, one texel a row of the picture.
    if (lines_ == nullptr || lines_h_ != picture.h) {
        if (lines_ != nullptr) SDL_DestroyTexture(lines_);
        lines_ = streaming(1, picture.h, SDL_ScaleModeNearest);
        lines_h_ = picture.h;
        void* pixels = nullptr;
        int pitch = 0;
        if (lines_ != nullptr && SDL_LockTexture(lines_, nullptr, &pixels, &pitch) == 0) {
            for (int v = 0; v < picture.h; ++v) {
                const std::uint32_t b = crt_look::beam(v, picture.h);
                *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(v) * pitch) =
                    0xFF00'0000u | b << 16 | b << 8 | b;
            }
            SDL_UnlockTexture(lines_);
        }
        if (lines_ != nullptr) (void)SDL_SetTextureBlendMode(lines_, SDL_BLENDMODE_MOD);
    }
    (void)SDL_RenderCopy(renderer_, rows, nullptr, &picture);
    if (lines_ != nullptr) (void)SDL_RenderCopy(renderer_, lines_, nullptr, &picture);
    (void)SDL_RenderCopy(renderer_, glow_, nullptr, &picture);
}

// The whole-number enlargement, up to date, in prescale_; false where the
// renderer gives none (the picture is then drawn by nearest neighbour alone).
bool PictureRenderer::prescaled(int across, int down) {
    if (prescale_ == nullptr || prescale_x_ != across || prescale_y_ != down) {
        forget_targets();
        const int access = path_ == Path::render_target ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STREAMING;
        prescale_ = SDL_CreateTexture(renderer_, format_, access, across * screen_width, down * screen_height);
        if (prescale_ == nullptr) return false;
        (void)SDL_SetTextureScaleMode(prescale_, SDL_ScaleModeLinear);
        prescale_x_ = across;
        prescale_y_ = down;
        prescale_current_ = false;
    }
    if (path_ == Path::render_target) {
        if (SDL_SetRenderTarget(renderer_, prescale_) != 0) return false;
        const bool copied = SDL_RenderCopy(renderer_, screen_, nullptr, nullptr) == 0;
        (void)SDL_SetRenderTarget(renderer_, nullptr);
        return copied;
    }
    if (prescale_current_) return true;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(prescale_, nullptr, &pixels, &pitch) != 0) return false;
    const int width = across * screen_width;
    auto* rows = static_cast<std::uint8_t*>(pixels);
    for (int y = 0; y < screen_height; ++y) {
        auto* first = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * down * pitch);
        const std::uint32_t* in = screen_pixels_.data() + static_cast<std::ptrdiff_t>(y) * screen_width;
        for (int x = 0; x < screen_width; ++x) std::fill_n(first + x * across, across, in[x]);
        for (int r = 1; r < down; ++r)
            std::copy_n(first, width, reinterpret_cast<std::uint32_t*>(rows + (static_cast<std::ptrdiff_t>(y) * down + r) * pitch));
    }
    SDL_UnlockTexture(prescale_);
    prescale_current_ = true;
    return true;
}

void PictureRenderer::draw(int output_w, int output_h) {
    const picture_layout::Layout layout = picture_layout::lay_out(output_w, output_h, pixels_);
    const SDL_Rect picture{layout.picture.x, layout.picture.y, layout.picture.w, layout.picture.h};
    if (look_ == Look::crt && picture.w > 0 && picture.h > 0) {
        draw_crt(picture);
        return;
    }
    // The prescale is drawn first: the window is cleared once it is the target again.
    const bool smooth = layout.smooth && picture.w > 0 && prescaled(layout.prescale_x, layout.prescale_y);
    (void)SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    (void)SDL_RenderClear(renderer_);
    if (picture.w <= 0 || picture.h <= 0) return;
    (void)SDL_RenderCopy(renderer_, smooth ? prescale_ : screen_, nullptr, &picture);
}

}  // namespace rosette::window
