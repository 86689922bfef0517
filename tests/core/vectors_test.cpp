// Every row of the reference tables: the state after each of the first 1200
// frames, and after 3250 frames up to 200 000 (every pen restart among them),
// with a hash of the picture on screen.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "harness.h"

using namespace rosette;

namespace {

std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

std::vector<std::map<std::string, std::string>> read_table(const char* path) {
    std::ifstream in(path);
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

using Row = std::map<std::string, std::string>;

// The program's state and the picture once the row's frame is drawn.
void expect_row(const Row& row, const Demo<Machine>& demo, const Machine& m) {
    const auto want = [&](const char* column) { return std::stoll(row.at(column)); };
    ASSERT_EQ(demo.last_angle(), want("angle"));
    ASSERT_EQ(demo.spin().spin_angle, want("spin_angle"));
    ASSERT_EQ(demo.spin().spin_speed, want("spin_speed"));
    ASSERT_EQ(demo.spin().spin_accel, want("spin_accel"));
    ASSERT_EQ(demo.random().state(), want("random_state"));
    const Pen& pen = demo.pen();
    ASSERT_EQ(pen.slot, want("pen_slot"));
    ASSERT_EQ(pen.phase, want("pen_phase"));
    ASSERT_EQ(pen.phase_step, want("pen_phase_step"));
    ASSERT_EQ(pen.radius, want("pen_radius"));
    ASSERT_EQ(pen.radius_speed, want("pen_radius_speed"));
    ASSERT_EQ(pen.radius_accel, want("pen_radius_accel"));

    std::vector<std::uint8_t> rgb(screen_rgb_bytes), grey(screen_width * screen_height);
    m.vga().scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
    std::array<long long, 256> count{};
    for (std::size_t i = 0; i < grey.size(); ++i) {
        grey[i] = rgb[i * 3];
        ++count[grey[i]];
    }
    ASSERT_EQ(count[85], want("grey1_pixels"));
    ASSERT_EQ(count[170], want("grey2_pixels"));
    ASSERT_EQ(count[255], want("grey3_pixels"));
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(grey)));
    ASSERT_EQ(hash, row.at("fnv1a64_grey"));
}

}  // namespace

TEST(ReferenceFrames, EveryRowMatches) {
    const auto rows = read_table(ROSETTE_VECTORS);
    ASSERT_EQ(rows.size(), 1200u) << ROSETTE_VECTORS;

    ScriptedHost host;
    Machine m(host);
    Demo demo(m);
    demo.start_up();
    for (std::size_t n = 0; n < rows.size(); ++n) {
        ASSERT_FALSE(demo.key_waiting());
        demo.frame();
        SCOPED_TRACE(testing::Message() << "frame " << n);
        ASSERT_EQ(std::stoll(rows[n].at("frame")), static_cast<long long>(n));
        expect_row(rows[n], demo, m);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Restarts whose random draws set other bits, the wrap-arounds and long-run
// drift, which the first 1200 frames never reach.
TEST(ReferenceFrames, EveryRowOfTheLongRunMatches) {
    const auto rows = read_table(ROSETTE_VECTORS_LONG);
    ASSERT_EQ(rows.size(), 3250u) << ROSETTE_VECTORS_LONG;

    ScriptedHost host;
    Machine m(host);
    Demo demo(m);
    demo.start_up();
    long long drawn = 0;
    for (const Row& row : rows) {
        const long long frame = std::stoll(row.at("frame"));
        ASSERT_GE(frame, drawn) << "rows in frame order";
        for (; drawn <= frame; ++drawn) demo.frame();
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        expect_row(row, demo, m);
        if (testing::Test::HasFatalFailure()) return;
    }
}
