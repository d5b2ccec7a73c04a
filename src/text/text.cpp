/*
 * Converts between Windows-1252 bytes and Unicode, and upper-cases such bytes through a table
 * built at compile time. Both directions share kHighControls for 0x80 to 0x9F and treat other
 * bytes as their own code points, so every byte survives a round trip.
 */
#include "text.h"

#include <array>

namespace {

// Code points of the bytes 0x80 to 0x9F; the five unassigned ones keep their C1 value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr unsigned char UpperOf(unsigned u) {
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign, 0xD7.
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
    return static_cast<unsigned char>(u - 0x20);
  // These letters' capitals are not 0x20 below them; 0xDF, which has no capital here, falls
  // through unchanged.
  switch (u) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return static_cast<unsigned char>(u);
  }
}

struct UpperTable {
  unsigned char upper[256];
  constexpr UpperTable() : upper() {
    for (unsigned u = 0; u < 256; ++u)
      upper[u] = UpperOf(u);
  }
};
constexpr UpperTable kUpper;

// Three bytes suffice because no caller passes a code point above 0xFFFF: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

const unsigned char* const kWindows1252UpperTable = kUpper.upper;

char16_t Windows1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F)
    return kHighControls[byte - 0x80];
  return byte;
}

int UnicodeToWindows1252(char32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
    return static_cast<int>(codePoint);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == codePoint)
      return static_cast<int>(0x80 + i);
  }
  // No byte stands for this code point; 0 would be ambiguous, being a valid result.
  return -1;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    AppendUtf8(out, Windows1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}
