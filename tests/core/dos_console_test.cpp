#include "machine/dos_console.h"

#include <gtest/gtest.h>

TEST(DosConsole, ExtendedKeyIsZeroThenScanCode) {
    DosConsole dos;
    EXPECT_FALSE(dos.key_waiting());
    ASSERT_TRUE(dos.type_extended_key(0x48));  // cursor up
    ASSERT_TRUE(dos.type_key('a', 0x1E));
    EXPECT_EQ(dos.read_key(), 0);
    EXPECT_TRUE(dos.key_waiting()) << "the scan code is still waiting";
    EXPECT_EQ(dos.read_key(), 0x48);
    EXPECT_EQ(dos.read_key(), 'a');
    EXPECT_FALSE(dos.key_waiting());
}

TEST(DosConsole, BufferHoldsFifteenKeystrokes) {
    DosConsole dos;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(dos.type_key(static_cast<std::uint8_t>('a' + i), 0));
    EXPECT_FALSE(dos.type_key('z', 0)) << "a full buffer drops the key";
    for (int i = 0; i < 15; ++i) EXPECT_EQ(dos.read_key(), 'a' + i);
    EXPECT_TRUE(dos.type_key('z', 0)) << "room again, across the ring's wrap";
    EXPECT_EQ(dos.read_key(), 'z');
}
