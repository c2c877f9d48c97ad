// The device output channel. See output_channel.h.
//
// Character devices are opened non-blocking, so that a line without carrier does not hang the
// open and a printer reports paper out at once instead of the driver's endless retry; a byte
// the device does not take is waited for with poll() up to the map's TIMEOUT, after which the
// write counts as "Drive not ready", as a DOS printer or serial timeout did.
#include "driver/backends/output_channel.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "driver/backends/device_map.h"
#include "driver/backends/output_target.h"
#include "driver/device_error.h"
#include "driver/errors.h"
#include "driver/messages.h"
#include "platform/dos/console.h"
#include "platform/dos/exit_cleanup.h"

extern char** environ;

namespace zv::driver {

OutputStream* output_stream = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

// The bound of the module call under way, if any. The call's time runs from its first write
// to the device: until then the call only runs module code, which the instruction budget
// bounds, and most calls (a pixel, a point into the plain file's buffer) never write at all,
// so they never read the clock. After a device write the clock is looked at again before the
// call goes on; a call whose strings all stay in the buffer looks every STRINGS_PER_LOOK
// strings (its clock starting at the first look).
//
// A string's own check is made against counts that run down: `room`, the bytes the call may
// still send (no limit while no call is under way), and `look_in`, the strings until the next
// look; only a string that reaches one of them, or follows a device write, takes the way with
// the clock.
constexpr std::uint32_t STRINGS_PER_LOOK = 256;
constexpr std::size_t NO_LIMIT = ~std::size_t{0};

struct OutputBound {
    bool active = false;
    bool timed = false;  // the deadline runs
    bool wrote = false;  // a device write since the last look at the clock
    std::uint32_t look_in = STRINGS_PER_LOOK;
    std::size_t room = NO_LIMIT;
    Clock::time_point deadline{};
    OutputLimitHandler handler = nullptr;
};

OutputBound bound;

void start_call_clock(Clock::time_point now) {
    bound.deadline = now + module_call_time();
    bound.timed = true;
}

// A look at the clock: true when the call under way is past its time.
bool call_over_time() {
    if (!bound.active) return false;
    const Clock::time_point now = Clock::now();
    bound.wrote = false;
    if (!bound.timed) {
        start_call_clock(now);
        return false;
    }
    return now >= bound.deadline;
}

// Called before every write to the device: the call's clock runs from its first one.
void note_device_write() {
    if (!bound.active) return;
    if (!bound.timed) start_call_clock(Clock::now());
    bound.wrote = true;
}

// Ends the call through its handler, which ends the run.
void exceed(OutputLimit which) {
    bound.active = false;
    bound.room = NO_LIMIT;
    if (bound.handler) bound.handler(which);
}

// The opened output not yet closed: a fixed buffer and a published state, so that the handler
// of an ending signal can read it.
enum UnfinishedState : int { NO_OUTPUT = 0, DEVICE_OUTPUT = 1, FILE_OUTPUT = 2 };
char unfinished_name[128];
std::atomic<int> unfinished_state{NO_OUTPUT};
const OutputStream* unfinished_stream = nullptr;

void note_unfinished(const OutputStream* s, const char* name, bool plain_file) {
    unfinished_state.store(NO_OUTPUT);
    std::size_t n = std::strlen(name);
    if (n >= sizeof unfinished_name) n = sizeof unfinished_name - 1;
    std::memcpy(unfinished_name, name, n);
    unfinished_name[n] = '\0';
    unfinished_stream = s;
    unfinished_state.store(plain_file ? FILE_OUTPUT : DEVICE_OUTPUT);
}

// The path of `name` that stays right whatever the current directory becomes.
std::string absolute_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

// DOS critical-error codes used here.
constexpr std::uint8_t CE_WRITE_PROTECT = 0;
constexpr std::uint8_t CE_NOT_READY = 2;
constexpr std::uint8_t CE_OUT_OF_PAPER = 9;
constexpr std::uint8_t CE_WRITE_FAULT = 10;
constexpr std::uint8_t CE_GENERAL_FAILURE = 12;

void set_device_name(OutputStream& s, const char* name) {
    std::memset(s.device_name, ' ', 8);
    s.device_name[8] = '\0';
    for (int i = 0; i < 8 && name[i]; ++i) s.device_name[i] = name[i];
}

// Writes all of data or fails; false leaves errno set and `written` says how much of data
// went out before the failure. Character devices wait up to the timeout for the device to
// take bytes (ETIMEDOUT when it does not).
bool write_all(OutputStream& s, const std::uint8_t* data, std::size_t n, std::size_t& written) {
    written = 0;
    // The timeout runs from the first refused byte and starts again whenever bytes go out.
    // Some drivers (the parallel port's) answer poll() at once while still refusing, so a
    // refusal after a "ready" waits a little instead of spinning.
    Clock::time_point deadline{};
    bool waiting = false;
    note_device_write();
    while (n > 0) {
        ssize_t done = ::write(s.fd, data, n);
        if (done > 0) {
            data += done;
            n -= static_cast<std::size_t>(done);
            written += static_cast<std::size_t>(done);
            waiting = false;
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Clock::time_point now = Clock::now();
            if (!waiting) {
                deadline = now + std::chrono::seconds(s.timeout_seconds);
                waiting = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                now = Clock::now();
            }
            if (now >= deadline) {
                errno = ETIMEDOUT;
                return false;
            }
            // A module call's bound also ends the wait (put_counted then ends the call).
            Clock::time_point until = deadline;
            if (bound.active && bound.deadline < until) until = bound.deadline;
            if (now >= until) {
                errno = ETIME;
                return false;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            pollfd p{s.fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            } while (ready < 0 && errno == EINTR);
            if (ready < 0) return false;
            continue;
        }
        if (done == 0) errno = EIO;
        return false;
    }
    return true;
}

// Writes the plain file's buffer; on failure records the device error and keeps the bytes
// not yet written (a short write before the failure, as on a disk that fills up, has
// already placed the others in the file).
bool flush_buffer(OutputStream& s) {
    if (s.buffered == 0) return true;
    std::size_t written = 0;
    if (!write_all(s, s.buffer, s.buffered, written)) {
        int error = errno;
        std::memmove(s.buffer, s.buffer + written, s.buffered - written);
        s.buffered -= written;
        record_device_error(critical_error_code(s, error), s.device_name);
        return false;
    }
    s.buffered = 0;
    return true;
}

[[noreturn]] void command_stopped_reading(OutputStream& s);

// Records the device error of a failed write; a command that stopped reading cannot take the
// bytes again, so that ends the run instead.
void record_write_error(OutputStream& s, int error) {
    if (s.command >= 0 && error == EPIPE) command_stopped_reading(s);
    record_device_error(critical_error_code(s, error), s.device_name);
}

// One byte to the stream. False with the device error recorded when it failed.
bool write_byte(OutputStream& s, std::uint8_t byte) {
    if (s.character_device) {
        std::size_t written = 0;
        if (write_all(s, &byte, 1, written)) return true;
        record_write_error(s, errno);
        return false;
    }
    if (s.buffered == sizeof s.buffer && !flush_buffer(s)) return false;
    s.buffer[s.buffered++] = byte;
    return true;
}

// Reports the pending device error (error 0); returns on Retry with the error cleared.
// The time the user takes to answer does not count against a module call's bound.
void offer_retry() {
    const Clock::time_point asked = Clock::now();
    report_error(device_error_text(device_error_state.code), ErrorNumber::DEVICE);
    clear_device_error();
    if (bound.active && bound.timed) bound.deadline += Clock::now() - asked;
}

// The line's mode is registered with the exit cleanup, so every way out puts it back: an
// error (Abort, a module fault) through end_program, an ending signal in its handler.
void make_raw(OutputStream& s) {
    struct termios mode;
    if (::tcgetattr(s.fd, &mode) != 0) return;
    s.saved_mode = mode;
    s.terminal_saved = true;
    s.terminal_slot = dos::add_terminal_restore(s.fd, mode);
    // Raw mode stops the character processing only; the line's speed, character size,
    // parity and XON/XOFF handshake stay as the user set them (a plotter that paces the
    // line with XOFF would otherwise overflow).
    speed_t in = cfgetispeed(&mode), out = cfgetospeed(&mode);
    const tcflag_t framing = mode.c_cflag & (CSIZE | PARENB | PARODD);
    const tcflag_t handshake = mode.c_iflag & (IXON | IXOFF | IXANY);
    cfmakeraw(&mode);
    mode.c_cflag = (mode.c_cflag & ~(CSIZE | PARENB | PARODD)) | framing;
    mode.c_iflag |= handshake;
    cfsetispeed(&mode, in);
    cfsetospeed(&mode, out);
    ::tcsetattr(s.fd, TCSANOW, &mode);
}

// The command stream that is running, if any: an exit on an error (Abort, a module fault)
// ends the command before its input closes, so that a half-sent job is not printed.
OutputStream* command_stream = nullptr;

void stop_command_at_exit() {
    if (!command_stream || command_stream->command < 0) return;
    ::kill(-command_stream->command, SIGTERM);
    ::close(command_stream->fd);
    int status;
    while (::waitpid(command_stream->command, &status, 0) < 0 && errno == EINTR) {
    }
    command_stream->command = -1;
}

// Starts `command` with /bin/sh -c in a process group of its own (a Ctrl-C meant for
// KARTOS's break request does not reach it), its standard input a pipe whose write end
// becomes the stream. False with errno set when it cannot be started.
bool start_command(OutputStream& s, const char* command) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::string text = command;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), text.data(), nullptr};
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    if (error != 0) {
        ::close(fds[1]);
        errno = error;
        return false;
    }
    s.fd = fds[1];
    s.command = pid;
    static const bool registered = std::atexit(stop_command_at_exit) == 0;
    (void)registered;
    command_stream = &s;
    return true;
}

