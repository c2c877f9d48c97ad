// Fixed-slot registry of cleanup work. A slot is claimed with a compare-exchange on its state
// (FREE -> FILLING), filled, then published (READY); run_exit_cleanup takes READY slots with an
// exchange so a file is removed at most once even if cleanup runs from a handler and from
// normal code.
#include "platform/dos/exit_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zv::dos {

namespace {

enum SlotState : int { FREE = 0, FILLING = 1, READY = 2 };

struct FileSlot {
    std::atomic<int> state{FREE};
    char path[CLEANUP_PATH_BYTES];
};

struct TerminalSlot {
    std::atomic<int> state{FREE};
    int fd;
    struct termios mode;
};

FileSlot file_slots[CLEANUP_FILE_SLOTS];
TerminalSlot terminal_slots[CLEANUP_TERMINAL_SLOTS];

template <typename Slot, int count>
int claim(Slot (&slots)[count]) {
    for (int i = 0; i < count; ++i) {
        int expected = FREE;
        if (slots[i].state.compare_exchange_strong(expected, FILLING)) return i;
    }
    return -1;
}

}  // namespace

int add_cleanup_file(const char* path) {
    std::size_t length = std::strlen(path);
    if (length >= CLEANUP_PATH_BYTES) return -1;
    int slot = claim(file_slots);
    if (slot < 0) return -1;
    std::memcpy(file_slots[slot].path, path, length + 1);
    file_slots[slot].state.store(READY);
    return slot;
}

void drop_cleanup_file(int slot) {
    if (slot < 0 || slot >= CLEANUP_FILE_SLOTS) return;
    int expected = READY;
    file_slots[slot].state.compare_exchange_strong(expected, FREE);
}

int add_terminal_restore(int fd, const struct termios& mode) {
    int slot = claim(terminal_slots);
    if (slot < 0) return -1;
    terminal_slots[slot].fd = fd;
    terminal_slots[slot].mode = mode;
    terminal_slots[slot].state.store(READY);
    return slot;
}

void drop_terminal_restore(int slot) {
    if (slot < 0 || slot >= CLEANUP_TERMINAL_SLOTS) return;
    int expected = READY;
    terminal_slots[slot].state.compare_exchange_strong(expected, FREE);
}

void run_exit_cleanup() {
    for (FileSlot& slot : file_slots) {
        int expected = READY;
        if (slot.state.compare_exchange_strong(expected, FILLING)) {
            ::unlink(slot.path);
            slot.state.store(FREE);
        }
    }
    for (TerminalSlot& slot : terminal_slots) {
        int expected = READY;
        if (slot.state.compare_exchange_strong(expected, FILLING)) {
            ::tcsetattr(slot.fd, TCSANOW, &slot.mode);
            slot.state.store(FREE);
        }
    }
}

}  // namespace zv::dos
