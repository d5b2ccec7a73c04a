#pragma once
// Windows-1252, the single-byte code page of the tables, the templates and the activity log, and
// its mapping to Unicode. Every byte has a code point and comes back from it unchanged: the five
// bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls
// of the same value. No dependency on anything but the standard library.

#include <string>
#include <string_view>

// The code point of one byte.
char16_t Windows1252ToUnicode(unsigned char byte);

// The byte of a code point, or -1 when Windows-1252 has none.
int UnicodeToWindows1252(char32_t codePoint);

// The UTF-8 form of a Windows-1252 text.
std::string Windows1252ToUtf8(std::string_view text);

// Upper case, byte for byte: a-z and 0xE0-0xFE except 0xF7 (division sign) lose 0x20; 0x9A->0x8A
// (S caron), 0x9C->0x8C (oe), 0x9E->0x8E (z caron), 0xFF->0x9F (y diaeresis). Every other byte is
// kept (0xB5 micro, 0xDF sharp s have no single-byte capital). The table has 256 entries.
extern const unsigned char* const kWindows1252UpperTable;
inline unsigned char Windows1252Upper(unsigned char byte) {
  return kWindows1252UpperTable[byte];
}
