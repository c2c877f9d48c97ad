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
    int timeout_seconds = 0;    // how long a character device may refuse a byte
    char device_name[9] = {};   // 8 characters, blank-padded, as DOS's device header
    std::string path;           // what was opened on this machine
    pid_t command = -1;         // the command reading a "|" stream, until it is waited for
    std::uint8_t buffer[4096];  // plain files: bytes not yet written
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
// Sends `size` bytes the same way (any length; a failed byte offered for Retry).
void put_block(const std::uint8_t* data, std::size_t size);

// For output that went wrong after the bytes had left (a command that failed, a document
// that could not be finished): the reason line, then the device error "Write fault writing
// device NAME", and the run ends as Abort would (exit code 100); there is nothing to retry.
[[noreturn]] void end_output_with_error(const OutputStream& stream, const char* reason);

// The command of an output name that begins with "|" (blanks around it skipped), or null.
const char* output_command(const char* name);

// The DOS critical-error code for a write that failed with `error` on `stream`.
std::uint8_t critical_error_code(const OutputStream& stream, int error);

}  // namespace zv::driver