// Waits for the command after its input has closed; true when it exited with status 0.
bool wait_command(OutputStream& s, std::string& how) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(s.command, &status, 0);
    } while (done < 0 && errno == EINTR);
    s.command = -1;
    if (command_stream == &s) command_stream = nullptr;
    if (done < 0) {
        how = std::string("could not be waited for: ") + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return true;
        how = "exited with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        how = std::string("was ended by signal ") + std::to_string(WTERMSIG(status));
    }
    return false;
}

// The command did not take the output: its own messages have gone to standard error.
[[noreturn]] void report_command_failure(OutputStream& s, const std::string& how) {
    std::string subject = "the output command \"" + s.path + "\"";
    end_output_with_error(s, subject.c_str(), how.c_str());
}

void command_stopped_reading(OutputStream& s) {
    ::close(s.fd);
    s.fd = -1;
    std::string how;
    if (wait_command(s, how)) how = "stopped reading its input";
    report_command_failure(s, how);
}

}  // namespace

void end_output_with_error(const OutputStream& stream, const char* subject, const char* reason) {
    record_device_error(CE_WRITE_FAULT, stream.device_name);
    char message[160];
    format_error(message, sizeof message, device_error_text(device_error_state.code),
                 ErrorNumber::DEVICE);
    show_message(message, MessageMode::ERROR);
    show_reason_text(subject, reason);
    end_program(exit_code_for(ErrorNumber::DEVICE));
}

