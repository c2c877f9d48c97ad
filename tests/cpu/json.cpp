// The JSON reader and the gzip file reader of json.h.
#include "tests/cpu/json.h"

#include <zlib.h>

namespace zv::test {

namespace {

// Recursive descent over one text: value() picks the kind from the first character past white
// space and calls itself for members and elements, while all methods share and advance the
// position i. A failure clears ok, which nothing sets again, so the loops end and the calls unwind
// with a partial tree that parse_json drops.
struct Parser {
    std::string_view s;
    size_t i = 0;
    bool ok = true;

    void skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    // Leaves i past the white space even when c does not match, so the caller can try another
    // character there.
    bool eat(char c) {
        skip();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Needs i within s, since substr throws beyond the end; value() has checked that before it
    // calls.
    bool literal(std::string_view word) {
        if (s.substr(i, word.size()) != word) return false;
        i += word.size();
        return true;
    }
    // Entered with i on the opening quote; leaves it one past the closing quote.
    std::string string() {
        std::string out;
        ++i;  // opening quote
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c == '\\' && i < s.size()) {
                char e = s[i++];
                switch (e) {
                    case 'n':
                        out += '\n';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'u': {
                        unsigned v = 0;
                        for (int k = 0; k < 4 && i < s.size(); ++k, ++i) {
                            char h = s[i];
                            // Setting bit 20h folds letters to lower case, so A and a both give
                            // 10; the digits 0041 add up to 65.
                            v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        }
                        // Text is kept one byte per escape: 0041 gives A, while 00e9 gives a
                        // question mark.
                        out += v < 0x80 ? char(v) : '?';
                        break;
                    }
                    default:
                        out += e;
                        break;
                }
            } else {
                out += c;
            }
        }
        if (i >= s.size()) ok = false;
        ++i;
        return out;
    }
    JsonValue value(int depth) {
        JsonValue v;
        skip();
        // The outermost value has depth 0, so depth 64 is still read and 65 fails, which bounds
        // the recursion.
        if (i >= s.size() || depth > 64) {
            ok = false;
            return v;
        }
        char c = s[i];
        if (c == '{') {
            ++i;
            v.kind = JsonValue::Kind::object;
            // The loop below demands a key first, so an empty object has to be taken here.
            if (eat('}')) return v;
            do {
                skip();
                if (i >= s.size() || s[i] != '"') {
                    ok = false;
                    return v;
                }
                std::string key = string();
                if (!eat(':')) {
                    ok = false;
                    return v;
                }
                // A repeated key overwrites the earlier value.
                v.members[key] = value(depth + 1);
            } while (ok && eat(','));
            if (!eat('}')) ok = false;
        } else if (c == '[') {
            ++i;
            v.kind = JsonValue::Kind::array;
            if (eat(']')) return v;
            do {
                v.items.push_back(value(depth + 1));
            } while (ok && eat(','));
            if (!eat(']')) ok = false;
        } else if (c == '"') {
            v.kind = JsonValue::Kind::string;
            v.text = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::number;
            bool neg = c == '-';
            if (neg) ++i;
            size_t start = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                v.number = v.number * 10 + (s[i++] - '0');
            // No digit was read, as with a lone minus sign.
            if (i == start) ok = false;
            if (neg) v.number = -v.number;
            // Moves past a fraction or exponent so that the next token is found: -12.5e3 stays
            // -12.
            while (i < s.size() && (s[i] == '.' || s[i] == 'e' || s[i] == 'E' || s[i] == '+' ||
                                    s[i] == '-' || (s[i] >= '0' && s[i] <= '9')))
                ++i;
        } else if (literal("true")) {
            v.kind = JsonValue::Kind::boolean, v.number = 1;
        } else if (literal("false")) {
            v.kind = JsonValue::Kind::boolean;
        } else if (!literal("null")) {
            ok = false;
        }
        return v;
    }
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) {
    Parser p{text};
    JsonValue v = p.value(0);
    p.skip();
    // Text left after the value fails too: for "1 2" i stops at the 2.
    if (!p.ok || p.i != text.size()) return std::nullopt;
    return v;
}

std::optional<std::string> read_gzip_file(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    // gzread gives 0 at the end of the data and a negative count on an error, so partial output is
    // not returned as a whole file.
    bool failed = n < 0;
    gzclose(f);
    if (failed) return std::nullopt;
    return out;
}

}  // namespace zv::test
