// The frames in flight, by the status reports that follow them, on a clock
// the test moves by hand.

#include <gtest/gtest.h>

#include <vector>

#include "host/terminal/session/frame_pacing.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

constexpr std::int64_t ms = 1'000'000;

// A frame's turn: it goes if the pacing lets it go now.
bool offer_frame(FramePacing& p, std::int64_t now) {
    if (!p.may_send(now)) return false;
    p.sent(now);
    return true;
}

// A terminal that answers its attributes and has answered one report.
FramePacing answering() {
    FramePacing p;
    p.start();
    p.sent(0);
    p.answered();
    return p;
}

TEST(FramePacing, NoMoreThanTwoFramesGoUnansweredWithinTheBound) {
    FramePacing p = answering();
    std::int64_t now = 0;
    int sent = 0;
    for (; now < 400 * ms; now += 14 * ms) {  // a terminal that never answers, for 400 ms of frames
        if (offer_frame(p, now)) ++sent;
    }
    EXPECT_EQ(sent, FramePacing::max_in_flight);
    p.answered();
    EXPECT_TRUE(p.may_send(now));
    EXPECT_TRUE(p.answers_out());
    p.answered();
    EXPECT_FALSE(p.answers_out());
}

TEST(FramePacing, ATerminalThatStopsAnsweringIsNoLongerAsked) {
    FramePacing p = answering();
    std::int64_t now = 0;
    int sent = 0;
    // Answers that never come are written off one by one, then no more asked.
    while (p.asking()) {
        if (offer_frame(p, now)) ++sent;
        now += 14 * ms;
        ASSERT_LT(now, 10'000 * ms) << "still asking";
    }
    EXPECT_LE(now, (FramePacing::lost_to_give_up + 1) * FramePacing::answer_bound_ns);
    EXPECT_EQ(sent, FramePacing::max_in_flight + FramePacing::lost_to_give_up);
    EXPECT_TRUE(p.may_send(now));
    // All but the last frame asked; a terminal that stopped reading answers them all once it reads again.
    EXPECT_EQ(p.answers_to_come(), sent - 1);
    p.start();
    EXPECT_FALSE(p.asking());
}

TEST(FramePacing, LateAnswersKeepItAskingAtTheTerminalsPace) {
    FramePacing p = answering();
    // Each answer comes 300 ms after its frame: within the bound, never written off.
    std::int64_t now = 0;
    std::vector<std::int64_t> due;
    int sent = 0;
    for (; now < 3000 * ms; now += 14 * ms) {
        while (!due.empty() && due.front() <= now) {
            p.answered();
            due.erase(due.begin());
        }
        if (offer_frame(p, now)) {
            due.push_back(now + 300 * ms);
            ++sent;
        }
    }
    EXPECT_TRUE(p.asking());
    EXPECT_LE(sent, 2 * 3000 / 300 + 2);
    EXPECT_GE(sent, 3000 / 300);
}

TEST(FramePacing, AnAnswerThatComesAfterAllTheOthersLeavesNoneToCome) {
    FramePacing p = answering();
    std::int64_t now = 0;
    for (int i = 0; i < 2; ++i, now += 14 * ms) ASSERT_TRUE(offer_frame(p, now));
    EXPECT_FALSE(p.may_send(now));
    p.all_answered();  // the attributes, asked after both frames
    EXPECT_FALSE(p.answers_out());
    EXPECT_TRUE(p.may_send(now));
    EXPECT_TRUE(p.asking());
}

TEST(FramePacing, ATerminalThatHasAnsweredNoReportHoldsNoFrameBack) {
    FramePacing p;
    EXPECT_TRUE(p.may_send(0));  // not asking yet
    p.start();
    int sent = 0;
    for (std::int64_t now = 0; now < 3000 * ms; now += 14 * ms) sent += offer_frame(p, now);
    EXPECT_EQ(sent, (3000 + 13) / 14) << "frames held back for reports that never came";
    EXPECT_TRUE(p.asking());
    EXPECT_FALSE(p.answers_out()) << "nothing to wait for at the end";
    EXPECT_TRUE(p.reports_unanswered());
}

TEST(FramePacing, AFirstAnswerLateLetsTheFramesBeforeItDrainFirst) {
    FramePacing p;
    p.start();
    std::int64_t now = 0;
    for (int i = 0; i < 10; ++i, now += 14 * ms) ASSERT_TRUE(offer_frame(p, now));
    // The answers come, in order: until the last two, which are in flight, frames wait.
    p.answered();
    EXPECT_EQ(p.answers_to_come(), 9);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(offer_frame(p, now)) << "a frame went with " << p.answers_to_come() << " reports still to come";
        p.answered();
    }
    EXPECT_TRUE(offer_frame(p, now));
    EXPECT_EQ(p.answers_to_come(), 2);
}

}  // namespace
