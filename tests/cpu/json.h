// A small JSON reader for the CPU test vectors: objects, arrays, strings, integers, true,
// false and null, read into a tree of values. Numbers with a fraction or exponent are kept
// as their integer part, which is all the vectors use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    std::int64_t number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue, std::less<>> members;

    const JsonValue* find(std::string_view key) const {
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Parses a whole document; nullopt when it is not well-formed.
std::optional<JsonValue> parse_json(std::string_view text);

// Reads a gzip-compressed (or plain) file whole; nullopt when it cannot be read.
std::optional<std::string> read_gzip_file(const std::string& path);

}  // namespace zv::test
