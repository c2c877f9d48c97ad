// The "=t" converter: a state machine that copies the section up to its first kept block,
// then extends ":v" and ":t" items, quotes ":t" and ":h" values, drops ":f" items and
// closes the section with an end line.
#include "upgrade/section_converters.h"

namespace zv::upgrade {

namespace {

constexpr InsertedLines AFTER_V{
    ":f\n1\n"
    ":r\n\"\"\n"
    ":c\n\"\"\n"};
constexpr InsertedLines AFTER_T{":u\n#1\n"};
constexpr InsertedLines END_LINE{"E\n"};

}  // namespace

// Each state of the machine is a label and a transition a jump to it, as in the "=p"
// converter.
DispatchState convert_t_section(ModelStream& s) {
T_COPY:
    write_line(s);
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
    // T_CHECK
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (line_begins(s, "#0")) goto T_SKIP_BLOCK;
    if (!line_begins(s, "#")) goto T_COPY;
    write_line(s);
    goto T_ITEMS;
T_SKIP_BLOCK:
    drop_line(s);
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (!line_begins(s, "#")) goto T_SKIP_BLOCK;
    write_line(s);
T_ITEMS:
    for (;;) {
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
    }
}

}  // namespace zv::upgrade
