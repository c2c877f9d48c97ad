// The DOS console in place: output to standard output and the key read without echo (DOS
// function 08h). On a terminal one key is read in raw mode and the terminal is put back right
// after, and also on an exit or a fatal signal in between; otherwise one byte is read. At the
// end of input the read returns -1 at once, so nothing waits for a keyboard that is not there.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zv::dos {

void console_write(const char* data, std::size_t count);
// Where console output goes: standard output unless a program chooses standard error.
void set_console_stream(std::FILE* stream);
// The text followed by a line end.
void console_write_line(const char* text);

// One key code 0 to 255, or -1 at the end of input.
int read_key();
// The same, waiting at most timeout_ms for the key: KEY_TIMEOUT when none came in time.
constexpr int KEY_TIMEOUT = -2;
int read_key_within(int timeout_ms);

// Test hooks: a key source and a console sink in place of the real ones; null restores them.
using KeySource = int (*)();
using ConsoleSink = void (*)(const char* data, std::size_t count);
void set_key_source(KeySource source);
void set_console_sink(ConsoleSink sink);

}  // namespace zv::dos
