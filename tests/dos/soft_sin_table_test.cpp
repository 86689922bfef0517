// The table a 386 without a coprocessor computes in integers is the one
// the host's floating point gives, entry for entry.

#include <gtest/gtest.h>

#include "figure/sin_table.h"
#include "host/dos/soft_sin_table.h"

using namespace rosette;
using namespace rosette::dos;

TEST(SoftSinTable, EveryEntryEqualsTheFloatingPointOne) {
    const SinTable want = build_sin_table();
    const SinTable got = soft_sin_table();
    for (std::size_t a = 0; a < want.size(); ++a) EXPECT_EQ(got[a], want[a]) << "entry " << a;
}
