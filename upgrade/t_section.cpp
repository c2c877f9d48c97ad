// The "=t" converter: a state machine that copies the section up to its first kept block,
// then extends ":v" and ":t" items, quotes ":t" and ":h" values, drops ":f" items and
// closes the section with an end line.
#include "upgrade/section_converters.h"

namespace zv::upgrade {

namespace {

enum class TState { T_COPY, T_CHECK, T_SKIP_BLOCK, T_ITEMS };

constexpr InsertedLines AFTER_V{
    ":f\n1\n"
    ":r\n\"\"\n"
    ":c\n\"\"\n"};
constexpr InsertedLines AFTER_T{":u\n#1\n"};
constexpr InsertedLines END_LINE{"E\n"};

}  // namespace

DispatchState convert_t_section(ModelStream& s) {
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

}  // namespace zv::upgrade
