// The "=p" converter: a state machine that rebuilds every block of the section around its
// ":x" and ":y" items with the items the new layout adds, and drops "#0" blocks.
#include "upgrade/section_converters.h"

namespace zv::upgrade {

namespace {

constexpr InsertedLines BLOCK_ITEMS{
    ":t\nLine chart\n"
    ":i\n\"\"\n"
    ":j\n1.EGA\n"
    ":s\nYes\n"
    ":z\nNone\n"
    ":g\nNo\n"
    ":l\nLinear\n"
    ":h\n\"\"\n"
    ":v\n\"\"\n"};
constexpr InsertedLines AFTER_X{":u\n#1\n"};
constexpr InsertedLines AFTER_Y{
    ":f\n1\n"
    ":p\nLines\n"
    ":c\n\"*\"\n"
    ":m\n0\nE\n"};

}  // namespace

// Each state of the machine is a label; a transition is a jump to the next state's label, so
// the way from one state to the next is a plain branch the processor learns, line by line.
DispatchState convert_p_section(ModelStream& s) {
P_COPY:
    write_line(s);
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
P_CHECK:
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (line_begins(s, "#0")) goto P_SKIP_BLOCK;
    if (line_begins(s, "#")) goto P_BLOCK;
    goto P_COPY;
P_SKIP_BLOCK:
    drop_line(s);
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (line_begins(s, "#")) goto P_BLOCK;
    goto P_SKIP_BLOCK;
P_BLOCK:
    write_line(s);
    write_inserted(s, BLOCK_ITEMS);
    // The block line, looked at first in P_FIND_X, is neither "=" nor ":x": the search goes
    // on with the next line.
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
P_FIND_X:
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (!line_begins(s, ":x")) {
        drop_line(s);
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        goto P_FIND_X;
    }
    write_line(s);
    if (!copy_value(s)) return DispatchState::INPUT_DONE;
    write_inserted(s, AFTER_X);
    // The x value is written already; the search for ":y" starts after it, so a value
    // beginning "=" or ":y" is neither written twice nor taken for a section or a y item.
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
P_FIND_Y:
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (!line_begins(s, ":y")) {
        drop_line(s);
        if (!read_next_line(s)) return DispatchState::INPUT_DONE;
        goto P_FIND_Y;
    }
    write_line(s);
    if (!copy_value(s)) return DispatchState::INPUT_DONE;
    write_inserted(s, AFTER_Y);
P_SKIP_REST:
    if (!read_next_line(s)) return DispatchState::INPUT_DONE;
    if (line_begins(s, "=")) return DispatchState::HAVE_LINE;
    if (line_begins(s, "#")) goto P_CHECK;
    drop_line(s);
    goto P_SKIP_REST;
}

}  // namespace zv::upgrade
