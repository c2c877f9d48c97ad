// The line stream that the dispatcher and the section converters share: the open input and
// output model files, the current line, and the ledger that accounts for every line read
// (written, dropped or replaced, each exactly once).
//
// The input is read in large blocks and worked on in place. Line ends are found with a bit
// mask of the block's LF bytes, 64 bytes at a time, and the current line is a view into the
// block from its first byte to its LF. In text mode a CR LF is read as LF and an LF is written
// as CR LF, so a line written unchanged goes out exactly as it came in, CR LF and all: it is
// copied from the block as it stands into the output buffer, which reaches the file in large
// writes. Only a line with a bare LF (which gains a CR), a value put in quotes and a
// line longer than a block take the slower way. A 1Ah byte ends the input in text mode; a CR
// not followed by LF is an ordinary character.
//
// Reads of the original store at most 254 characters, so a longer line arrives in pieces.
// The first piece is the line as the dispatcher and the converters look at it; since they
// look at a line's first characters only, the line is looked at in place, and the rest of a
// long line goes wherever its first piece goes, written or dropped with it, so no part of a
// long line is taken for a section, a marker or a value of its own. The one exception is the
// old header line: the new header replaces its first piece, and the rest stays as the line
// that a read in pieces makes of it. A last line without a line end is still a line; when
// anything is written after it, a line end is supplied first, so that no two lines run
// together in the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos/file.h"
#include "platform/dos/replace_file.h"

// The calls made for every line are inlined into the converters.
#define ZV_LINE_OP [[gnu::always_inline]] inline

namespace zv::upgrade {

// A read of the original stores at most LINE_BUFFER_BYTES - 1 = 254 characters.
constexpr std::size_t LINE_BUFFER_BYTES = 255;
constexpr std::size_t READ_LIMIT = LINE_BUFFER_BYTES - 1;
// The input is read in blocks of this size and the output handed to the file in blocks of
// this size; memory stays the same whatever the size of the file. A line longer than an
// input block streams through it in parts.
constexpr std::size_t INPUT_BLOCK_BYTES = 1 << 18;
constexpr std::size_t OUTPUT_BLOCK_BYTES = 1 << 18;

// Every line read ends up in exactly one of written, dropped or replaced. A line that is
// left without a fate when the next one is read, or is given two, counts as a fault.
struct LineLedger {
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    std::uint64_t dropped = 0;
    std::uint64_t replaced = 0;  // old header lines, whose place the new header takes
    std::uint64_t faults = 0;
    bool current_settled = true;
};

// Lines a converter adds, spelt with "\n" line ends, and their CR LF form for text mode,
// both made when the program is compiled.
template <std::size_t N>
struct InsertedLines {
    char lf[N] = {};
    char crlf[2 * N] = {};
    std::size_t lf_size = 0;
    std::size_t crlf_size = 0;

    consteval InsertedLines(const char (&text)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            lf[lf_size++] = text[i];
            if (text[i] == '\n') crlf[crlf_size++] = '\r';
            crlf[crlf_size++] = text[i];
        }
    }
};

struct ModelStream {
    dos::DosFile* input = nullptr;
    dos::DosFile* output = nullptr;  // takes the bytes as they go to disk
    // When set, output goes through it instead; its file takes the bytes unchanged (binary).
    dos::ReplaceFile* replacement = nullptr;
    bool text = false;  // DOS text: CR LF read as LF, 1Ah ends the input, LF written as CR LF

    // The current line: from `line` to `line_end`, which is just past its LF or, for a last
    // line without one, the end of the input. `line` is empty_line when no line is current.
    // The byte after the input's end is a NUL, so a look at a line's first characters stops
    // at its LF or at that NUL at the latest.
    char* line = nullptr;
    char* line_end = nullptr;
    bool line_open = false;  // the line goes on past the end of the block (longer than it)
    char empty_line[8] = {};
    bool output_mid_line = false;  // the last byte written was not a line end
    LineLedger ledger;

    // The input block: block[0, data_end) holds bytes read and not yet passed; `next` is
    // where the next line starts. The LF scan keeps the LF positions at or after `next` in
    // the 64-byte window starting at `window` as bits of lf_bits.
    std::vector<char> input_storage;
    char* block = nullptr;
    char* data_end = nullptr;
    char* next = nullptr;
    const char* window = nullptr;
    std::uint64_t lf_bits = 0;
    bool input_ended = false;  // nothing more comes from the file (its end, a 1Ah, a failure)

