// The per-file dispatcher: header rewrite, section dispatch, unchanged copy of the rest.
#include "upgrade/dispatcher.h"

#include <cstring>

#include "upgrade/section_converters.h"

namespace zv::upgrade {

LineKind classify_line(const char* line) {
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

int write_new_header(ModelStream& s) {
    write_inserted(s, "ZV+1\n");
    return s.line_buffer[3] == '2' ? 1 : 0;
}

void convert_model_stream(ModelStream& s) {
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
                // The new header takes the old header line's place.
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

}  // namespace zv::upgrade
