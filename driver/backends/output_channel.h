// The device output channel: the one output stream that counted strings go to, opened on
// the DEVICE setting. A DOS device name goes through the device map (device_map.h); a
// character device is written unbuffered, a terminal line in raw mode (its speed, framing and
// XON/XOFF handshake left as the user set them) with its mode put back at close; a plain file
// is written buffered. A name (or device map entry) that begins with "|" is a command: it is
// started with /bin/sh -c, the output goes to its standard input, and it is waited for at
// close. A byte that cannot be written becomes a pending device error with a DOS
// critical-error code, which put_counted offers for Retry at that byte.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::driver {

struct OutputStream {
    int fd = -1;
    bool character_device = false;  // written unbuffered
    bool printer = false;           // its port status says why a write failed
    bool terminal_saved = false;    // `saved_mode` holds the line's mode before raw
    struct termios saved_mode {};
    int terminal_slot = -1;      // the exit cleanup's record of saved_mode
    int cleanup_slot = -1;       // plain files: the exit cleanup's record of the file
    int timeout_seconds = 0;     // how long a character device may refuse a byte
    int call_seconds = 0;        // how long one module call may take (PORTS.MAP CALLTIME)
    char device_name[9] = {};    // 8 characters, blank-padded, as DOS's device header
    std::string path;            // what was opened on this machine
    pid_t command = -1;          // the command reading a "|" stream, until it is waited for
    std::uint8_t buffer[65536];  // plain files: bytes not yet written
    std::size_t buffered = 0;
};

// The stream that put_counted writes to; null until a device is opened.
extern OutputStream* output_stream;

// Opens `name` for binary writing: a DOS device name through the device map, any other name
// as a file that is created or emptied. Null when it cannot be opened (errno tells why).
OutputStream* try_open_device(const char* name);
// The same, but a failure is error 10 "Unable to open file %s", which ends the run.
OutputStream* open_device(const char* name);
// Writes what is buffered (with Retry on failure), puts a terminal's mode back and closes. A
// command is waited for; one that failed ends the run with the device error (exit code 100),
// since what it did not take cannot be sent again.
void close_device(OutputStream* stream);

// Makes `stream` the output stream and returns the one before (the raster store points it
// at a scratch file while it writes one).
OutputStream* set_output_stream(OutputStream* stream);

// Sends a counted string (count byte, then the characters) to the output stream, byte by
// byte; a failed byte is reported as error 0 and written again on Retry. Abort exits 100.
void put_counted(const std::uint8_t* counted);
// The same for a string whose count byte is followed by 255 readable bytes whatever its count
// (a string in the module CPU's memory), which lets a short string be copied in one step.
void put_counted_readable(const std::uint8_t* counted);
// Sends `size` bytes the same way (any length; a failed byte offered for Retry).
void put_block(const std::uint8_t* data, std::size_t size);

// For output that went wrong after the bytes had left (a command that failed, a document
// that could not be finished): the device error "Write fault writing device NAME", then the
// reason line "kartos: SUBJECT: reason", and the run ends as Abort would (exit code 100);
// there is nothing to retry.
[[noreturn]] void end_output_with_error(const OutputStream& stream, const char* subject,
                                        const char* reason);

// The command of an output name that begins with "|" (blanks around it skipped), or null.
const char* output_command(const char* name);

// The DOS critical-error code for a write that failed with `error` on `stream`.
std::uint8_t critical_error_code(const OutputStream& stream, int error);

// ---- The output left unfinished at an abnormal end ------------------------------------------
// A plain output file is registered with the exit cleanup while it is open, so an error or an
// ending signal removes it rather than leaving a truncated file that looks complete; a device
// (a line, a printer, a pipe) is only named. Readable from a signal handler: true when an
// opened output has not been closed, with its name as the DEVICE setting gave it and whether
// the exit cleanup removes it.
bool unfinished_output(const char** name, bool* removed);
// Forgets it (the exit cleanup has run).
void forget_unfinished_output();

// ---- The output bound of one module call ---------------------------------------------------
// A device module's entry call may send at most MODULE_CALL_OUTPUT_BYTES through put_counted
// and must return within the call time (PORTS.MAP's CALLTIME, 300 s unless it says so); the
// time spent waiting for the user's answer to a device error does not count. Both are far
// above a real call: a band is under 30 KB, a point under 300 bytes, and a 30 KB band takes
// 250 s even at 1200 baud.
inline constexpr std::size_t MODULE_CALL_OUTPUT_BYTES = 1024u * 1024u;

enum class OutputLimit { BYTES, TIME };
// Called when a call goes past its bound; must not return (it ends the run).
using OutputLimitHandler = void (*)(OutputLimit which);

// Starts the bound of one call: from now on put_counted counts bytes and time. The call
// time is module_call_time(); it runs from the call's first write to the device (until then
// the call only runs module code, which its instruction budget bounds).
void begin_output_bound(OutputLimitHandler handler);
// Ends it (the call returned).
void end_output_bound();
// The call time of module calls on the output stream (PORTS.MAP's CALLTIME when it is open).
std::chrono::milliseconds module_call_time();

}  // namespace zv::driver
