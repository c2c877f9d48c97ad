// Programs started the way a user starts them, without a shell: an argument vector, a working
// directory, changes to the environment, standard input from bytes, a file or /dev/null (or
// a pseudo-terminal), and standard output and error captured apart. A program that outlives
// its time-out is killed and the test fails. Process keeps a program running in the
// background (for signals, keys sent later, or a look at its output while it runs); run()
// starts one and waits for its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

class Pty;

struct RunOptions {
    // The working directory; empty: the test's own.
    std::filesystem::path cwd;
    // Variables set (name, value) and removed (name) in the child's copy of the environment.
    std::vector<std::pair<std::string, std::string>> set_env;
    std::vector<std::string> unset_env;
    // Standard input: these bytes through a pipe, else this file, else /dev/null.
    std::optional<std::string> input;
    std::filesystem::path input_file;
    // With `input`, the pipe stays open after the bytes for Process::send_input.
    bool keep_input_open = false;
    // Standard error into the same capture as standard output, in the order written.
    bool merge_stderr = false;
    // Standard input, output and error on this terminal's slave, which becomes the
    // controlling terminal of a session of the child's own; nothing is captured then.
    const Pty* terminal = nullptr;
    // Descriptors of the test handed to the child under another number (child, test).
    std::vector<std::pair<int, int>> pass_fds;
    // Runs in the child just before the program starts (for setuid and the like).
    std::function<void()> in_child;
    // How long wait() waits before the program is killed and the test fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
};

struct RunResult {
    int exit_code = -1;  // the exit status, or 128 + the signal that ended the program
    int signal = 0;      // the signal that ended it, 0 when it exited
    bool timed_out = false;
    std::string out;  // standard output (and error, with merge_stderr)
    std::string err;  // standard error
};

class Process {
  public:
    // Starts args[0] (a path, or a name looked up on the child's PATH) with the rest as its
    // arguments; a program that cannot be started ends with exit code 127.
    explicit Process(const std::vector<std::string>& args, RunOptions options = {});
    ~Process();  // kills the program if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Writes more bytes to standard input (kept open by keep_input_open).
    void send_input(const std::string& bytes);
    // Closes standard input: a read now sees its end.
    void close_input();
    // Collects what is there to read within `wait`; whether the program has ended.
    bool poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Output collected so far.
    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }
    // Until `done` holds (asked after each collection) or the program ends or `within`
    // passes; whether `done` held.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds within);
    // Until standard output (or error) shows `text`.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds within);
    // The result once the program has ended within `within`, else nothing (it keeps running).
    // `meanwhile` is called while it waits (to read a terminal it writes to, for instance).
    std::optional<RunResult> end_within(std::chrono::milliseconds within,
                                        const std::function<void()>& meanwhile = {});
    // Waits for the end for the options' time-out; past it the program is killed and the
    // test fails.
    RunResult wait();

  private:
    bool reap(bool block);
    void drain();

    RunOptions options_;
    std::string command_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_input_;
    bool ended_ = false;
    RunResult result_;
};

// Runs the program to its end. See Process.
RunResult run(const std::vector<std::string>& args, RunOptions options = {});

// Runs a shell command line, for pipelines of external tools (a converter into a picture
// reader, say); its exit code. Programs of the suite are started with run, without a shell.
int run_shell(const std::string& command, RunOptions options = {});

// The path of a program built into the staged program directory (kartos, preparo, novaform).
std::string staged_program(const std::string& name);

}  // namespace zv::test
