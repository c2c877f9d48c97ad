// The per-file dispatcher: reads a model file line by line, rewrites its header line, copies
// the lines that belong to no known section and hands each known section to its converter.
#pragma once

#include "upgrade/model_stream.h"

namespace zv::upgrade {

// What the current line begins with.
enum class LineKind {
    LINE_OTHER = 0,
    LINE_HEADER = 1,     // "ZV!", the old header line
    LINE_SECTION_L = 2,  // "=l"
    LINE_SECTION_F = 3,  // "=f"
    LINE_SECTION_P = 4,  // "=p"
    LINE_SECTION_T = 5,  // "=t"
    LINE_SECTION_G = 6,  // "=g"
};

// The dispatcher's state, which is also what every section converter returns.
enum class DispatchState {
    READ_LINE = 0,   // the next input line is to be read
    HAVE_LINE = 1,   // the current line begins "=", read but not written
    INPUT_DONE = 2,  // the input is at its end (or the rest has been copied)
};

// The first line of a model file already in the new layout begins with this.
inline constexpr char NEW_HEADER_PREFIX[] = "ZV+1";

// The kind of a section line by its letter (the character after "=").
inline constexpr auto SECTION_KINDS = [] {
    struct Table {
        LineKind by_letter[256] = {};
    } table;
    table.by_letter[static_cast<unsigned char>('l')] = LineKind::LINE_SECTION_L;
    table.by_letter[static_cast<unsigned char>('f')] = LineKind::LINE_SECTION_F;
    table.by_letter[static_cast<unsigned char>('p')] = LineKind::LINE_SECTION_P;
    table.by_letter[static_cast<unsigned char>('t')] = LineKind::LINE_SECTION_T;
    table.by_letter[static_cast<unsigned char>('g')] = LineKind::LINE_SECTION_G;
    return table;
}();

// The line's first characters decide; the line ends in an LF or a NUL, and no more of it is
// looked at than up to the first character that differs.
inline LineKind classify_line(const char* line) {
    if (line[0] == '=') return SECTION_KINDS.by_letter[static_cast<unsigned char>(line[1])];
    if (line[0] == 'Z' && line[1] == 'V' && line[2] == '!') return LineKind::LINE_HEADER;
    return LineKind::LINE_OTHER;
}

// Writes the new header line "ZV+1\n"; returns 1 if the old header, the current line, has the
// version character "2" after "ZV!", else 0.
int write_new_header(ModelStream& s);

// Converts the whole input of the stream into its output. A file whose first line is
// already the new header is copied unchanged, so that it is never converted twice.
void convert_model_stream(ModelStream& s);

}  // namespace zv::upgrade
