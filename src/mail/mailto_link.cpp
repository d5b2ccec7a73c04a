// The mailto link of one generated message, built so that every value arrives as typed: each
// piece is percent-encoded as UTF-8, so "&", "?", "#", "%", blanks and line breaks in a name,
// code or body can neither cut the message short nor add header fields.
#include <array>
#include <cstdint>
#include <string>

#include "mail.h"

namespace {

// Code points of the bytes 0x80 to 0x9F; the five unassigned ones keep their C1 value.
constexpr std::array<std::uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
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

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : byte);
  }
  return out;
}

std::string EncodeMailtoPart(const std::string& windows1252, bool keepAt) {
  std::string out;
  for (std::size_t i = 0; i < windows1252.size(); ++i) {
    const char c = windows1252[i];
    if (c == '\r' || c == '\n') {
      // CR LF, a lone CR and a lone LF are each one line break of the message.
      if (c == '\r' && i + 1 < windows1252.size() && windows1252[i + 1] == '\n')
        ++i;
      out += "%0D%0A";
      continue;
    }
    for (const char utf8 : Windows1252ToUtf8(std::string(1, c))) {
      const auto byte = static_cast<unsigned char>(utf8);
      if (IsUnreserved(byte) || (keepAt && byte == '@')) {
        out += utf8;
      } else {
        AppendEscaped(out, byte);
      }
    }
  }
  return out;
}

std::string MailtoLink(const std::string& recipient, const std::string& copyAddress,
                       const std::string& subject, const std::string& body) {
  return "mailto:" + EncodeMailtoPart(recipient, true) +
         "?cc=" + EncodeMailtoPart(copyAddress, true) +
         "&subject=" + EncodeMailtoPart(subject, false) + "&body=" + EncodeMailtoPart(body, false);
}
