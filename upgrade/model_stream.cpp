// The model file stream's block reads, output buffer and the slower ways of a line: lines
// that cross a block, lines longer than a block, bare LFs in text mode, quoted values and the
// rest of a long header line.
#include "upgrade/model_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zv::upgrade {

namespace {

constexpr char CTRL_Z = 0x1A;
// Room before the block (zeros, so the byte before a line at the block's start is no CR)
// and after it (the 64-byte LF scan may look past the data, and the NUL after the data).
constexpr std::size_t PAD_BYTES = 64;

// Hands bytes to the output file, noting the first failure's errno.
void write_out(ModelStream& s, const char* data, std::size_t count) {
    if (count == 0) return;
    if (s.replacement) {
        if (!dos::replace_write(*s.replacement, data, count) && s.write_error == 0) {
            s.write_error = s.replacement->error;
        }
        return;
    }
    dos::DosFile& out = *s.output;
    errno = 0;
    bool ok = out.fp && !out.write_failed && std::fwrite(data, 1, count, out.fp) == count;
    if (!ok) {
        if (out.fp) out.write_failed = true;
        if (s.write_error == 0) s.write_error = errno != 0 ? errno : EIO;
    }
}

// Reads as much as fits into the block after data_end. The read returns less than asked only
// at the end of the input, or when it fails; in text mode a 1Ah ends the input where it
// stands. The byte after the data becomes a NUL.
void fill(ModelStream& s) {
    char* limit = s.block + INPUT_BLOCK_BYTES;
    auto room = static_cast<std::size_t>(limit - s.data_end);
    std::size_t got = 0;
    errno = 0;
    if (s.input->fp && room > 0) got = std::fread(s.data_end, 1, room, s.input->fp);
    char* from = s.data_end;
    s.data_end += got;
    if (got < room) {
        s.input_ended = true;
        if (s.input->fp && std::ferror(s.input->fp)) s.read_error = errno != 0 ? errno : EIO;
    }
    if (s.text && got > 0) {
        if (void* z = std::memchr(from, CTRL_Z, got)) {
            s.data_end = static_cast<char*>(z);
            s.input_ended = true;
        }
    }
    *s.data_end = '\0';
}

// Restarts the LF scan at `from`, which lies in the block's data.
void scan_from(ModelStream& s, const char* from) {
    auto offset = static_cast<std::size_t>(from - s.block);
    s.window = s.block + (offset & ~std::size_t{63});
    auto skip = static_cast<unsigned>(from - s.window);
    auto left = static_cast<std::size_t>(s.data_end - s.window);
    std::uint64_t bits = detail::lf_bits_of(s.window) & (~std::uint64_t{0} << skip);
    if (left < 64) bits &= (std::uint64_t{1} << left) - 1;
    s.lf_bits = bits;
}

// The current line goes on past the block, whose part of it the caller has dealt with:
// reads the next part of the line into the block.
void next_part(ModelStream& s) {
    s.data_end = s.block;
    fill(s);
    scan_from(s, s.block);
    s.line = s.block;
    if (char* lf = detail::find_lf(s)) {
        s.line_end = lf + 1;
        s.line_open = false;
    } else {
        s.line_end = s.data_end;
        s.line_open = !s.input_ended;
    }
    s.next = s.line_end;
}

// Writes the current line from `from` on as a write of its text would put it on disk: the
// bytes as they came, except that a bare LF at its end gets its CR in text mode.
void write_from(ModelStream& s, const char* from) {
    bool cr_before = false;  // the last byte of the part before was a CR
    while (s.line_open) {
        detail::emit_input(s, from, s.line_end);
        cr_before = s.line_end[-1] == '\r';
        next_part(s);
        from = s.line;
    }
    const char* end = s.line_end;
    bool has_lf = end > s.line && end[-1] == '\n';
    if (!has_lf) {
        detail::emit_input(s, from, end);
        s.output_mid_line = true;
        return;
    }
    bool crlf = end - 1 > s.line ? end[-2] == '\r' : cr_before;
    if (!s.text || crlf) {
        detail::emit_input(s, from, end);
    } else {
        detail::emit_input(s, from, end - 1);
        detail::emit(s, "\r\n", 2);
    }
}

}  // namespace

