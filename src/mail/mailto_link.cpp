// The mailto link of one generated message, built so that every value arrives as typed: each
// piece is percent-encoded as UTF-8, so "&", "?", "#", "%", blanks and line breaks in a name,
// code or body can neither cut the message short nor add header fields. An address field may
// hold several addresses separated by commas or put on lines of their own; the separators become
// literal commas, as the mailto syntax separates addresses, and each address is encoded on its own.
#include <string>

#include "mail.h"
#include "text.h"

namespace {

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

std::string EncodeMailtoAddresses(const std::string& addresses) {
  std::string out;
  std::size_t start = 0;
  while (start <= addresses.size()) {
    std::size_t comma = addresses.find_first_of(",\r\n", start);
    if (comma == std::string::npos)
      comma = addresses.size();
    const std::string address = addresses.substr(start, comma - start);
    const std::size_t first = address.find_first_not_of(" \t");
    if (first != std::string::npos) {
      const std::size_t last = address.find_last_not_of(" \t");
      if (!out.empty())
        out += ',';
      out += EncodeMailtoPart(address.substr(first, last - first + 1), true);
    }
    start = comma + 1;
  }
  return out;
}

std::string MailtoLink(const std::string& recipient, const std::string& copyAddress,
                       const std::string& subject, const std::string& body) {
  return "mailto:" + EncodeMailtoAddresses(recipient) +
         "?cc=" + EncodeMailtoAddresses(copyAddress) +
         "&subject=" + EncodeMailtoPart(subject, false) + "&body=" + EncodeMailtoPart(body, false);
}
