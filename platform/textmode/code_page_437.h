// Code page 437, the PC's character set, and Unicode: the glyphs of all 256 byte values
// (the control range shows as the PC's symbols, 00h as a blank), for showing the page on a
// terminal and in test messages, and the way back for keys typed as Unicode characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::textmode {

// The Unicode character shown for a byte.
char32_t cp437_to_unicode(std::uint8_t byte);
// The byte for a Unicode character, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t character);
// UTF-8 encoding of one character and of a whole CP437 text.
std::string utf8_of(char32_t character);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace zv::textmode
