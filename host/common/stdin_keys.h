#pragma once
// Keys from standard input: a terminal is put in raw mode (no echo, no line
// buffering) for as long as the object lives; a pipe or file is read as it
// comes. Every byte read becomes one keystroke in the DOS buffer.

#include <termios.h>

#include "machine/dos_console.h"

class StdinKeys {
public:
    StdinKeys();
    ~StdinKeys();
    StdinKeys(const StdinKeys&) = delete;
    StdinKeys& operator=(const StdinKeys&) = delete;

    void poll(DosConsole& dos);  // never blocks
    void restore();              // idempotent: gives the terminal its modes back

private:
    bool at_end_ = false;
    bool raw_ = false;
    termios saved_{};
};