const char* output_command(const char* name) {
    if (!name) return nullptr;
    while (*name == ' ' || *name == '\t') ++name;
    if (*name != '|') return nullptr;
    ++name;
    while (*name == ' ' || *name == '\t') ++name;
    return name;
}

std::uint8_t critical_error_code(const OutputStream& stream, int error) {
    if (stream.printer) {
        int status = 0;
        if (::ioctl(stream.fd, LPGETSTATUS, &status) == 0) {
            if (status & LP_POUTPA) return CE_OUT_OF_PAPER;
            if (!(status & LP_PSELECD)) return CE_NOT_READY;
        }
        if (error == ENOSPC) return CE_OUT_OF_PAPER;
    }
    switch (error) {
        case EROFS:
        case EACCES:
        case EPERM:
            return CE_WRITE_PROTECT;
        case ETIMEDOUT:
        case EAGAIN:
        case ENXIO:
        case ENODEV:
        case EHOSTDOWN:
            return CE_NOT_READY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO:
        case EPIPE:
            return CE_WRITE_FAULT;
        default:
            return CE_GENERAL_FAILURE;
    }
}

OutputStream* try_open_device(const char* name) {
    DosDevice dos = dos_device_of(name);
    DeviceMap map = load_device_map();
    auto s = std::make_unique<OutputStream>();
    s->timeout_seconds = map.timeout_seconds;
    s->call_seconds = map.call_seconds;
    const char* command =
        output_command(dos != DosDevice::NONE ? map.paths[static_cast<int>(dos)].c_str() : name);
    if (command) {
        // A command: the device is named after the DOS name, or else the command's first word.
        s->path = command;
        std::string word = s->path.substr(0, s->path.find_first_of(" \t"));
        set_device_name(*s, dos != DosDevice::NONE ? dos_device_name(dos) : word.c_str());
        if (!start_command(*s, command)) return nullptr;
        // Non-blocking like every character device: a command that stops taking its input
        // for the map's TIMEOUT gives "Drive not ready".
        ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) | O_NONBLOCK);
        s->character_device = true;
        std::signal(SIGPIPE, SIG_IGN);
        note_unfinished(s.get(), name, false);
        return s.release();
    }
    bool standard_output = false;
    if (std::strcmp(name, STANDARD_OUTPUT_NAME) == 0) {
        // Standard output as it was handed over: a terminal keeps its mode, a pipe blocks.
        standard_output = true;
        s->path = "/dev/stdout";
        set_device_name(*s, "STDOUT");
        s->fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (dos != DosDevice::NONE) {
        s->path = map.paths[static_cast<int>(dos)];
        set_device_name(*s, dos_device_name(dos));
        s->printer = is_printer(dos);
        // A DOS device is never created: a missing one cannot be opened. A plain file that
        // stands for one is emptied like any output file (O_TRUNC leaves devices alone).
        s->fd = ::open(s->path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } else {
        s->path = name;
        const char* base = std::strrchr(name, '/');
        set_device_name(*s, base ? base + 1 : name);
        s->fd =
            ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    }
    if (s->fd < 0) return nullptr;
    struct stat st;
    if (::fstat(s->fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        s->character_device = true;
        if (!standard_output && S_ISCHR(st.st_mode) && ::isatty(s->fd)) make_raw(*s);
        // A pipe or socket whose reader went away fails the write instead of killing us.
        std::signal(SIGPIPE, SIG_IGN);
    } else if (!standard_output) {
        // Plain files block as usual.
        ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) & ~O_NONBLOCK);
        s->cleanup_slot = dos::add_cleanup_file(absolute_path(s->path).c_str());
    }
    note_unfinished(s.get(), name, s->cleanup_slot >= 0);
    return s.release();
}

