// The model file conversion as it was first built, kept whole as an oracle: the line stream
// read piece by piece into a 255-byte line buffer through the file layer's text translation
// (CR LF read as LF, 1Ah ending the input, LF written as CR LF), with the dispatcher and the
// five section converters written over it. The stream that replaced it works on whole input
// blocks in place; the fuzzer and the tests convert the same files with both and demand the
// same bytes and the same line ledger.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file.h"
#include "upgrade/dispatcher.h"
#include "upgrade/model_stream.h"

namespace zv::upgrade::piecewise {

using zv::upgrade::DispatchState;
using zv::upgrade::LineKind;
using zv::upgrade::LineLedger;

constexpr std::size_t LINE_BUFFER_BYTES = 255;
constexpr std::size_t INPUT_BLOCK_BYTES = 1 << 17;
constexpr std::size_t OUTPUT_BLOCK_BYTES = 1 << 17;

struct ModelStream {
    dos::DosFile* input = nullptr;
    dos::DosFile* output = nullptr;
    char line_buffer[LINE_BUFFER_BYTES] = {};
    std::size_t line_length = 0;
    bool output_mid_line = false;
    LineLedger ledger;
    std::vector<char> read_ahead;
    std::size_t read_pos = 0;
    std::size_t read_end = 0;
    bool input_exhausted = false;
    std::vector<char> pending;
    std::size_t pending_bytes = 0;
    int read_error = 0;
    int write_error = 0;
};

inline void flush_stream(ModelStream& s);
inline bool line_complete(const ModelStream& s);

inline bool line_begins(const ModelStream& s, std::string_view prefix) {
    if (s.line_length < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (s.line_buffer[i] != prefix[i]) return false;
    }
    return true;
}

// Hands bytes to the output file, noting the first failure's errno.
inline void write_out(ModelStream& s, const char* data, std::size_t count) {
    errno = 0;
    if (!dos::write_bytes(*s.output, data, count) && s.write_error == 0) {
        s.write_error = errno != 0 ? errno : EIO;
    }
}

inline void put(ModelStream& s, const char* data, std::size_t count) {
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
inline void refill(ModelStream& s) {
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
inline std::size_t read_piece(ModelStream& s) {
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

inline void end_open_line(ModelStream& s) {
    if (s.output_mid_line) put(s, "\n", 1);
}

inline void settle(ModelStream& s, std::uint64_t LineLedger::*fate) {
    if (s.ledger.current_settled) {
        ++s.ledger.faults;
        return;
    }
    s.ledger.current_settled = true;
    ++(s.ledger.*fate);
}

// Reads the next piece of the current line into line_buffer. False when the line has no
// further piece: the piece in line_buffer ended the line or the input ended after it.
inline bool next_piece(ModelStream& s) {
    if (s.line_length == 0 || line_complete(s)) return false;
    s.line_length = read_piece(s);
    return s.line_length > 0;
}

// After a line is consumed nothing of it stays in line_buffer to be looked at again.
inline void clear_line(ModelStream& s) {
    s.line_length = 0;
    s.line_buffer[0] = '\0';
}

inline void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output) {
    s.input = &input;
    s.output = &output;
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

inline void flush_stream(ModelStream& s) {
    if (s.pending_bytes > 0) write_out(s, s.pending.data(), s.pending_bytes);
    s.pending_bytes = 0;
}

inline bool read_next_line(ModelStream& s) {
    if (!s.ledger.current_settled) ++s.ledger.faults;
    s.line_length = read_piece(s);
    if (s.line_length == 0) return false;
    ++s.ledger.read;
    s.ledger.current_settled = false;
    return true;
}

inline bool line_complete(const ModelStream& s) {
    return s.line_length > 0 && s.line_buffer[s.line_length - 1] == '\n';
}

inline void write_line(ModelStream& s) {
    end_open_line(s);
    settle(s, &LineLedger::written);
    do {
        put(s, s.line_buffer, s.line_length);
    } while (next_piece(s));
    clear_line(s);
}

inline void drop_line(ModelStream& s) {
    settle(s, &LineLedger::dropped);
    while (next_piece(s)) {
    }
    clear_line(s);
}

inline void replace_line(ModelStream& s) {
    settle(s, &LineLedger::replaced);
    if (next_piece(s)) {
        end_open_line(s);
        do {
            put(s, s.line_buffer, s.line_length);
        } while (next_piece(s));
    }
    clear_line(s);
}

inline void write_inserted(ModelStream& s, std::string_view text) {
    end_open_line(s);
    put(s, text.data(), text.size());
}

inline bool copy_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    write_line(s);
    return true;
}

inline bool drop_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    drop_line(s);
    return true;
}

inline bool quote_value(ModelStream& s) {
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

inline void copy_rest(ModelStream& s) {
    while (read_next_line(s)) write_line(s);
}

inline DispatchState convert_l_section(ModelStream& s) {
    for (;;) {
        write_line(s);
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
        if (line_begins(s, ":s")) s.line_buffer[1] = 'u';
    }
}

inline DispatchState convert_f_section(ModelStream& s) {
    write_line(s);
    for (;;) {
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
        if (line_begins(s, ":n")) {
            write_line(s);
            if (!copy_value(s)) return DispatchState::INPUT_DONE;
            write_inserted(s, ":t\nList\n");
        } else {
            write_line(s);
        }
    }
}

inline DispatchState convert_g_section(ModelStream& s) {
    write_line(s);
    for (;;) {
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
        if (line_begins(s, ":u") || line_begins(s, ":e")) {
            drop_line(s);
            if (!drop_value(s)) return DispatchState::INPUT_DONE;
        } else {
            write_line(s);
        }
    }
}

enum class PState { P_COPY, P_CHECK, P_SKIP_BLOCK, P_BLOCK, P_FIND_X, P_FIND_Y, P_SKIP_REST };

inline constexpr char BLOCK_ITEMS[] =
    ":t\nLine chart\n"
    ":i\n\"\"\n"
    ":j\n1.EGA\n"
    ":s\nYes\n"
    ":z\nNone\n"
    ":g\nNo\n"
    ":l\nLinear\n"
    ":h\n\"\"\n"
    ":v\n\"\"\n";
inline constexpr char AFTER_X[] = ":u\n#1\n";
inline constexpr char AFTER_Y[] =
    ":f\n1\n"
    ":p\nLines\n"
    ":c\n\"*\"\n"
    ":m\n0\nE\n";

inline DispatchState convert_p_section(ModelStream& s) {
    PState state = PState::P_COPY;
    bool at_end = false;  // the last read met the end of the input
    for (;;) {
        switch (state) {
            case PState::P_COPY:
                write_line(s);
                at_end = !read_next_line(s);
                state = PState::P_CHECK;
                break;
            case PState::P_CHECK:
                if (at_end) return DispatchState::INPUT_DONE;
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, "#0")) {
                    state = PState::P_SKIP_BLOCK;
                } else if (line_begins(s, "#")) {
                    state = PState::P_BLOCK;
                } else {
                    state = PState::P_COPY;
                }
                break;
            case PState::P_SKIP_BLOCK:
                drop_line(s);
                if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, "#")) state = PState::P_BLOCK;
                break;
            case PState::P_BLOCK:
                write_line(s);
                write_inserted(s, BLOCK_ITEMS);
                // The block line, looked at first in P_FIND_X, is neither "=" nor ":x": the
                // search goes on with the next line.
                if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                state = PState::P_FIND_X;
                break;
            case PState::P_FIND_X:
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, ":x")) {
                    write_line(s);
                    if (!copy_value(s)) return DispatchState::INPUT_DONE;
                    write_inserted(s, AFTER_X);
                    // The x value is written already; the search for ":y" starts after it,
                    // so a value beginning "=" or ":y" is neither written twice nor taken
                    // for a section or a y item.
                    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                    state = PState::P_FIND_Y;
                } else {
                    drop_line(s);
                    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                }
                break;
            case PState::P_FIND_Y:
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, ":y")) {
                    write_line(s);
                    if (!copy_value(s)) return DispatchState::INPUT_DONE;
                    write_inserted(s, AFTER_Y);
                    state = PState::P_SKIP_REST;
                } else {
                    drop_line(s);
                    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                }
                break;
            case PState::P_SKIP_REST:
                if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, "#")) {
                    state = PState::P_CHECK;
                } else {
                    drop_line(s);
                }
                break;
        }
    }
}

