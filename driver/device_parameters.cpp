// The device parameter file reader: skips remarks, splits KEY = value lines, looks the UNIT
// line up in the unit table and hands every further line to the parameter family of that
// unit's back-end; and the number and text helpers the families read their values with.
#include "driver/device_parameters.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/data_file.h"
#include "driver/errors.h"

namespace zv::driver {

namespace {

// The device parameter file being read, for the errors of the families.
const char* file_being_read = "";

bool is_blank_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// Digits up to the first other character, modulo 65536; the sign already read.
std::uint16_t read_digits(const char* p, int base, bool negative) {
    std::uint16_t value = 0;
    for (;; ++p) {
        int d;
        char c = *p;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        value = static_cast<std::uint16_t>(value * base + d);
    }
    return negative ? static_cast<std::uint16_t>(-value) : value;
}

const char* skip_sign(const char* p, bool& negative) {
    while (is_blank_or_tab(*p)) ++p;
    negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    return p;
}

std::uint16_t parse_hex(const char* text) {
    bool negative;
    const char* p = skip_sign(text, negative);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    return read_digits(p, 16, negative);
}

}  // namespace

std::uint16_t parse_decimal(const char* text) {
    bool negative;
    const char* p = skip_sign(text, negative);
    return read_digits(p, 10, negative);
}

std::uint16_t parse_screen_number(const char* text) {
    if (const char* dollar = std::strchr(text, '$')) return parse_hex(dollar + 1);
    return parse_decimal(text);
}

// Saturating instead of wrapping, since a budget (the raster MEMORY key) that wrapped round to
// a small one would make a large setting fail.
std::uint32_t parse_kilobytes(const char* text) {
    bool negative;
    const char* p = skip_sign(text, negative);
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    }
    return negative ? 0 : static_cast<std::uint32_t>(value);
}

void copy_cut(char* field, const char* value, std::size_t capacity) {
    std::size_t n = std::strlen(value);
    if (n > capacity) n = capacity;
    std::memcpy(field, value, n);
    field[n] = '\0';
}

int find_keyword(const char* const* table, const char* key) {
    for (int i = 0; table[i][0] != '\0'; ++i) {
        if (std::strcmp(table[i], key) == 0) return i;
    }
    return -1;
}

bool next_parameter_line(char* buffer, dos::DosFile& stream) {
    for (;;) {
        if (dos::read_line(stream, buffer, 79) == 0) return false;
        char c = buffer[0];
        if (c == '\t' || c == '\n' || c == ' ' || c == '!') continue;
        return true;
    }
}

void split_parameter(char* line, char*& key, char*& value) {
    key = line;
    char* equals = std::strchr(line, '=');
    if (equals) {
        *equals = '\0';
        value = equals + 1;
        while (*value == ' ') ++value;
        if (char* lf = std::strchr(value, '\n')) *lf = '\0';
    } else {
        value = line + std::strlen(line);
    }
    char* out = key;
    for (char* in = key; *in; ++in) {
        if (*in == ' ') continue;
        *out++ = (*in >= 'a' && *in <= 'z') ? static_cast<char>(*in - 'a' + 'A') : *in;
    }
    *out = '\0';
}

void store_counted(std::uint8_t* field, const char* value, std::size_t capacity) {
    // field: count byte, `capacity` text bytes, one spare byte.
    std::uint8_t* text = field + 1;
    std::memset(text, 0, capacity + 1);
    std::size_t n = std::strlen(value);
    if (n > capacity) n = capacity;
    std::memcpy(text, value, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == 0xFF) {
            text[i] = '\r';
            // i + 1 is at most capacity: the spare byte takes the LF of a final FFh.
            text[i + 1] = '\n';
            break;
        }
    }
    std::size_t count = 0;
    while (count < capacity + 1 && text[count] != 0) ++count;
    field[0] = static_cast<std::uint8_t>(count);
}

void reject_parameter_line(const char* key, const char* value) {
    std::string line = std::string(file_being_read) + ": " + key + " = " + value;
    report_fatal_error(line.c_str(), ErrorNumber::INVALID_PARAMETERS);
}

UnitKind read_device_parameters(const char* name) {
    ScopedFile f;
    if (!open_data_file(f.file, name, dos::FileMode::TEXT)) {
        report_error(name, ErrorNumber::FILE_NOT_FOUND, data_file_error());
    }
    char line[80];
    char* key;
    char* value;
    if (!next_parameter_line(line, f.file)) {
        report_error(name, ErrorNumber::INVALID_PARAMETERS);
    }
    split_parameter(line, key, value);
    // A negative number reads as 65536 less it, which no unit has.
    auto kind = static_cast<UnitKind>(parse_decimal(value));
    const UnitEntry* unit = std::strcmp(key, "UNIT") == 0 ? unit_entry(kind) : nullptr;
    if (!unit || !unit->backend) {
        report_error(name, ErrorNumber::INVALID_PARAMETERS);
    }
    unit_kind = kind;
    const ParameterFamily& family = unit->backend->parameters;
    if (family.begin) family.begin(kind);
    file_being_read = name;
    while (next_parameter_line(line, f.file)) {
        split_parameter(line, key, value);
        family.line(key, value);
    }
    file_being_read = "";
    if (family.end) family.end(kind);
    return kind;
}

}  // namespace zv::driver
