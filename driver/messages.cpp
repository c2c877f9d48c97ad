// show_message and the host message channel, the reason lines and notices, and the progress
// line. The host that starts KARTOS hands it the write end of a pipe and gives its descriptor
// number as the segment of argument 3 ("0005:0000" for descriptor 5); each message then
// arrives there as one record instead of on the console.
#include "driver/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "driver/backend.h"
#include "platform/dos/console.h"
#include "platform/dos/file.h"

namespace zv::driver {

// Sends each message either down the host's pipe as a binary record or to the console as a line,
// and keeps one progress line on the terminal. Three pieces of state steer this: the host address,
// the quiet flag and the progress record. Console text goes through console_line, which erases the
// progress line first, so the two never share a row. A progress display runs from begin_progress
// through update_progress to end_progress, and updates outside that span do nothing.
HostMessageBlock host_message_block = {0, 0};

namespace {

// An empty unit selects the percentage form. A last_step of -1 means nothing has been drawn yet,
// which exempts the first update from the time limit.
struct ProgressLine {
    bool shown = false;
    std::string label;
    std::string unit;
    long total = 0;
    int last_step = -1;
    std::chrono::steady_clock::time_point last_update{};
};

bool quiet = false;
ProgressLine progress;

// Either half being nonzero counts as a host, so 0:1 would mean descriptor 0, and only 0:0 means
// the console.
bool host_given() {
    return host_message_block.segment != 0 || host_message_block.offset != 0;
}

void console_line(const std::string& text) {
    end_progress();
    dos::console_write_line(text.c_str());
}

// The carriage return goes back to the line start and ESC [ K erases what a longer earlier text
// left behind, so an empty text blanks the line. A failed write switches the display off.
void write_progress(const std::string& text) {
    std::string out = "\r" + text + "\033[K";
    if (::write(STDERR_FILENO, out.data(), out.size()) < 0) progress.shown = false;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to four hexadecimal digits; false when there is none or more than four.
bool read_hex_word(const char*& p, std::uint16_t& out) {
    // Leaves p on the first character that is not a digit, ready for the caller's next check. Four
    // digits give at most FFFF, so the value fits 16 bits; "1F" gives 1 * 16 + 15 = 31.
    int digits = 0;
    unsigned value = 0;
    while (hex_value(*p) >= 0) {
        if (++digits > 4) return false;
        value = value * 16 + static_cast<unsigned>(hex_value(*p));
        ++p;
    }
    out = static_cast<std::uint16_t>(value);
    return digits > 0;
}

// A pipe may take only part of the bytes, so the loop goes on from where the last write stopped.
// An interrupted write is repeated; a result of 0 counts as failure, which keeps the loop from
// spinning.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

HostMessageBlock parse_host_message_address(const char* text) {
    HostMessageBlock none = {0, 0};
    if (!text) return none;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    HostMessageBlock b{};
    // The tests run left to right and each moves p on, so their order is the syntax: "0005:0000"
    // gives segment 5 and offset 0.
    if (!read_hex_word(p, b.segment) || *p++ != ':' || !read_hex_word(p, b.offset)) return none;
    if (b.segment == 0 && b.offset == 0) return none;
    // F_GETFL fails for a number that is no open descriptor. The access mode is a field to be
    // masked out and compared, not a set of separate bits.
    int flags = fcntl(b.segment, F_GETFL);
    if (flags < 0) return none;
    int access = flags & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR) return none;
    return b;
}

std::string host_message_record(const char* text, MessageMode mode) {
    std::size_t len = std::strlen(text);
    // The length field has 16 bits, so longer text is cut to 65535 bytes to keep the count equal
    // to the bytes that follow. ERROR with "Hi" gives 02 00 02 00 48 69.
    if (len > 0xFFFF) len = 0xFFFF;
    auto m = static_cast<std::uint16_t>(mode);
    std::string r;
    r += static_cast<char>(m & 0xFF);
    r += static_cast<char>(m >> 8);
    r += static_cast<char>(len & 0xFF);
    r += static_cast<char>(len >> 8);
    r.append(text, len);
    return r;
}

void show_message(const char* text, MessageMode mode) {
    // Tested before the host, so quiet mode also keeps banner and progress records off the pipe.
    if (mode != MessageMode::ERROR && quiet) return;
    if (host_given()) {
        // A host whose pipe went away gets its messages on the console instead of losing them.
        if (write_all(host_message_block.segment, host_message_record(text, mode))) return;
        // Clearing the address makes host_given false from here on, so a show_reason call that
        // follows this error prints its line on the console too.
        host_message_block = {0, 0};
    }
    UnitKind kind = unit_kind;
    if (mode == MessageMode::ERROR) {
        console_line(std::string(MESSAGE_PREFIX) + text);
    } else if (kind != UnitKind::SCREEN_HIGH && kind != UnitKind::SCREEN_LOW) {
        console_line(text);
    }
}

void show_reason(const char* subject, int error) {
    if (host_given()) return;
    std::string line = MESSAGE_PREFIX;
    if (subject && *subject) line += std::string(subject) + ": ";
    console_line(line + dos::open_error_text(error));
}

void show_reason_text(const char* subject, const char* reason) {
    if (host_given()) return;
    std::string line = MESSAGE_PREFIX;
    if (subject && *subject) line += std::string(subject) + ": ";
    console_line(line + reason);
}

// Checks neither the host nor quiet mode, so the hint reaches the console in both cases.
void show_key_hint() {
    console_line("Press a key to end");
}

void show_notice(const char* text) {
    if (quiet) return;
    if (host_given()) {
        show_message(text, MessageMode::PROGRESS);
        return;
    }
    console_line(std::string(MESSAGE_PREFIX) + text);
}

void set_quiet(bool on) {
    quiet = on;
}

void begin_progress(const char* label, long total, const char* unit) {
    end_progress();
    // Refusing a total of 0 or less also protects the division by total in update_progress.
    if (quiet || total <= 0 || !::isatty(STDERR_FILENO)) return;
    progress = ProgressLine{};
    progress.label = label;
    progress.unit = unit ? unit : "";
    progress.total = total;
    progress.shown = true;
    update_progress(0);
}

void update_progress(long done) {
    if (!progress.shown) return;
    const auto now = std::chrono::steady_clock::now();
    if (done > progress.total) done = progress.total;
    // Counted steps show each step; a percentage only when it changes.
    const int step = progress.unit.empty() ? static_cast<int>(done * 100 / progress.total)
                                           : static_cast<int>(done);
    // last_step is the step on the screen, not the last one reported, because skipped updates
    // leave it alone. With a total of 200, done values 50 and 51 both give 25 and the second draws
    // nothing.
    if (step == progress.last_step) return;
    if (progress.last_step >= 0 && done < progress.total &&
        now - progress.last_update < std::chrono::milliseconds(100))
        return;
    progress.last_step = step;
    progress.last_update = now;
    if (progress.unit.empty()) {
        write_progress(progress.label + " " + std::to_string(step) + "%");
    } else {
        write_progress(progress.label + " " + progress.unit + " " + std::to_string(done) + " of " +
                       std::to_string(progress.total));
    }
}

void end_progress() {
    if (!progress.shown) return;
    progress.shown = false;
    write_progress("");
}

}  // namespace zv::driver
