// The program exit of KARTOS turned into an exception for in-process tests: while an ExitHook
// lives, end_program throws ProgramExit with the exit code in place of ending the process,
// so a test sees the code and the message of an error and goes on. Header only, as it needs
// the driver and only tests that link the driver use it.
#pragma once

#include "driver/errors.h"

namespace zv::test {

struct ProgramExit {
    int code;
};

[[noreturn]] inline void throw_program_exit(int code) {
    throw ProgramExit{code};
}

class ExitHook {
  public:
    ExitHook() { driver::set_exit_hook(throw_program_exit); }
    ~ExitHook() { driver::set_exit_hook(nullptr); }
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;
};

// Runs fn and returns the exit code it ended the program with, or -1 when it returned.
template <typename Fn>
int exit_code_of(Fn&& fn) {
    try {
        fn();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

}  // namespace zv::test
