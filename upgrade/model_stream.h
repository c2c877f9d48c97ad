// The line stream that the dispatcher and the section converters share: the open input and
// output model files, `line_buffer` with the current line, and the ledger that accounts for
// every line read (written, dropped or replaced, each exactly once).
//
// Reads store at most 254 characters, so a longer line arrives in pieces. The first piece is
// the line as the dispatcher and the converters look at it (its kind, its marker); the rest
// of the line goes wherever its first piece goes, written or dropped with it, so no part of
// a long line is taken for a section, a marker or a value of its own. The one exception is
// the old header line: the new header replaces its first piece, and the rest stays as the
// line that a read in pieces makes of it. A last line without a line end is still a
// line; when anything is written after it, a line end is supplied first, so that no two
// lines run together in the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/file.h"
#include "platform/dos/replace_file.h"

namespace zv::upgrade {

// A read stores at most LINE_BUFFER_BYTES - 1 = 254 characters and the terminator.
constexpr std::size_t LINE_BUFFER_BYTES = 255;
// The input is taken from the file layer (text already translated) in blocks of this size and
// split into lines there; output is gathered and handed to the file layer in blocks of this
// size. Memory stays the same whatever the size of the file.
constexpr std::size_t INPUT_BLOCK_BYTES = 1 << 17;
constexpr std::size_t OUTPUT_BLOCK_BYTES = 1 << 17;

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

struct ModelStream {
    dos::DosFile* input = nullptr;
    dos::DosFile* output = nullptr;
    dos::ReplaceFile* replacement = nullptr;  // when set, output goes through it instead
    char line_buffer[LINE_BUFFER_BYTES] = {};
    std::size_t line_length = 0;
    bool output_mid_line = false;  // the last byte written was not a line end
    LineLedger ledger;
    std::vector<char> read_ahead;  // input bytes taken from the file, not yet read as lines
    std::size_t read_pos = 0;
    std::size_t read_end = 0;
    bool input_exhausted = false;  // the file layer has no more bytes
    std::vector<char> pending;     // written bytes not yet handed to the output file
    std::size_t pending_bytes = 0;
    int read_error = 0;   // errno of a failed read (the input then ends there)
    int write_error = 0;  // errno of the first failed write
};

// Sets up a stream over two open files.
void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output);
// Hands every byte written so far to the output file.
void flush_stream(ModelStream& s);

// Reads the next line's first piece into line_buffer. False at the end of the input, which
// is reached when a read returns nothing.
bool read_next_line(ModelStream& s);

// The current line begins with `prefix` (case-sensitive).
inline bool line_begins(const ModelStream& s, std::string_view prefix) {
    if (s.line_length < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (s.line_buffer[i] != prefix[i]) return false;
    }
    return true;
}
// The piece in line_buffer ends with a line end (the line is not longer than the piece).
bool line_complete(const ModelStream& s);

// Writes the current line unchanged, all of it.
void write_line(ModelStream& s);
// Leaves the current line, all of it, out of the output.
void drop_line(ModelStream& s);
// Leaves the current line's first piece out: what was written in its place replaces it.
// The rest of a line longer than one read is written unchanged as a line of its own.
void replace_line(ModelStream& s);
// Writes lines of the converter's own (each ending in "\n").
void write_inserted(ModelStream& s, std::string_view text);

// The value line of an item: reads it and writes, drops or quotes it.
// False when the input ends before the value: the marker was the last line.
bool copy_value(ModelStream& s);
bool drop_value(ModelStream& s);
// Writes the value in double quotes: a quote, the value's characters up to its line end,
// a quote and a line end. Quotes already in the value are kept.
bool quote_value(ModelStream& s);

// Copies every remaining line unchanged.
void copy_rest(ModelStream& s);

}  // namespace zv::upgrade