namespace detail {

void append_out(ModelStream& s, const char* data, std::size_t count) {
    if (s.out_used + count > s.out_capacity) {
        write_out(s, s.out.data(), s.out_used);
        s.out_used = 0;
        if (count > s.out_capacity) {
            write_out(s, data, count);
            return;
        }
    }
    std::memcpy(s.out.data() + s.out_used, data, count);
    s.out_used += count;
}

bool read_line_across_blocks(ModelStream& s) {
    // No LF between next and the end of the data: the line's start moves to the block's
    // start and the block is filled up behind it.
    if (!s.input_ended) {
        auto carry = static_cast<std::size_t>(s.data_end - s.next);
        std::memmove(s.block, s.next, carry);
        s.next = s.block;
        s.data_end = s.block + carry;
        for (;;) {
            char* scanned = s.data_end;
            fill(s);
            scan_from(s, scanned);
            if (char* lf = find_lf(s)) {
                s.line = s.block;
                s.line_end = lf + 1;
                s.next = lf + 1;
                s.line_open = false;
                return true;
            }
            if (s.input_ended || s.data_end == s.block + INPUT_BLOCK_BYTES) break;
        }
    }
    if (s.next == s.data_end) {
        clear_line(s);
        return false;
    }
    // A last line without a line end, or the first part of a line longer than the block.
    s.line = s.next;
    s.line_end = s.data_end;
    s.next = s.data_end;
    s.line_open = !s.input_ended;
    return true;
}

void write_line_slow(ModelStream& s) {
    write_from(s, s.line);
}

void drop_open_line(ModelStream& s) {
    while (s.line_open) next_part(s);
}

}  // namespace detail

void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output) {
    s.input = &input;
    s.output = &output;
    s.replacement = nullptr;
    s.text = input.mode == dos::FileMode::TEXT;
    s.output_mid_line = false;
    s.ledger = LineLedger{};
    s.input_storage.assign(INPUT_BLOCK_BYTES + 3 * PAD_BYTES, '\0');
    auto base = reinterpret_cast<std::uintptr_t>(s.input_storage.data()) + PAD_BYTES;
    s.block = s.input_storage.data() + ((base + 63) & ~std::uintptr_t{63}) -
              reinterpret_cast<std::uintptr_t>(s.input_storage.data());
    s.data_end = s.block;
    s.next = s.block;
    s.window = s.block;
    s.lf_bits = 0;
    s.input_ended = false;
    detail::clear_line(s);
    s.out.resize(OUTPUT_BLOCK_BYTES + 32);
    s.out_capacity = OUTPUT_BLOCK_BYTES;
    s.out_used = 0;
    s.read_error = 0;
    s.write_error = 0;
}

void flush_stream(ModelStream& s) {
    write_out(s, s.out.data(), s.out_used);
    s.out_used = 0;
}

void replace_line(ModelStream& s) {
    detail::settle(s, &LineLedger::replaced);
    auto length = static_cast<std::size_t>(s.line_end - s.line);
    if (s.text && !s.line_open && detail::ends_crlf(s)) --length;  // its CR LF is read as LF
    if (s.line_open || length > READ_LIMIT) {
        detail::end_open_line(s);
        write_from(s, s.line + READ_LIMIT);
    }
    detail::clear_line(s);
}

void write_inserted(ModelStream& s, std::string_view text) {
    detail::end_open_line(s);
    for (char c : text) {
        if (c == '\n' && s.text) detail::emit(s, "\r", 1);
        detail::emit(s, &c, 1);
    }
}

bool quote_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    detail::end_open_line(s);
    detail::settle(s, &LineLedger::written);
    detail::emit(s, "\"", 1);
    // The value's characters: its bytes without the line end. In text mode a CR that ends
    // one part of a long value is held back until the next part shows whether it is the CR
    // of the CR LF.
    const char* from = s.line;
    bool held_cr = false;
    while (s.line_open) {
        if (held_cr) detail::emit(s, "\r", 1);
        held_cr = s.text && s.line_end[-1] == '\r';
        detail::emit_input(s, from, s.line_end - (held_cr ? 1 : 0));
        next_part(s);
        from = s.line;
    }
    const char* end = s.line_end;
    bool has_lf = end > s.line && end[-1] == '\n';
    if (has_lf) --end;
    if (held_cr && !(has_lf && end == s.line)) detail::emit(s, "\r", 1);
    if (s.text && has_lf && end > s.line && end[-1] == '\r') --end;
    detail::emit_input(s, from, end);
    if (s.text) {
        detail::emit(s, "\"\r\n", 3);
    } else {
        detail::emit(s, "\"\n", 2);
    }
    detail::clear_line(s);
    return true;
}

}  // namespace zv::upgrade
