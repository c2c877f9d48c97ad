// The per-file dispatcher: reads a model file line by line, rewrites its header line, copies
// the lines that belong to no known section and hands each known section to its converter.
#pragma once

#include "upgrade/model_stream.h"

namespace zv::upgrade {

// What the line in line_buffer begins with.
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
    HAVE_LINE = 1,   // line_buffer holds a line beginning "=", read but not written
    INPUT_DONE = 2,  // the input is at its end (or the rest has been copied)
};

// The first line of a model file already in the new layout begins with this.
inline constexpr char NEW_HEADER_PREFIX[] = "ZV+1";

LineKind classify_line(const char* line);

// Writes the new header line "ZV+1\n"; returns 1 if the old header in line_buffer has the
// version character "2" after "ZV!", else 0.
int write_new_header(ModelStream& s);

// Converts the whole input of the stream into its output. A file whose first line is
// already the new header is copied unchanged, so that it is never converted twice.
void convert_model_stream(ModelStream& s);

}  // namespace zv::upgrade