enum class TState { T_COPY, T_CHECK, T_SKIP_BLOCK, T_ITEMS };

inline constexpr char AFTER_V[] =
    ":f\n1\n"
    ":r\n\"\"\n"
    ":c\n\"\"\n";
inline constexpr char AFTER_T[] = ":u\n#1\n";
inline constexpr char END_LINE[] = "E\n";

inline DispatchState convert_t_section(ModelStream& s) {
    TState state = TState::T_COPY;
    bool at_end = false;  // the last read met the end of the input
    for (;;) {
        switch (state) {
            case TState::T_COPY:
                write_line(s);
                at_end = !read_next_line(s);
                state = TState::T_CHECK;
                break;
            case TState::T_CHECK:
                if (at_end) return DispatchState::INPUT_DONE;
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, "#0")) {
                    state = TState::T_SKIP_BLOCK;
                } else if (line_begins(s, "#")) {
                    write_line(s);
                    state = TState::T_ITEMS;
                } else {
                    state = TState::T_COPY;
                }
                break;
            case TState::T_SKIP_BLOCK:
                drop_line(s);
                if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
                if (line_begins(s, "#")) {
                    write_line(s);
                    state = TState::T_ITEMS;
                }
                break;
            case TState::T_ITEMS:
                // The section ending at the end of the input gets no end line.
                if (!read_next_line(s)) return DispatchState::INPUT_DONE;
                if (line_begins(s, "=")) {
                    write_inserted(s, END_LINE);
                    return DispatchState::HAVE_LINE;
                }
                if (line_begins(s, ":v")) {
                    write_line(s);
                    if (!copy_value(s)) return DispatchState::INPUT_DONE;
                    write_inserted(s, AFTER_V);
                } else if (line_begins(s, ":t")) {
                    write_line(s);
                    if (!quote_value(s)) return DispatchState::INPUT_DONE;
                    write_inserted(s, AFTER_T);
                } else if (line_begins(s, ":f")) {
                    drop_line(s);
                    if (!drop_value(s)) return DispatchState::INPUT_DONE;
                } else if (line_begins(s, ":h")) {
                    write_line(s);
                    if (!quote_value(s)) return DispatchState::INPUT_DONE;
                } else {
                    write_line(s);
                }
                break;
        }
    }
}