    // Output: bytes gathered in out[0, out_used), handed to the file when out_capacity would
    // be passed. The vector is longer than that, so that a short line may be copied as a
    // fixed 32 bytes.
    std::vector<char> out;
    std::size_t out_used = 0;
    std::size_t out_capacity = 0;

    int read_error = 0;   // errno of a failed read (the input then ends there)
    int write_error = 0;  // errno of the first failed write
};

// Sets up a stream over two open files. The input's mode decides text or binary; the output
// receives the bytes exactly as they are to stand on disk (in text mode the stream itself
// writes CR LF), whatever the output file's own mode.
void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output);
// Hands every byte written so far to the output file.
void flush_stream(ModelStream& s);

namespace detail {

// The bits of the LF bytes among the 64 bytes at p (bit k for p[k]).
inline std::uint64_t lf_bits_of(const char* p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        bits |= static_cast<std::uint64_t>(m) << (16 * k);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= static_cast<std::uint64_t>(p[k] == '\n') << k;
    return bits;
#endif
}

// The next LF at or after s.next in the block, or nullptr when the block holds none.
ZV_LINE_OP char* find_lf(ModelStream& s) {
    while (s.lf_bits == 0) {
        if (s.data_end - s.window <= 64) return nullptr;
        s.window += 64;
        s.lf_bits = lf_bits_of(s.window);
        std::size_t left = static_cast<std::size_t>(s.data_end - s.window);
        if (left < 64) s.lf_bits &= (std::uint64_t{1} << left) - 1;
    }
    char* lf = const_cast<char*>(s.window) + __builtin_ctzll(s.lf_bits);
    s.lf_bits &= s.lf_bits - 1;
    return lf;
}

// The current line's LF is preceded by a CR (the byte before a line is an LF or, at the
// block's start, a NUL, so a line holding only an LF is never taken for a CR LF).
inline bool ends_crlf(const ModelStream& s) {
    return s.line_end[-1] == '\n' && s.line_end[-2] == '\r';
}

// A line ending in an LF that goes out byte for byte as it came in when written unchanged:
// in text mode it ends in CR LF. (A line longer than the block, or a last line without a
// line end, ends in no LF.)
ZV_LINE_OP bool ends_as_written(const ModelStream& s) {
    if (!s.text) return s.line_end[-1] == '\n';
    std::uint16_t end;
    __builtin_memcpy(&end, s.line_end - 2, 2);
    return end == ('\r' | '\n' << 8);
}

void append_out(ModelStream& s, const char* data, std::size_t count);
bool read_line_across_blocks(ModelStream& s);
void write_line_slow(ModelStream& s);
void drop_open_line(ModelStream& s);
void quote_line_slow(ModelStream& s);

// Bytes that go out after everything written so far.
ZV_LINE_OP void emit(ModelStream& s, const char* data, std::size_t count) {
    if (s.out_used + count <= s.out_capacity) [[likely]] {
        __builtin_memcpy(s.out.data() + s.out_used, data, count);
        s.out_used += count;
        return;
    }
    append_out(s, data, count);
}

// Bytes of the input block that go out as they are. The block has room after its data, so
// a short run is copied as 32 bytes whatever its length, without a call or a branch on it.
ZV_LINE_OP void emit_input(ModelStream& s, const char* begin, const char* end) {
    auto count = static_cast<std::size_t>(end - begin);
    if (count <= 32 && s.out_used + 32 <= s.out_capacity) [[likely]] {
        char* __restrict to = s.out.data() + s.out_used;
        const char* __restrict from = begin;
        __builtin_memcpy(to, from, 16);
        __builtin_memcpy(to + 16, from + 16, 16);
        s.out_used += count;
        return;
    }
    append_out(s, begin, count);
}

inline void end_open_line(ModelStream& s) {
    if (s.output_mid_line) [[unlikely]] {
        if (s.text) {
            emit(s, "\r\n", 2);
        } else {
            emit(s, "\n", 1);
        }
        s.output_mid_line = false;
    }
}

ZV_LINE_OP void settle(ModelStream& s, std::uint64_t LineLedger::*fate) {
    if (s.ledger.current_settled) [[unlikely]] {
        ++s.ledger.faults;
        return;
    }
    s.ledger.current_settled = true;
    ++(s.ledger.*fate);
}

// After a line is consumed nothing of it stays to be looked at again.
ZV_LINE_OP void clear_line(ModelStream& s) {
    s.line = s.empty_line;
    s.line_end = s.empty_line;
    s.line_open = false;
}

}  // namespace detail