OutputStream* open_device(const char* name) {
    name = output_name(name);
    OutputStream* s = try_open_device(name);
    if (!s) {
        const int reason = errno;
        const DosDevice dos = dos_device_of(name);
        const std::string path =
            dos == DosDevice::NONE ? "" : load_device_map().paths[static_cast<int>(dos)];
        report_error(name, ErrorNumber::OPEN_OUTPUT, reason, path.empty() ? nullptr : path.c_str());
    }
    return s;
}

void close_device(OutputStream* stream) {
    if (!stream) return;
    std::unique_ptr<OutputStream> owned(stream);
    while (!stream->character_device && !flush_buffer(*stream)) offer_retry();
    if (stream->terminal_saved) ::tcsetattr(stream->fd, TCSANOW, &stream->saved_mode);
    dos::drop_terminal_restore(stream->terminal_slot);
    ::close(stream->fd);
    dos::drop_cleanup_file(stream->cleanup_slot);
    if (unfinished_stream == stream) forget_unfinished_output();
    if (stream->command >= 0) {
        std::string how;
        if (!wait_command(*stream, how)) report_command_failure(*stream, how);
    }
    if (output_stream == stream) output_stream = nullptr;
}

OutputStream* set_output_stream(OutputStream* stream) {
    OutputStream* before = output_stream;
    output_stream = stream;
    return before;
}

bool unfinished_output(const char** name, bool* removed) {
    const int state = unfinished_state.load();
    if (state == NO_OUTPUT) return false;
    *name = unfinished_name;
    *removed = state == FILE_OUTPUT;
    return true;
}

void forget_unfinished_output() {
    unfinished_state.store(NO_OUTPUT);
    unfinished_stream = nullptr;
}

void begin_output_bound(OutputLimitHandler handler) {
    // No clock is read here: see OutputBound.
    bound.room = MODULE_CALL_OUTPUT_BYTES;
    bound.look_in = STRINGS_PER_LOOK;
    bound.timed = false;
    bound.wrote = false;
    bound.handler = handler;
    bound.active = true;
}

void end_output_bound() {
    bound.active = false;
    bound.room = NO_LIMIT;
    bound.wrote = false;
}

std::chrono::milliseconds module_call_time() {
    const int seconds = output_stream && output_stream->call_seconds > 0
                            ? output_stream->call_seconds
                            : DEFAULT_MODULE_CALL_SECONDS;
    return std::chrono::seconds(seconds);
}

