#include "host/window/picture_renderer.h"

#include <algorithm>

namespace rosette::window {

bool PictureRenderer::start(SDL_Renderer* renderer, PixelChoice pixels, std::string& why, Path wanted) {
    destroy();
    renderer_ = renderer;
    pixels_ = pixels;
    path_ = wanted == Path::render_target && SDL_RenderTargetSupported(renderer) == SDL_TRUE
                ? Path::render_target
                : Path::uploaded_prescale;
    // 32-bit pixels are what renderers keep natively: no conversion at each present.
    format_ = SDL_PIXELFORMAT_ARGB8888;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB888) format_ = SDL_PIXELFORMAT_RGB888;
    }
    screen_ = SDL_CreateTexture(renderer, format_, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (screen_ == nullptr) {
        why = std::string("no texture for the screen: ") + SDL_GetError();
        return false;
    }
    (void)SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
    screen_pixels_.assign(static_cast<std::size_t>(screen_width) * screen_height, 0xFF00'0000u);
    return true;
}

void PictureRenderer::destroy() {
    if (prescale_ != nullptr) SDL_DestroyTexture(prescale_);
    if (screen_ != nullptr) SDL_DestroyTexture(screen_);
    prescale_ = nullptr;
    screen_ = nullptr;
    prescale_x_ = prescale_y_ = 0;
}

void PictureRenderer::forget_targets() {
    if (prescale_ != nullptr) SDL_DestroyTexture(prescale_);
    prescale_ = nullptr;
    prescale_x_ = prescale_y_ = 0;
}

void PictureRenderer::upload(std::span<const std::uint8_t, screen_rgb_bytes> rgb) {
    const std::uint8_t* in = rgb.data();
    for (std::uint32_t& texel : screen_pixels_) {
        texel = 0xFF00'0000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        in += 3;
    }
    prescale_current_ = false;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screen_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < screen_height; ++y)
        std::copy_n(screen_pixels_.data() + static_cast<std::ptrdiff_t>(y) * screen_width, screen_width,
                    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch));
    SDL_UnlockTexture(screen_);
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
    const bool smooth = layout.smooth && prescaled(layout.prescale_x, layout.prescale_y);
    (void)SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    (void)SDL_RenderClear(renderer_);
    if (picture.w <= 0 || picture.h <= 0) return;
    (void)SDL_RenderCopy(renderer_, smooth ? prescale_ : screen_, nullptr, &picture);
}

}  // namespace rosette::window
