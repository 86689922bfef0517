// What the compiler calls out to, since no library reaches real mode. The
// build fails on any other undefined symbol. Written with string
// instructions so that the compiler cannot turn them back into calls to
// themselves; ES equals DS throughout.

#include <cstddef>
#include <cstdint>

extern "C" {

void* memset(void* to, int byte, std::size_t n) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(byte) : "memory");
    return to;
}

void* memcpy(void* to, const void* from, std::size_t n) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

// std::popcount at -march=i386, which has no POPCNT.
int __popcountsi2(unsigned x) {
    int n = 0;
    asm("1:\n\t"
        "shrl $1, %1\n\t"
        "adcl $0, %0\n\t"
        "testl %1, %1\n\t"
        "jnz 1b"
        : "+r"(n), "+r"(x)
        :
        : "cc");
    return n;
}

// std::sin for the table, only ever reached with a coprocessor present.
double sin(double x) {
    asm("fsin" : "+t"(x));
    return x;
}
}
