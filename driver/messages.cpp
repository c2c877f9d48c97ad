// show_message and the host message channel. The host that starts KARTOS hands it the write
// end of a pipe and gives its descriptor number as the segment of argument 3 ("0005:0000" for
// descriptor 5); each message then arrives there as one record instead of on the console.
#include "driver/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/backend.h"
#include "platform/dos/console.h"

namespace zv::driver {

HostMessageBlock host_message_block = {0, 0};

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to four hexadecimal digits; false when there is none or more than four.
bool read_hex_word(const char*& p, std::uint16_t& out) {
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
    if (!read_hex_word(p, b.segment) || *p++ != ':' || !read_hex_word(p, b.offset)) return none;
    if (b.segment == 0 && b.offset == 0) return none;
    int flags = fcntl(b.segment, F_GETFL);
    if (flags < 0) return none;
    int access = flags & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR) return none;
    return b;
}

std::string host_message_record(const char* text, MessageMode mode) {
    std::size_t len = std::strlen(text);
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
    if (host_message_block.segment != 0 || host_message_block.offset != 0) {
        // A host whose pipe went away gets its messages on the console instead of losing them.
        if (write_all(host_message_block.segment, host_message_record(text, mode))) return;
        host_message_block = {0, 0};
    }
    UnitKind kind = unit_kind;
    if (mode == MessageMode::ERROR ||
        (kind != UnitKind::SCREEN_HIGH && kind != UnitKind::SCREEN_LOW)) {
        dos::console_write_line(text);
    }
}

}  // namespace zv::driver