// Reads the next line. False at the end of the input.
ZV_LINE_OP bool read_next_line(ModelStream& s) {
    if (!s.ledger.current_settled) ++s.ledger.faults;
    char* lf = detail::find_lf(s);
    if (lf != nullptr) [[likely]] {
        s.line = s.next;
        s.line_end = lf + 1;
        s.next = lf + 1;
        s.line_open = false;
    } else if (!detail::read_line_across_blocks(s)) {
        return false;
    }
    ++s.ledger.read;
    s.ledger.current_settled = false;
    return true;
}

// The current line begins with `prefix` (case-sensitive). The prefix holds no CR, LF or NUL,
// so the comparison stops at the line's end at the latest.
ZV_LINE_OP bool line_begins(const ModelStream& s, std::string_view prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (s.line[i] != prefix[i]) return false;
    }
    return true;
}

// Writes the current line unchanged, all of it.
ZV_LINE_OP void write_line(ModelStream& s) {
    detail::end_open_line(s);
    detail::settle(s, &LineLedger::written);
    if (detail::ends_as_written(s)) [[likely]] {
        detail::emit_input(s, s.line, s.line_end);
    } else {
        detail::write_line_slow(s);
    }
    detail::clear_line(s);
}

// Writes the current line with character `at` (within its first characters, and no line
// end) changed to `c`: a converter renaming a marker it has just recognised. The copy in
// the output is changed rather than the line in the block, as a store into the block just
// before the copy reads it would hold the copy up.
ZV_LINE_OP void write_line_with_char(ModelStream& s, std::size_t at, char c) {
    detail::end_open_line(s);
    detail::settle(s, &LineLedger::written);
    auto count = static_cast<std::size_t>(s.line_end - s.line);
    if (detail::ends_as_written(s) && count <= 32 && s.out_used + 32 <= s.out_capacity) [[likely]] {
        char* to = s.out.data() + s.out_used;
        __builtin_memcpy(to, s.line, 16);
        __builtin_memcpy(to + 16, s.line + 16, 16);
        to[at] = c;
        s.out_used += count;
    } else {
        s.line[at] = c;
        detail::write_line_slow(s);
    }
    detail::clear_line(s);
}

// Leaves the current line, all of it, out of the output.
ZV_LINE_OP void drop_line(ModelStream& s) {
    detail::settle(s, &LineLedger::dropped);
    if (s.line_open) [[unlikely]]
        detail::drop_open_line(s);
    detail::clear_line(s);
}

// Leaves the current line's first piece out: what was written in its place replaces it.
// The rest of a line longer than one read is written unchanged as a line of its own.
void replace_line(ModelStream& s);

// Writes lines of the converter's own (each ending in "\n").
template <std::size_t N>
ZV_LINE_OP void write_inserted(ModelStream& s, const InsertedLines<N>& lines) {
    detail::end_open_line(s);
    if (s.text) {
        detail::emit(s, lines.crlf, lines.crlf_size);
    } else {
        detail::emit(s, lines.lf, lines.lf_size);
    }
}
void write_inserted(ModelStream& s, std::string_view text);

// The value line of an item: reads it and writes, drops or quotes it.
// False when the input ends before the value: the marker was the last line.
ZV_LINE_OP bool copy_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    write_line(s);
    return true;
}
ZV_LINE_OP bool drop_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    drop_line(s);
    return true;
}
// Writes the value in double quotes: a quote, the value's characters up to its line end,
// a quote and a line end. Quotes already in the value are kept.
bool quote_value(ModelStream& s);

// Copies every remaining line unchanged.
inline void copy_rest(ModelStream& s) {
    while (read_next_line(s)) write_line(s);
}

}  // namespace zv::upgrade
