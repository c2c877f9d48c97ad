// Where KARTOS's few messages go: to the host's message routine when the host gave a message
// block address (command-line argument 3), else to the console, which is standard error here
// (standard output stays free for a drawing sent there with -o -). On this machine the host's
// routine is reached through an inherited pipe: the segment of the address names the file
// descriptor the host reads, and each message arrives there as one record (see README).
// On a terminal, long work also shows a progress line that is rewritten in place.
#pragma once

#include <cstdint>
#include <string>

namespace zv::driver {

enum class MessageMode : std::uint16_t { PROGRESS = 0, BANNER = 1, ERROR = 2 };

// The host message block address; 0:0 means the console.
struct HostMessageBlock {
    std::uint16_t segment;
    std::uint16_t offset;
};

extern HostMessageBlock host_message_block;

// Reads argument 3 ("segment:offset", hexadecimal). An unreadable value gives 0:0, and so does
// a segment that names no descriptor open for writing.
HostMessageBlock parse_host_message_address(const char* text);

// One record on the host pipe: mode (16-bit little-endian), text length (16-bit
// little-endian), then the text bytes without a line end.
std::string host_message_record(const char* text, MessageMode mode);

// The program name that console errors and notices begin with.
inline constexpr const char* MESSAGE_PREFIX = "kartos: ";

// Routes one message. On the console an error line begins with MESSAGE_PREFIX; banner and
// progress texts are left out on a screen device, and in quiet mode.
void show_message(const char* text, MessageMode mode);
inline void show_progress(const char* text) {
    show_message(text, MessageMode::PROGRESS);
}
inline void show_banner(const char* text) {
    show_message(text, MessageMode::BANNER);
}

// The second line of an error: "kartos: SUBJECT: reason" with the system's text of the errno
// value. Console only: the host's routine gets the error message alone.
void show_reason(const char* subject, int error);
// The same with a reason of our own words ("exited with status 1").
void show_reason_text(const char* subject, const char* reason);
// "Press a key to end" on the console, before the key wait after an error that ends the run.
void show_key_hint();
// Says where the drawing went ("Written to plot.hpgl"), on any device; not in quiet mode.
void show_notice(const char* text);

// Quiet mode (-q): no banner, progress or notices; errors still show.
void set_quiet(bool quiet);

// The progress line: shown only when standard error is a terminal (and not in quiet mode),
// rewritten in place as "LABEL NN%", or "LABEL UNIT n of TOTAL" when a unit is given, and
// erased by end_progress (which any other console line calls first). Updates closer than a
// tenth of a second to the last one are skipped, except the last step.
void begin_progress(const char* label, long total, const char* unit = nullptr);
void update_progress(long done);
void end_progress();

}  // namespace zv::driver
