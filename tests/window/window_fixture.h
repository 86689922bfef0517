#pragma once
// The real rosette under a real X server, checked the way a person looks at
// it: screenshots of its window compared, pixel for pixel, with frames of
// the same program run here on the model in virtual time. What the window
// tests share: those frames, the screenshots read back as them, the checks
// of the picture made from them, and the fixture with an X server a suite's
// cases share.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/picture_layout.h"
#include "machine/screen.h"
#include "x_session.h"

namespace rosette::window {

using Screen = std::array<std::uint8_t, screen_rgb_bytes>;

struct Rect {
    int x, y, w, h;
};

// The 320 x 200 screen read back from a screenshot: each pixel at the centre
// of the cell it covers inside the picture rectangle.
Screen sample(const Image& shot, Rect r);

// How far the tests look for the frame a screenshot shows: 40 s of the
// modelled clock, far more than any wait here lasts.
inline constexpr std::uint64_t frames_looked_at = 2800;

// The model's frames, once: index r is the screen at retrace r. Made before
// any rosette starts, since on a busy machine (and under the sanitizers) they
// take long enough to eat into the bounds of the waits that use them.
const std::vector<std::uint64_t>& model_frames();

// The retrace whose frame the sample shows, among the first `limit`; 0 if none.
std::uint64_t matching_frame(const Screen& sampled, std::uint64_t limit = frames_looked_at);

int lit_pixels(const Screen& s);

using picture_layout::Layout;

Rect rect_of(const Layout& l);

// Window pixels that are not what `layout` gives where it needs no filter: outside
// the picture black; inside, exactly the colour of the screen pixel under it.
int unsharp_pixels(const Image& shot, const Layout& layout, const Screen& screen);

std::string describe(const Rosette& r);

// The picture where the layout puts it in a window of the screenshot's size,
// where the centre of each screen pixel's cell shows that pixel alone: a
// whole-number prescale of 2 or more each way (the linear filter then never
// reaches a neighbour there), or no filter at all.
std::function<std::optional<Rect>(const Image&)> laid_out(PixelChoice pixels);

// A screenshot read back as a frame of the model.
struct Seen {
    Image shot;
    Rect picture{};
    Screen sampled{};
    std::uint64_t frame = 0;  // the retrace whose frame the picture shows; 0 for none
};

Seen look(const std::string& display, unsigned long w, const std::function<std::optional<Rect>(const Image&)>& picture_of);

// Screenshots until one shows a frame of the model, not all black, that `good` accepts, within
// the bound (the test fails if none does); the last one taken.
Seen watch(const std::string& display, unsigned long w, const std::function<bool(const Seen&)>& good,
           const std::string& waited_for,
           const std::function<std::optional<Rect>(const Image&)>& picture_of = laid_out(PixelChoice::sharp));

// The window shows frames: the program is past its start-up and takes keys.
Seen shows_frames(const std::string& display, unsigned long w);

// The window as a person sees it at the default, sharp: nothing lit outside
// the 4:3 rectangle the layout gives, and the figure's lit box the model's,
// scaled into that rectangle, to within the one device pixel an edge blends
// over. Where the centre of each cell shows its pixel alone, the frame shown
// is found among the model's first; otherwise only the bounds are checked.
void check_sharp_picture(const std::string& display, unsigned long w, int min_figure, const std::string& where);

// Two screenshots that show two different frames of the model: the figure moves.
void check_moving(const std::string& display, unsigned long w);

// The picture's three greys and black, and nothing else, where no filter blends.
void check_three_greys(const Seen& seen);

class Window : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    static const std::string& display() { return (*server_)->display(); }
    // A server of its own for each case of a test that ends programs by their keys: when the
    // program ends on a key's press and takes its window, xdotool may give up before the
    // release, and the server then repeats that key into every window opened after it.
    static std::optional<XServer> own_server();

    static std::string missing_;
    static std::string why_;
    static std::unique_ptr<std::optional<XServer>> server_;
};

}  // namespace rosette::window
