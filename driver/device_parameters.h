// The device parameter file: a UNIT line, then KEY = value lines that go to the parameter
// family of the unit's back-end (driver/backend.h), and the helpers the families read their
// values with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/backend.h"
#include "platform/dos/file.h"

namespace zv::driver {

// Reads the file (open_data_file, text mode) into the records of the unit's back-end (which
// binds its device module at the end) and returns the unit kind. Does not return on an error.
UnitKind read_device_parameters(const char* name);

// The next parameter line (at most 78 characters) into buffer (80 bytes); false at the end.
bool next_parameter_line(char* buffer, dos::DosFile& stream);

// Cuts `line` at its first "=", normalises the key in place (upper case a-z, blanks removed)
// and points value at the value (leading blanks skipped, up to the first LF, which is cut).
void split_parameter(char* line, char*& key, char*& value);

// Index of the first table entry equal to key, or -1. The table ends with an empty text.
int find_keyword(const char* const* table, const char* key);

std::uint16_t parse_decimal(const char* text);
std::uint16_t parse_screen_number(const char* text);
// Decimal kilobytes, saturating at FFFFFFFFh instead of wrapping; a negative value gives 0.
std::uint32_t parse_kilobytes(const char* text);

// Stores value as a counted string of at most `capacity` characters in field (capacity + 2
// bytes: count, text, a spare byte for the LF of a final FFh).
void store_counted(std::uint8_t* field, const char* value, std::size_t capacity);
// Copies value as plain text into field, cut to `capacity` characters, with a zero byte after.
void copy_cut(char* field, const char* value, std::size_t capacity);

// For a family that refuses a value: error 13 with the file being read and the line,
// "Invalid Device Parameter file NAME: KEY = value". Does not return.
[[noreturn]] void reject_parameter_line(const char* key, const char* value);

}  // namespace zv::driver
