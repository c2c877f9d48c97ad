// The per-file dispatcher: header rewrite, section dispatch, unchanged copy of the rest.
#include "upgrade/dispatcher.h"

#include "upgrade/section_converters.h"

namespace zv::upgrade {

namespace {

constexpr InsertedLines NEW_HEADER{"ZV+1\n"};

}  // namespace

int write_new_header(ModelStream& s) {
    write_inserted(s, NEW_HEADER);
    // The line is a header line: it begins "ZV!", so its fourth character is there.
    return s.line[3] == '2' ? 1 : 0;
}

namespace {

void convert_lines(ModelStream& s) {
    if (!read_next_line(s)) return;
    if (line_begins(s, NEW_HEADER_PREFIX)) {
        write_line(s);
        copy_rest(s);
        return;
    }
    DispatchState state = DispatchState::HAVE_LINE;  // the first line is current
    while (state != DispatchState::INPUT_DONE) {
        if (state == DispatchState::READ_LINE && !read_next_line(s)) break;
        switch (classify_line(s.line)) {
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

}  // namespace

void convert_model_stream(ModelStream& s) {
    convert_lines(s);
    flush_stream(s);
}

}  // namespace zv::upgrade
