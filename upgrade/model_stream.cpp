// Line reads, writes and the line ledger of the model file stream.
#include "upgrade/model_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zv::upgrade {

namespace {

// Hands bytes to the output file, noting the first failure's errno.
void write_out(ModelStream& s, const char* data, std::size_t count) {
    if (s.replacement) {
        if (!dos::replace_write(*s.replacement, data, count) && s.write_error == 0) {
            s.write_error = s.replacement->error;
        }
        return;
    }
    errno = 0;
    if (!dos::write_bytes(*s.output, data, count) && s.write_error == 0) {
        s.write_error = errno != 0 ? errno : EIO;
    }
}

void put(ModelStream& s, const char* data, std::size_t count) {
    if (count == 0) return;
    s.output_mid_line = data[count - 1] != '\n';
    if (s.pending_bytes + count > s.pending.size()) [[unlikely]] {
        flush_stream(s);
        if (count > s.pending.size()) {
            write_out(s, data, count);
            return;
        }
    }
    std::memcpy(s.pending.data() + s.pending_bytes, data, count);
    s.pending_bytes += count;
}

// Tops up the read-ahead so that a whole piece (up to a line end or 254 characters) is in it,
// unless the input ends first. The file layer's read returns less than asked only at the end
// of the input, or when a read fails.
void refill(ModelStream& s) {
    std::size_t left = s.read_end - s.read_pos;
    if (left > 0 && s.read_pos > 0)
        std::memmove(s.read_ahead.data(), s.read_ahead.data() + s.read_pos, left);
    s.read_pos = 0;
    s.read_end = left;
    std::size_t room = s.read_ahead.size() - left;
    errno = 0;
    std::size_t got = dos::read_bytes(*s.input, s.read_ahead.data() + left, room);
    s.read_end += got;
    if (got < room) {
        s.input_exhausted = true;
        if (s.input->fp && std::ferror(s.input->fp)) s.read_error = errno != 0 ? errno : EIO;
    }
}

// Reads the next piece as fgets would, with its limit of 254 characters: up to and including
// the next line end, at most 254 characters. Returns its length, 0 at the end of the input.
std::size_t read_piece(ModelStream& s) {
    constexpr std::size_t MOST = LINE_BUFFER_BYTES - 1;
    if (s.read_end - s.read_pos < MOST && !s.input_exhausted) [[unlikely]] {
        refill(s);
    }
    std::size_t available = s.read_end - s.read_pos;
    std::size_t length = available < MOST ? available : MOST;
    const char* from = s.read_ahead.data() + s.read_pos;
    // Lines are short: eight bytes at a time to the line end, copied as they are looked at
    // (the line buffer holds 255 bytes, so a word stored at up to 246 fits).
    std::size_t k = 0;
    for (;;) {
        if (k + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, from + k, 8);
            std::uint64_t v = word ^ 0x0A0A0A0A0A0A0A0AULL;
            std::uint64_t hits = (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL;
            std::memcpy(s.line_buffer + k, &word, 8);
            if (hits == 0) {
                k += 8;
                continue;
            }
            // The lowest flagged byte is the first LF (flags above it may be false).
            k += static_cast<std::size_t>(__builtin_ctzll(hits)) / 8 + 1;
            break;
        }
        while (k < length && from[k] != '\n') {
            s.line_buffer[k] = from[k];
            ++k;
        }
        if (k < length) s.line_buffer[k++] = '\n';
        break;
    }
    length = k;
    s.line_buffer[length] = '\0';
    s.read_pos += length;
    return length;
}

void end_open_line(ModelStream& s) {
    if (s.output_mid_line) put(s, "\n", 1);
}

void settle(ModelStream& s, std::uint64_t LineLedger::*fate) {
    if (s.ledger.current_settled) {
        ++s.ledger.faults;
        return;
    }
    s.ledger.current_settled = true;
    ++(s.ledger.*fate);
}

// Reads the next piece of the current line into line_buffer. False when the line has no
// further piece: the piece in line_buffer ended the line or the input ended after it.
bool next_piece(ModelStream& s) {
    if (s.line_length == 0 || line_complete(s)) return false;
    s.line_length = read_piece(s);
    return s.line_length > 0;
}

// After a line is consumed nothing of it stays in line_buffer to be looked at again.
void clear_line(ModelStream& s) {
    s.line_length = 0;
    s.line_buffer[0] = '\0';
}

}  // namespace

void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output) {
    s.input = &input;
    s.output = &output;
    s.replacement = nullptr;
    s.line_buffer[0] = '\0';
    s.line_length = 0;
    s.output_mid_line = false;
    s.ledger = LineLedger{};
    s.read_ahead.resize(INPUT_BLOCK_BYTES);
    s.read_pos = 0;
    s.read_end = 0;
    s.input_exhausted = false;
    s.pending.resize(OUTPUT_BLOCK_BYTES);
    s.pending_bytes = 0;
    s.read_error = 0;
    s.write_error = 0;
}

void flush_stream(ModelStream& s) {
    if (s.pending_bytes > 0) write_out(s, s.pending.data(), s.pending_bytes);
    s.pending_bytes = 0;
}

bool read_next_line(ModelStream& s) {
    if (!s.ledger.current_settled) ++s.ledger.faults;
    s.line_length = read_piece(s);
    if (s.line_length == 0) return false;
    ++s.ledger.read;
    s.ledger.current_settled = false;
    return true;
}

bool line_complete(const ModelStream& s) {
    return s.line_length > 0 && s.line_buffer[s.line_length - 1] == '\n';
}

void write_line(ModelStream& s) {
    end_open_line(s);
    settle(s, &LineLedger::written);
    do {
        put(s, s.line_buffer, s.line_length);
    } while (next_piece(s));
    clear_line(s);
}

void drop_line(ModelStream& s) {
    settle(s, &LineLedger::dropped);
    while (next_piece(s)) {
    }
    clear_line(s);
}

void replace_line(ModelStream& s) {
    settle(s, &LineLedger::replaced);
    if (next_piece(s)) {
        end_open_line(s);
        do {
            put(s, s.line_buffer, s.line_length);
        } while (next_piece(s));
    }
    clear_line(s);
}

void write_inserted(ModelStream& s, std::string_view text) {
    end_open_line(s);
    put(s, text.data(), text.size());
}

bool copy_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    write_line(s);
    return true;
}

bool drop_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    drop_line(s);
    return true;
}

bool quote_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    end_open_line(s);
    settle(s, &LineLedger::written);
    put(s, "\"", 1);
    do {
        put(s, s.line_buffer, line_complete(s) ? s.line_length - 1 : s.line_length);
    } while (next_piece(s));
    put(s, "\"\n", 2);
    clear_line(s);
    return true;
}

void copy_rest(ModelStream& s) {
    while (read_next_line(s)) write_line(s);
}

}  // namespace zv::upgrade
