// Programs started without a shell, their output captured. See run.h.
#include "tests/support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/pty.h"

// Forks and executes a program with its streams on pipes or a terminal, then gathers its output
// and exit status by polling. The constructor prepares everything, forks and keeps the test's pipe
// ends. From then on poll() moves the data: it feeds pending_input_, drains the outputs into
// result_ and reaps the child. wait_until() loops over poll(), and the other waiting methods build
// on it. Once ended_ is set the child has been collected or never started, so pid_ must not be
// signalled or waited for any more.
extern char** environ;

namespace zv::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The test's environment with the options' changes.
std::vector<std::string> child_environment(const RunOptions& o) {
    std::vector<std::string> env;
    auto named = [](const std::string& entry, const std::string& name) {
        // The '=' has to follow the name directly: for "PATH", "PATH=/bin" matches and "PATHEXT=x"
        // does not.
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const auto& name : o.unset_env) changed = changed || named(entry, name);
        // Variables about to be set are dropped here too, else the child would hold the old entry
        // as well and might find it first. A name both unset and set ends up set.
        for (const auto& [name, value] : o.set_env) changed = changed || named(entry, name);
        if (!changed) env.push_back(entry);
    }
    for (const auto& [name, value] : o.set_env) env.push_back(name + "=" + value);
    return env;
}

// The program a name stands for on the PATH of the child's environment (as a shell would find
// it); the name itself when it holds a slash or is not found.
std::string find_program(const std::string& name, const std::vector<std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& entry : env) {
        // The last PATH entry wins. "PATH=" with nothing after it replaces the default by one
        // empty element, which means the current directory.
        if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        // At the last element `end` is npos, and the huge count is cut to the rest of the string.
        // "/a::/b" gives "/a", "" and "/b".
        std::string dir = path.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return name;
        start = end + 1;
    }
}

// The result points into `strings`, which must stay alive and unchanged until execve; the closing
// null is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Appends what the descriptor has to `to`; closes it and sets it to -1 at its end.
void read_some(int& fd, std::string& to) {
    char buffer[65536];
    for (;;) {
        // The descriptor must be non-blocking: the loop goes on until EAGAIN or the end, so a
        // blocking one would hang here while the program stays silent.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            to.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        ::close(fd);  // the end, or an error that ends the reading as well
        fd = -1;
        return;
    }
}

}  // namespace