namespace {

// put_counted's way for a string that does not go whole into a plain file's buffer: byte by
// byte to the device, each failed byte offered for Retry.
[[gnu::noinline]] void put_counted_bytes(const std::uint8_t* next, std::uint8_t n) {
    while (n > 0) {
        if (!output_stream || !write_byte(*output_stream, *next)) {
            if (!output_stream) record_device_error(CE_GENERAL_FAILURE, "");
            if (call_over_time()) {
                // The device did not take the byte before the call's time ran out.
                clear_device_error();
                exceed(OutputLimit::TIME);
            }
            offer_retry();
            continue;
        }
        // A slow device that takes every byte still ends the call in time: the clock is
        // looked at after every byte that went to the device (each one on a character
        // device, a flush of a plain file's buffer).
        if (bound.wrote && call_over_time()) exceed(OutputLimit::TIME);
        ++next;
        --n;
    }
}

// The bound's check of a string of `n` bytes: against counts that run down (see OutputBound),
// with a look at the clock after a device write and every STRINGS_PER_LOOK strings.
void count_string(std::uint8_t n) {
    if (!bound.active) {
        // Nothing is counted between calls; the counts start again with the next one.
        bound.look_in = STRINGS_PER_LOOK;
        bound.wrote = false;
        return;
    }
    if (n > bound.room) exceed(OutputLimit::BYTES);
    // The time of a device write an earlier string made (a plain file's buffer flushed), or
    // the look every STRINGS_PER_LOOK strings.
    bool look = bound.wrote;
    if (!look && --bound.look_in == 0) {
        bound.look_in = STRINGS_PER_LOOK;
        look = true;
    }
    if (look && call_over_time()) exceed(OutputLimit::TIME);
    bound.room -= n;
}

// True when a string of `n` bytes leaves the bound's counts short of their ends and no
// device write waits for a look at the clock: counting it is two subtractions.
[[gnu::always_inline]] inline bool counts_simply(std::uint8_t n) {
    return n <= bound.room && !bound.wrote && bound.look_in != 1;
}

[[gnu::always_inline]] inline void count_simply(std::uint8_t n) {
    --bound.look_in;
    bound.room -= n;
}

// The way of a string that the fast ways below do not take: counted with a look at the
// clock where due, then into the buffer or byte by byte to the device.
[[gnu::noinline]] void put_counted_checked(const std::uint8_t* counted) {
    const std::uint8_t n = counted[0];
    count_string(n);
    OutputStream* const s = output_stream;
    if (s && !s->character_device && s->buffered + n <= sizeof s->buffer) {
        std::memcpy(s->buffer + s->buffered, counted + 1, n);
        s->buffered += n;
        return;
    }
    put_counted_bytes(counted + 1, n);
}

}  // namespace

// Each fast way below checks everything before it changes anything, and leaves every other
// case to put_counted_checked as a tail call, so that it saves no registers of its own.
void put_counted(const std::uint8_t* counted) {
    const std::uint8_t n = counted[0];
    // A plain file with room in its buffer takes the whole string at once, as byte by byte.
    OutputStream* const s = output_stream;
    if (counts_simply(n) && s && !s->character_device && s->buffered + n <= sizeof s->buffer)
        [[likely]] {
        count_simply(n);
        std::memcpy(s->buffer + s->buffered, counted + 1, n);
        s->buffered += n;
        return;
    }
    put_counted_checked(counted);
}

void put_counted_readable(const std::uint8_t* counted) {
    // A short string (coordinates, a separator) is copied as one fixed-length block where the
    // buffer has room for the whole block; the bytes past the string are scratch that the
    // next string writes over.
    constexpr std::size_t SHORT = 32;
    const std::uint8_t n = counted[0];
    OutputStream* const s = output_stream;
    if (counts_simply(n) && n <= SHORT && s && !s->character_device &&
        s->buffered <= sizeof s->buffer - SHORT) [[likely]] {
        count_simply(n);
        std::memcpy(s->buffer + s->buffered, counted + 1, SHORT);
        s->buffered += n;
        return;
    }
    put_counted(counted);
}

void put_block(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (!output_stream) {
            record_device_error(CE_GENERAL_FAILURE, "");
            offer_retry();
            continue;
        }
        OutputStream& s = *output_stream;
        if (!s.character_device) {
            if (s.buffered == sizeof s.buffer && !flush_buffer(s)) {
                offer_retry();
                continue;
            }
            std::size_t part = std::min(size, sizeof s.buffer - s.buffered);
            std::memcpy(s.buffer + s.buffered, data, part);
            s.buffered += part;
            data += part;
            size -= part;
            continue;
        }
        // A device takes the block in one write where it can; on a failure the bytes it took
        // are counted off and Retry starts at the first one it refused.
        std::size_t written = 0;
        bool done = write_all(s, data, size, written);
        data += written;
        size -= written;
        if (!done) {
            record_write_error(s, errno);
            offer_retry();
        }
    }
}

}  // namespace zv::driver
