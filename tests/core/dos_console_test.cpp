#include "machine/dos_console.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/common/keystroke.h"
#include "machine/machine.h"

using namespace rosette;

TEST(DosConsole, ExtendedKeyIsZeroThenScanCode) {
    DosConsole dos;
    EXPECT_FALSE(dos.key_waiting());
    // After the first read returns 0 the key is only half consumed, and key_waiting() must stay
    // true until the scan code is read as well.
    ASSERT_TRUE(dos.type_extended_key(0x48));  // cursor up
    ASSERT_TRUE(dos.type_key('a', 0x1E));
    EXPECT_EQ(dos.read_key(), 0);
    EXPECT_TRUE(dos.key_waiting()) << "the scan code is still waiting";
    EXPECT_EQ(dos.read_key(), 0x48);
    EXPECT_EQ(dos.read_key(), 'a');
    EXPECT_FALSE(dos.key_waiting());
}

// Every host types through type_keystroke, so this is the one rule for all of
// them: the 15-key buffer takes keys in order until full and drops the rest.
TEST(DosConsole, AFullBufferDropsTheKeyForEveryHost) {
    struct Case {
        const char* what;
        std::vector<Keystroke> typed;
        std::vector<std::uint8_t> read;  // what DOS hands out, in order
    };
    const Keystroke a{'a', 0x1E}, b{'b', 0x30}, up = extended_key(0x48);
    // Both helpers return new vectors, so they nest: then(then(times(15, b), a), up) is fifteen b,
    // one a and one cursor up, 17 keys in all.
    const auto times = [](std::size_t n, Keystroke k) { return std::vector<Keystroke>(n, k); };
    const auto then = [](std::vector<Keystroke> v, Keystroke k) { v.push_back(k); return v; };
    for (const Case& c : std::to_array<Case>({
             {"fourteen and one more", then(times(14, a), b),
              {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b'}},
             {"fifteen, then one dropped", then(times(15, a), b),
              {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}},
             {"fifteen, then a key and an extended key dropped", then(then(times(15, b), a), up),
              {'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b'}},
             {"an extended key takes one place, read as two", then(times(14, a), up),
              {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0, 0x48}},
             {"sixteen extended keys", times(16, up),
              {0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0, 0x48, 0,
               0x48, 0, 0x48, 0, 0x48, 0, 0x48}},
         })) {
        SCOPED_TRACE(c.what);
        MachineHost host;
        // A new machine for each case starts with an empty buffer. Of sixteen extended keys
        // fifteen fit, and they come out as 30 bytes.
        Machine machine(host);
        for (const Keystroke& k : c.typed) type_keystroke(machine, k);
        DosConsole& dos = machine.dos();
        std::vector<std::uint8_t> read;
        while (dos.key_waiting()) read.push_back(dos.read_key());
        EXPECT_EQ(read, c.read);
    }
}

TEST(DosConsole, FullAndEmptyAtEveryHeadPosition) {
    // The ring's head at each of its 15 places: it takes 15 keys across its
    // wrap, drops the 16th, hands them out in order, and has room again.
    for (std::size_t head = 0; head < 15; ++head) {
        SCOPED_TRACE(testing::Message() << "head at " << head);
        DosConsole dos;
        for (std::size_t i = 0; i < head; ++i) {
            ASSERT_TRUE(dos.type_key('.', 0x34));
            ASSERT_EQ(dos.read_key(), '.');
        }
        ASSERT_FALSE(dos.key_waiting());
        for (std::uint8_t i = 0; i < 15; ++i) {
            // An extended key at the wrap itself: one place, read as two.
            const bool extended = head + i == 14;
            EXPECT_TRUE(extended ? dos.type_extended_key(0x4D) : dos.type_key(static_cast<std::uint8_t>('a' + i), 0))
                << int{i};
        }
        EXPECT_FALSE(dos.type_key('z', 0x2C)) << "a full buffer drops the key";
        std::vector<std::uint8_t> want;
        for (std::uint8_t i = 0; i < 15; ++i) {
            if (head + i == 14) want.insert(want.end(), {0, 0x4D});
            else want.push_back(static_cast<std::uint8_t>('a' + i));
        }
        std::vector<std::uint8_t> read;
        while (dos.key_waiting()) read.push_back(dos.read_key());
        EXPECT_EQ(read, want);
        EXPECT_TRUE(dos.type_key('z', 0x2C)) << "room again";
        EXPECT_EQ(dos.read_key(), 'z');
        EXPECT_FALSE(dos.key_waiting());
    }
}
