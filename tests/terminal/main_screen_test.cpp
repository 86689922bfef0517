// Where the picture goes on a screen without an alternate screen.

#include <gtest/gtest.h>

#include "host/terminal/encoders/main_screen.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

TEST(MainScreen, ThePictureGoesBelowTheShellsTextWhichScrollsOnlyAsFarAsNeeded) {
    struct Case {
        int rows;
        std::optional<CursorPosition> cursor;
        int scroll, top;
        CursorPosition resume;
    };
    const Case cases[] = {
        {24, CursorPosition{1, 0}, 0, 1, {1, 0}},     // a fresh screen: nearly all of it
        {24, CursorPosition{12, 0}, 0, 12, {12, 0}},  // half free: no scrolling
        {24, CursorPosition{13, 0}, 1, 12, {12, 0}},
        {24, CursorPosition{23, 0}, 11, 12, {12, 0}},  // at the bottom: half the screen scrolls away
        {24, CursorPosition{23, 5}, 12, 12, {11, 5}},  // a line begun keeps its row
        {24, std::nullopt, 11, 12, {12, 0}},           // not known: taken to be at the bottom
        {10, CursorPosition{9, 0}, 7, 2, {2, 0}},      // at least 8 rows for the picture
        {5, CursorPosition{4, 0}, 4, 0, {0, 0}},       // a tiny screen: all of it
        {24, CursorPosition{40, 0}, 11, 12, {12, 0}},  // a report beyond the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, cursor " << (c.cursor ? c.cursor->row : -1) << ","
                                        << (c.cursor ? c.cursor->col : -1));
        const MainScreenPlace p = place_on_main_screen(c.rows, c.cursor);
        EXPECT_EQ(p.scroll, c.scroll);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.rows, c.rows - c.top);
        EXPECT_EQ(p.resume.row, c.resume.row);
        EXPECT_EQ(p.resume.col, c.resume.col);
    }
}

TEST(MainScreen, AResizeKeepsThePictureBelowTheTextAndNeverOverIt) {
    const MainScreenPlace p = place_on_main_screen(40, CursorPosition{10, 0});
    EXPECT_EQ(place_after_resize(p, 60).top, 10);
    EXPECT_EQ(place_after_resize(p, 60).rows, 50);
    // Smaller: the text scrolls up to leave the picture its share.
    const MainScreenPlace smaller = place_after_resize(p, 16);
    EXPECT_EQ(smaller.top, 8);
    EXPECT_EQ(smaller.rows, 8);
    EXPECT_EQ(smaller.scroll, 2);
    EXPECT_EQ(smaller.resume.row, 8);
    EXPECT_EQ(place_after_resize(p, 0).rows, 0);
    // A full screen of 30 rows grown to 40, the terminal bringing 10 lines back from its
    // scrollback at the top: the text moved down with the picture's top, and stays above it.
    const MainScreenPlace full = place_on_main_screen(30, CursorPosition{29, 0});
    ASSERT_EQ(full.top, 15);
    const MainScreenPlace grown = place_after_resize(full, 40, full.top + 10);
    EXPECT_EQ(grown.resume.row, full.resume.row + 10 - grown.scroll);
    EXPECT_EQ(grown.top, grown.resume.row);
    EXPECT_EQ(grown.rows, 20);
    EXPECT_EQ(grown.scroll, 5);
}

}  // namespace
