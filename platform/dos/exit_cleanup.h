// Work that must be undone however a program ends, even when a signal ends it: files to remove
// (scratch files, temporaries) and terminal modes to put back (a serial line left raw). The
// entries live in fixed slots that a signal handler can walk without allocating or locking.
#pragma once

#include <termios.h>

#include <cstddef>

namespace zv::dos {

constexpr int CLEANUP_FILE_SLOTS = 64;
constexpr std::size_t CLEANUP_PATH_BYTES = 256;
constexpr int CLEANUP_TERMINAL_SLOTS = 4;

// Registers a file to remove at an abnormal end. Returns its slot, or -1 when every slot is
// taken or the path does not fit (the caller then has no signal-time cleanup for it).
int add_cleanup_file(const char* path);
// Forgets a slot: the file has been removed, or is to be kept. -1 is ignored.
void drop_cleanup_file(int slot);

// Registers the mode to put back on terminal `fd`. Returns its slot, or -1 when full.
int add_terminal_restore(int fd, const struct termios& mode);
// Forgets a slot (the mode has been put back by its owner). -1 is ignored.
void drop_terminal_restore(int slot);

// Removes every registered file and puts every registered terminal mode back, then forgets
// them. Async-signal-safe: only unlink() and tcsetattr() are called.
void run_exit_cleanup();

}  // namespace zv::dos
