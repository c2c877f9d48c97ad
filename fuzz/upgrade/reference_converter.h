// A second, plain rendering of the model file conversion over a list of whole lines, kept
// apart from the streaming one so the fuzzer can compare the two. It follows the same
// rules: sections l, f, p and t and g as the converters rewrite them, values taken as they
// come, a marker at the end of the input ending its item, a last line without a line end
// given one only when something is written after it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace zv::upgrade::reference {

struct Converter {
    std::vector<std::string> lines;  // each with its "\n", the last one perhaps without
    std::size_t i = 0;
    std::string out;

    bool more() const { return i < lines.size(); }
    bool begins(const char* prefix) const {
        return more() && lines[i].compare(0, std::strlen(prefix), prefix) == 0;
    }
    void emit(const std::string& text) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += text;
    }
    void emit_current() { emit(lines[i++]); }
    void emit_quoted() {
        std::string v = lines[i++];
        if (!v.empty() && v.back() == '\n') v.pop_back();
        emit("\"" + v + "\"\n");
    }

    // Each section returns true when it stopped at a line beginning "=", false at the end.
    bool l_section() {
        emit_current();
        for (;;) {
            if (!more()) return false;
            if (begins("=")) return true;
            if (begins(":s")) lines[i][1] = 'u';
            emit_current();
        }
    }
    bool f_section() {
        emit_current();
        for (;;) {
            if (!more()) return false;
            if (begins("=")) return true;
            if (begins(":n")) {
                emit_current();
                if (!more()) return false;
                emit_current();
                emit(":t\nList\n");
            } else {
                emit_current();
            }
        }
    }
    bool g_section() {
        emit_current();
        for (;;) {
            if (!more()) return false;
            if (begins("=")) return true;
            if (begins(":u") || begins(":e")) {
                ++i;
                if (!more()) return false;
                ++i;
            } else {
                emit_current();
            }
        }
    }
    // Moves to the next line beginning with one of two prefixes; false at the end.
    bool skip_to(const char* a, const char* b) {
        while (more() && !begins(a) && !begins(b)) ++i;
        return more();
    }
    bool p_section() {
        emit_current();
        for (;;) {
            if (!more()) return false;
            if (begins("=")) return true;
            if (begins("#0")) {
                ++i;
                if (!skip_to("#", "=")) return false;
                if (begins("=")) return true;
            } else if (!begins("#")) {
                emit_current();
                continue;
            }
            emit_current();
            emit(
                ":t\nLine chart\n:i\n\"\"\n:j\n1.EGA\n:s\nYes\n:z\nNone\n:g\nNo\n:l\nLinear\n"
                ":h\n\"\"\n:v\n\"\"\n");
            if (!skip_to(":x", "=")) return false;
            if (begins("=")) return true;
            emit_current();
            if (!more()) return false;
            emit_current();
            emit(":u\n#1\n");
            if (!skip_to(":y", "=")) return false;
            if (begins("=")) return true;
            emit_current();
            if (!more()) return false;
            emit_current();
            emit(":f\n1\n:p\nLines\n:c\n\"*\"\n:m\n0\nE\n");
            if (!skip_to("#", "=")) return false;
            if (begins("=")) return true;
        }
    }
    bool t_section() {
        emit_current();
        for (;;) {
            if (!more()) return false;
            if (begins("=")) return true;
            if (begins("#0")) {
                ++i;
                if (!skip_to("#", "=")) return false;
                if (begins("=")) return true;
                break;
            }
            if (begins("#")) break;
            emit_current();
        }
        emit_current();  // the first kept block line
        for (;;) {
            if (!more()) return false;
            if (begins("=")) {
                emit("E\n");
                return true;
            }
            if (begins(":v")) {
                emit_current();
                if (!more()) return false;
                emit_current();
                emit(":f\n1\n:r\n\"\"\n:c\n\"\"\n");
            } else if (begins(":t")) {
                emit_current();
                if (!more()) return false;
                emit_quoted();
                emit(":u\n#1\n");
            } else if (begins(":f")) {
                ++i;
                if (!more()) return false;
                ++i;
            } else if (begins(":h")) {
                emit_current();
                if (!more()) return false;
                emit_quoted();
            } else {
                emit_current();
            }
        }
    }

    std::string run() {
        if (!lines.empty() && lines[0].compare(0, 4, "ZV+1") == 0) {
            while (more()) emit_current();
            return out;
        }
        while (more()) {
            bool section_follows = true;
            if (begins("ZV!")) {
                bool version_2 = lines[i].size() > 3 && lines[i][3] == '2';
                ++i;
                emit("ZV+1\n");
                if (version_2) {
                    while (more()) emit_current();
                    break;
                }
                continue;
            } else if (begins("=l")) {
                section_follows = l_section();
            } else if (begins("=f")) {
                section_follows = f_section();
            } else if (begins("=p")) {
                section_follows = p_section();
            } else if (begins("=t")) {
                section_follows = t_section();
            } else if (begins("=g")) {
                section_follows = g_section();
            } else {
                emit_current();
            }
            if (!section_follows) break;
        }
        return out;
    }
};

// Splits bytes into lines, each keeping its "\n".
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

inline std::string convert(const std::string& text) {
    Converter c;
    c.lines = split_lines(text);
    return c.run();
}

}  // namespace zv::upgrade::reference