inline LineKind classify_line(const char* line) {
    if (std::strncmp(line, "ZV!", 3) == 0) return LineKind::LINE_HEADER;
    if (line[0] != '=') return LineKind::LINE_OTHER;
    switch (line[1]) {
        case 'l':
            return LineKind::LINE_SECTION_L;
        case 'f':
            return LineKind::LINE_SECTION_F;
        case 'p':
            return LineKind::LINE_SECTION_P;
        case 't':
            return LineKind::LINE_SECTION_T;
        case 'g':
            return LineKind::LINE_SECTION_G;
        default:
            return LineKind::LINE_OTHER;
    }
}

inline int write_new_header(ModelStream& s) {
    write_inserted(s, "ZV+1\n");
    return s.line_buffer[3] == '2' ? 1 : 0;
}

inline void convert_lines(ModelStream& s) {
    if (!read_next_line(s)) return;
    if (line_begins(s, NEW_HEADER_PREFIX)) {
        write_line(s);
        copy_rest(s);
        return;
    }
    DispatchState state = DispatchState::HAVE_LINE;  // the first line is in line_buffer
    while (state != DispatchState::INPUT_DONE) {
        if (state == DispatchState::READ_LINE && !read_next_line(s)) break;
        switch (classify_line(s.line_buffer)) {
            case LineKind::LINE_HEADER: {
                // The new header takes the place of the old header line (of its first
                // read, when the line is longer than that).
                int keep_rest = write_new_header(s);
                replace_line(s);
                if (keep_rest == 1) {
                    copy_rest(s);
                    state = DispatchState::INPUT_DONE;
                } else {
                    state = DispatchState::READ_LINE;
                }
                break;
            }
            case LineKind::LINE_SECTION_L:
                state = convert_l_section(s);
                break;
            case LineKind::LINE_SECTION_F:
                state = convert_f_section(s);
                break;
            case LineKind::LINE_SECTION_P:
                state = convert_p_section(s);
                break;
            case LineKind::LINE_SECTION_T:
                state = convert_t_section(s);
                break;
            case LineKind::LINE_SECTION_G:
                state = convert_g_section(s);
                break;
            case LineKind::LINE_OTHER:
                write_line(s);
                state = DispatchState::READ_LINE;
                break;
        }
    }
}

inline void convert_model_stream(ModelStream& s) {
    convert_lines(s);
    flush_stream(s);
}

// Converts the bytes of a model file as the old stream did, through memory streams.
inline std::string convert_model_text(const std::string& input, dos::FileMode mode,
                                      LineLedger* ledger = nullptr) {
    if (ledger) *ledger = LineLedger{};
    if (input.empty()) return "";
    std::string buffer = input;
    dos::ScopedFile in_owner;
    in_owner.file.mode = mode;
    in_owner.file.fp = fmemopen(buffer.data(), buffer.size(), "rb");
    char* out_data = nullptr;
    std::size_t out_size = 0;
    dos::ScopedFile out_owner;
    out_owner.file.mode = mode;
    out_owner.file.fp = open_memstream(&out_data, &out_size);
    std::string result;
    if (in_owner.file.fp && out_owner.file.fp) {
        ModelStream stream;
        start_stream(stream, in_owner.file, out_owner.file);
        convert_model_stream(stream);
        if (ledger) *ledger = stream.ledger;
    }
    in_owner.close();
    out_owner.close();
    if (out_data) result.assign(out_data, out_size);
    std::free(out_data);
    return result;
}

}  // namespace zv::upgrade::piecewise
