// The single-loop section converters: l (marker rename), f (inserted list type) and
// g (dropped items).
#include "upgrade/section_converters.h"

namespace zv::upgrade {

namespace {

// Each converter writes the section line it was entered on, then works line by line until a line
// beginning "=" is left current and unwritten for the caller, or the input ends.
constexpr InsertedLines LIST_TYPE{":t\nList\n"};

}  // namespace

DispatchState convert_l_section(ModelStream& s) {
    write_line(s);
    for (;;) {
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
        if (line_begins(s, ":s")) {
            // Index 1 is the letter after the colon, so ":s" goes out as ":u".
            write_line_with_char(s, 1, 'u');
        } else {
            write_line(s);
        }
    }
}

DispatchState convert_f_section(ModelStream& s) {
    write_line(s);
    for (;;) {
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
        if (line_begins(s, ":n")) {
            write_line(s);
            // Taking the value here keeps one that begins "=" from ending the section.
            if (!copy_value(s)) return DispatchState::INPUT_DONE;
            // ":n", "Age" becomes ":n", "Age", ":t", "List"; a value lacking its line end gets one
            // first.
            write_inserted(s, LIST_TYPE);
        } else {
            write_line(s);
        }
    }
}

DispatchState convert_g_section(ModelStream& s) {
    write_line(s);
    for (;;) {
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
        if (line_begins(s, ":u") || line_begins(s, ":e")) {
            drop_line(s);
            // The value must go with its marker, or the loop would copy it as a stray line.
            if (!drop_value(s)) return DispatchState::INPUT_DONE;
        } else {
            write_line(s);
        }
    }
}

}  // namespace zv::upgrade
