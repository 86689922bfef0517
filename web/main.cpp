// The program on the modelled PC in a web page. The page's script (page.js)
// owns the canvas and the keys; this host hands it each picture, takes the
// keys it queued, and waits for the browser's animation frames at each
// retrace. The wait unwinds the program's stack to the browser (Asyncify),
// so the page never spins.

#include <emscripten.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "driver/demo.h"
#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"
#include "machine/machine.h"
#include "web/dom_keys.h"
#include "web/frame_pacer.h"

namespace rosette::web {

// What page.js offers the program, as Module.page.
// The picture goes to the page as its renderer takes it: for WebGL each
// pixel's value, two to a byte, and the 16 colours, which the GPU looks up, a
// sixth of the bytes of RGB; for a 2D canvas's ImageData four bytes a pixel. The heap
// is handed over whole, so that the page keeps its views of it instead of
// making new ones a picture.
EM_JS(int, page_takes_values, (), { return Module.page.takesValues ? 1 : 0; });
EM_JS(void, page_present, (const std::uint8_t* picture, int bytes, const std::uint8_t* colours, double frames),
      { Module.page.present(HEAPU8, picture, bytes, colours, frames); });
// The wait for the next animation frame, resumed from its callback itself:
// no promise and no microtask between the browser's frame and the program.
EM_JS(double, page_next_animation_frame, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.page.nextAnimationFrame(wakeUp); }); });
EM_JS(int, page_next_key, (char* key, int key_bytes, char* code, int code_bytes), {
    const k = Module.page.nextKey();
    if (!k) return -1;
    stringToUTF8(k.key, key, key_bytes);
    stringToUTF8(k.code, code, code_bytes);
    return (k.ctrl ? 1 : 0) | (k.alt ? 2 : 0);
});
EM_JS(void, page_text_mode, (), { Module.page.textMode(); });
EM_JS(void, page_write, (const char* text, int bytes), { Module.page.write(UTF8ToString(text, bytes)); });

// The picture layout for page.js: field n of the layout of the picture in an
// output of w x h device pixels, by choice (0 sharp, 1 whole, 2 square): x, y,
// w, h, the prescale across and down, and 1 where it is smoothed. The page
// lays itself out by the native hosts' own code, not a copy of it.
extern "C" EMSCRIPTEN_KEEPALIVE int rosette_picture_layout(int w, int h, int choice, int field) {
    constexpr PixelChoice choices[] = {PixelChoice::sharp, PixelChoice::whole, PixelChoice::square};
    const PixelChoice c = choice >= 0 && choice < 3 ? choices[choice] : PixelChoice::sharp;
    const picture_layout::Layout l = picture_layout::lay_out(w, h, c);
    const int fields[] = {l.picture.x, l.picture.y, l.picture.w, l.picture.h, l.prescale_x, l.prescale_y, l.smooth ? 1 : 0};
    return field >= 0 && field < 7 ? fields[field] : 0;
}

// The crt look's light for page.js: the beam at row v of a picture h rows
// tall (0..255), and, for v < 0, the glow's share of 255.
extern "C" EMSCRIPTEN_KEEPALIVE int rosette_crt_light(int v, int h) {
    return v < 0 ? crt_look::glow : crt_look::beam(v, h);
}

namespace {

class PageHost final : public MachineHost {
public:
    void vertical_retrace(const Frame& frame) override {
        if (!pacer_.ready(frame.ticks())) {
            // This retrace belongs to a later animation frame: show the newest
            // picture whose moment has come, and give the browser its turn.
            present();
            do pacer_.animation_frame(page_next_animation_frame());
            while (!pacer_.ready(frame.ticks()));
        }
        // The picture now complete is the newest; it is shown when the next wait
        // begins. Each frame starts on a retrace of its own and is done before
        // the next, so the picture at retrace r holds r - 1 frames.
        // The renderer's own bytes, with no second pass.
        if (values_) {
            scan_out_values(frame);
            const Vga::PixelColours c = frame.pixel_colours();
            for (std::size_t v = 0; v < c.size(); ++v) std::memcpy(&colours_[3 * v], c[v].data(), 3);
        } else {
            frame.scan_out_rgba(picture_);
        }
        picture_frames_ = frame.retraces() - 1;
        pending_ = true;
    }
    void key_check(KeyCheck& machine) override {
        // Keys the 15-keystroke buffer cannot take are dropped, as the BIOS does.
        for (;;) {
            std::array<char, 32> key{}, code{};
            const int modifiers = page_next_key(key.data(), static_cast<int>(key.size()), code.data(),
                                                static_cast<int>(code.size()));
            if (modifiers < 0) return;
            const std::optional<Keystroke> k =
                translate_dom_key({key.data(), code.data(), (modifiers & 1) != 0, (modifiers & 2) != 0});
            if (k) type_keystroke(machine, *k);
        }
    }
    void screen_mode_set(ScreenMode mode) override {
        if (mode == ScreenMode::text) page_text_mode();
    }
    int write_stdout(std::string_view text) override {
        page_write(text.data(), static_cast<int>(text.size()));
        return static_cast<int>(text.size());
    }

private:
    void present() {
        if (!pending_) return;
        // The colours go again only when they changed.
        const bool recoloured = values_ && colours_ != shown_colours_;
        page_present(picture_.data(), static_cast<int>(values_ ? screen_pixels / 2 : screen_rgba_bytes),
                     recoloured ? colours_.data() : nullptr, static_cast<double>(picture_frames_));
        if (recoloured) shown_colours_ = colours_;
        pending_ = false;
    }

    static constexpr std::size_t screen_pixels = std::size_t{screen_width} * screen_height;

    // Each pixel's value into the picture, as the scan-out finds them: value 0
    // everywhere, then the lit pixels of each block. Pixel x is in byte x / 2,
    // the even one in the low four bits.
    void scan_out_values(const Frame& frame) {
        std::memset(picture_.data(), 0, screen_pixels / 2);
        for (std::size_t n = 0; n < PixelBlock::count; ++n) {
            const PixelBlock block = frame.pixel_block(n);
            std::uint8_t* const out = picture_.data() + n * PixelBlock::pixels / 2;
            for (std::uint64_t lit = block.lit(); lit != 0; lit &= lit - 1) {
                const auto bit = static_cast<unsigned>(std::countr_zero(lit));
                const std::size_t x = PixelBlock::pixel(bit);
                out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | block.value(bit) << (x % 2 * 4));
            }
        }
    }

    FramePacer pacer_;
    bool values_ = page_takes_values() != 0;
    std::array<std::uint8_t, screen_rgba_bytes> picture_{};         // two pixels a byte, or RGBA
    std::array<std::uint8_t, 3 * 16> colours_{}, shown_colours_{};  // RGB of each pixel value
    std::uint64_t picture_frames_ = 0;
    bool pending_ = false;
};

}  // namespace

}  // namespace rosette::web

int main() {
    // Hundreds of KiB between them: kept off the stack.
    static rosette::web::PageHost host;
    static rosette::Machine machine(host);
    static rosette::Demo demo(machine);
    return demo.run() & 0xFF;
}
