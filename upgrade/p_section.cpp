// The "=p" converter: a state machine that rebuilds every block of the section around its
// ":x" and ":y" items with the items the new layout adds, and drops "#0" blocks.
#include "upgrade/section_converters.h"

namespace zv::upgrade {

namespace {

enum class PState { P_COPY, P_CHECK, P_SKIP_BLOCK, P_BLOCK, P_FIND_X, P_FIND_Y, P_SKIP_REST };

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

DispatchState convert_p_section(ModelStream& s) {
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

}  // namespace zv::upgrade
