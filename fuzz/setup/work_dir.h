// A private current directory for a fuzz target, made once per process and removed at its
// end, and the writing of one input into a file there.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The directory goes at exit unless a crash input was saved into it.
inline char work_dir[] = "/tmp/zvfuzzXXXXXX";

inline void leave_work_dir() {
    std::remove("ZV.CFG");
    std::remove("FUZZ.DEV");
    rmdir(work_dir);
}

inline void enter_work_dir() {
    static bool entered = false;
    if (entered) return;
    if (!mkdtemp(work_dir) || chdir(work_dir) != 0) __builtin_trap();
    std::atexit(leave_work_dir);
    entered = true;
}

inline void put_file(const char* name, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

#define FUZZ_CHECK(condition)               \
    do {                                    \
        if (!(condition)) __builtin_trap(); \
    } while (0)