Process::Process(const std::vector<std::string>& args, RunOptions options)
    : options_(std::move(options)) {
    for (const auto& a : args) command_ += (command_.empty() ? "" : " ") + a;
    // With ended_ set and pid_ still -1, later calls return at once and signal nothing.
    if (args.empty()) {
        ADD_FAILURE() << "no program to run";
        ended_ = true;
        return;
    }
    // Everything the child needs is made before the fork: a test may have threads running.
    std::vector<std::string> arg_strings = args, env_strings = child_environment(options_);
    // execve does no PATH search, so it is done here, on the child's environment: a PATH in
    // set_env decides which program runs.
    const std::string program = find_program(args[0], env_strings);
    std::vector<char*> argv = pointers(arg_strings), envp = pointers(env_strings);
    const std::string cwd = options_.cwd.string();
    const std::string input_file =
        options_.input_file.empty() ? "/dev/null" : options_.input_file.string();
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool capture = options_.terminal == nullptr;
    if (options_.input && capture && pipe2(in, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 0, 1
    // and 2 do not carry the flag and survive.
    if (capture && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe";
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (options_.terminal) {
            const int slave = options_.terminal->slave();
            // Only a session leader can take a controlling terminal, so setsid has to come before
            // TIOCSCTTY.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
        } else {
            // Opened before the chdir below, so a relative input_file counts from the test's
            // directory, not from options_.cwd.
            const int input = options_.input ? in[0] : open(input_file.c_str(), O_RDONLY);
            if (input < 0) _exit(127);
            dup2(input, 0);
            dup2(out[1], 1);
            // When merged, both streams share one pipe, which keeps their order; the other pipe
            // then loses its last writer and simply reads as ended.
            dup2(options_.merge_stderr ? out[1] : err[1], 2);
        }
        for (const auto& [child_fd, test_fd] : options_.pass_fds) {
            if (child_fd == test_fd) {
                // dup2 onto the same number does nothing and would leave close-on-exec set, so the
                // flag is cleared by hand.
                fcntl(child_fd, F_SETFD, 0);
            } else {
                dup2(test_fd, child_fd);
            }
        }
        // The program starts with the signal handling a shell would give it.
        signal(SIGPIPE, SIG_DFL);
        // The mask of blocked signals survives execve; one held by the test's thread would keep
        // signals from the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (options_.in_child) options_.in_child();
        execve(program.c_str(), argv.data(), envp.data());
        // _exit rather than exit: the child must not run the test's exit handlers or flush its
        // copied output buffers.
        _exit(127);
    }
    // While the test held these ends, reading would never see the end of the output, and writing
    // to a program that is gone would not fail.
    for (int fd : {in[0], out[1], err[1]}) {
        if (fd >= 0) ::close(fd);
    }
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed for " << command_;
        ended_ = true;
        close_input();
        return;
    }
    if (options_.input) pending_input_ = *options_.input;
    // An `input` of "" thus gives the program an immediate end of input.
    if (in_ >= 0 && pending_input_.empty() && !options_.keep_input_open) close_input();
}

Process::~Process() {
    close_input();
    for (int* fd : {&out_, &err_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // Once reaped, the number may belong to another process, hence the test of ended_. The waitpid
    // leaves no zombie behind.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Writes only what the pipe takes now; the rest stays in pending_input_ for later polls. Without
// keep_input_open the pipe closes as soon as nothing is pending, and a call after that fails the
// test.
void Process::send_input(const std::string& bytes) {
    if (in_ < 0) {
        ADD_FAILURE() << "standard input of " << command_ << " is closed";
        return;
    }
    pending_input_ += bytes;
    poll();
}

// Drops bytes not yet written; a second call changes nothing.
void Process::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    pending_input_.clear();
}

bool Process::poll(milliseconds wait) {
    pollfd fds[3];
    nfds_t count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    // Asked for only with bytes to write: a pipe with room is always writable and would end each
    // wait at once. With no descriptor listed, ::poll just sleeps for `wait`.
    if (in_ >= 0 && !pending_input_.empty()) fds[count++] = {in_, POLLOUT, 0};
    if (!ended_ && ::poll(fds, count, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
        ADD_FAILURE() << "poll: " << std::strerror(errno);
    }
    drain();
    if (in_ >= 0 && !pending_input_.empty()) {
        // A program that has closed its input makes the write fail with EPIPE; the SIGPIPE
        // that comes with it is held back and taken, so the test goes on.
        sigset_t pipe_signal, previous;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
        const ssize_t n = ::write(in_, pending_input_.data(), pending_input_.size());
        if (n > 0) {
            pending_input_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The zero time-out matters for errors other than EPIPE, where no signal is pending
            // and the call must not block.
            const timespec now{0, 0};
            sigtimedwait(&pipe_signal, nullptr, &now);
            close_input();
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (in_ >= 0 && pending_input_.empty() && !options_.keep_input_open) close_input();
    // The program may have written between the first drain and its end, so the pipes are read once
    // more after it is reaped.
    if (!ended_ && reap(false)) drain();
    return ended_;
}

void Process::drain() {
    if (out_ >= 0) read_some(out_, result_.out);
    if (err_ >= 0) read_some(err_, result_.err);
}

bool Process::reap(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // 0 means the child still runs; ended_ stays false and a later call asks again.
    if (r != pid_) return false;
    ended_ = true;
    if (WIFSIGNALED(status)) {
        result_.signal = WTERMSIG(status);
        // The shell's convention: a program killed by SIGKILL (9) gets exit code 137.
        result_.exit_code = 128 + result_.signal;
    } else {
        result_.exit_code = WEXITSTATUS(status);
    }
    return true;
}

bool Process::wait_until(const std::function<bool()>& done, milliseconds within) {
    const auto end = Clock::now() + within;
    for (;;) {
        if (done()) return true;
        // Tested after done(), so a condition met by the last output counts even when the program
        // has ended.
        if (ended_) return false;
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            poll();  // one look at the program even when no time was given
            return done();
        }
        // Without a pipe to wake the poll, the end of the program is looked for often.
        const milliseconds slice(out_ >= 0 || err_ >= 0 ? 20 : 2);
        // With 7 ms left and a pipe open this waits 7 ms, not 20. The short slices also let `done`
        // notice things that do not come through the pipes.
        poll(std::min(left, slice));
    }
}

// Searches everything collected so far, so text that arrived earlier or in two pieces is found;
// text split between the two streams is not.
bool Process::wait_for_output(const std::string& text, milliseconds within) {
    return wait_until(
        [&] {
            return result_.out.find(text) != std::string::npos ||
                   result_.err.find(text) != std::string::npos;
        },
        within);
}

std::optional<RunResult> Process::end_within(milliseconds within,
                                             const std::function<void()>& meanwhile) {
    wait_until(
        [&] {
            // Called from the condition, so it runs before the first poll and again after each
            // one.
            if (meanwhile) meanwhile();
            return ended_;
        },
        within);
    // The end is judged by the reaped child, not by the pipes closing: a background process that
    // still holds them does not delay the result.
    if (!ended_) return std::nullopt;
    drain();
    return result_;
}

RunResult Process::wait() {
    if (auto result = end_within(options_.timeout)) return *result;
    kill(pid_, SIGKILL);
    // Blocks until the killed child is collected, so that its status is in result_ before it is
    // returned.
    reap(true);
    drain();
    result_.timed_out = true;
    ADD_FAILURE() << command_ << " did not end within " << options_.timeout.count()
                  << " ms and was killed; its output:\n"
                  << result_.out << result_.err;
    return result_;
}

RunResult run(const std::vector<std::string>& args, RunOptions options) {
    Process p(args, std::move(options));
    return p.wait();
}

int run_shell(const std::string& command, RunOptions options) {
    // For a pipeline, sh reports the status of its last command.
    return run({"/bin/sh", "-c", command}, std::move(options)).exit_code;
}

// Only joins the path; a program that is not there shows up as exit code 127 when it is run.
std::string staged_program(const std::string& name) {
    return std::string(ZV_STAGE_DIR) + "/" + name;
}

}  // namespace zv::test
