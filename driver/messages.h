// Where KARTOS's few messages go: to the host's message routine when the host gave a message
// block address (command-line argument 3), else to the console. On this machine the host's
// routine is reached through an inherited pipe: the segment of the address names the file
// descriptor the host reads, and each message arrives there as one record (see README).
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

void show_message(const char* text, MessageMode mode);
inline void show_progress(const char* text) {
    show_message(text, MessageMode::PROGRESS);
}
inline void show_banner(const char* text) {
    show_message(text, MessageMode::BANNER);
}

}  // namespace zv::driver
