// Prints what the program writes to standard output at its end, for the
// page's test to compare with what the page shows.

#include <cstdio>

#include "driver/demo.h"

using namespace rosette;

int main() {
    return std::fwrite(sign_off.data(), 1, sign_off.size(), stdout) == sign_off.size() ? 0 : 1;
}
