/*
 * Splits a mailto link into its recipient and header fields and gives up at the first rule it
 * breaks. DecodeMailto checks the scheme, the bytes and the absence of a fragment on the whole
 * link, then cuts it at "?", "&" and "=" while it is still encoded. Only the pieces go through
 * DecodePart, which undoes the percent escapes and then converts UTF-8 to Windows-1252, so an
 * escaped "&" stays within its value. After a failure wellFormed is false and the pieces decoded
 * so far remain, so callers test wellFormed first.
 */
#include "mailto_decoder.h"

#include <iconv.h>

#include <cctype>
#include <cstring>

namespace {

// Characters a URI may hold literally (RFC 3986 unreserved, gen-delims and sub-delims).
bool IsUriCharacter(unsigned char c) {
  // The parameter is unsigned because isalnum is undefined for the negative values that bytes from
  // 0x80 up have where char is signed.
  return std::isalnum(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

bool PercentDecode(const std::string& text, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2 and fails as 0 + 2 >= 2, while "%41"
    // has size 3 and passes.
    if (i + 2 >= text.size())
      return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0)
      return false;
    bytes += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return true;
}

bool Utf8ToWindows1252(const std::string& utf8, std::string& out) {
  iconv_t converter = iconv_open("WINDOWS-1252", "UTF-8");
  // iconv_open reports failure as -1 cast to its handle type, not as null.
  if (converter == reinterpret_cast<iconv_t>(-1))
    return false;
  std::string input = utf8;
  // Windows-1252 takes one byte for each character and UTF-8 at least one, so the input's size is
  // room enough.
  out.assign(input.size(), '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* result = out.data();
  std::size_t outLeft = out.size();
  const std::size_t status = iconv(converter, &in, &inLeft, &result, &outLeft);
  iconv_close(converter);
  if (status == static_cast<std::size_t>(-1))
    return false;
  // Drops the unused tail: the three bytes E2 82 AC become one, two are left over and 3 - 2 gives
  // length 1.
  out.resize(out.size() - outLeft);
  return true;
}

bool DecodePart(const std::string& part, std::string& value, std::string& problem) {
  std::string bytes;
  if (!PercentDecode(part, bytes)) {
    problem = "bad percent escape in \"" + part + "\"";
    return false;
  }
  if (!Utf8ToWindows1252(bytes, value)) {
    problem = "not UTF-8 of Windows-1252 text: \"" + part + "\"";
    return false;
  }
  return true;
}

}  // namespace

std::string DecodedMailto::Field(const std::string& name) const {
  std::string value;
  int count = 0;
  for (const auto& [fieldName, fieldValue] : fields) {
    if (fieldName == name) {
      value = fieldValue;
      ++count;
    }
  }
  return count == 1 ? value : "";
}

std::string DecodedMailto::FieldNames() const {
  std::string names;
  for (const auto& field : fields)
    names += (names.empty() ? "" : ",") + field.first;
  return names;
}

DecodedMailto DecodeMailto(const std::string& link) {
  DecodedMailto decoded;
  const std::string scheme = "mailto:";
  if (link.compare(0, scheme.size(), scheme) != 0) {
    decoded.problem = "no mailto: scheme";
    return decoded;
  }
  for (const char c : link) {
    if (c != '%' && !IsUriCharacter(static_cast<unsigned char>(c))) {
      decoded.problem = std::string("byte not allowed in a URI: ") + c;
      return decoded;
    }
  }
  if (link.find('#') != std::string::npos) {
    decoded.problem = "a fragment would cut the link";
    return decoded;
  }
  const std::string rest = link.substr(scheme.size());
  const std::size_t query = rest.find('?');
  if (!DecodePart(rest.substr(0, query), decoded.to, decoded.problem))
    return decoded;
  if (query != std::string::npos) {
    std::size_t start = query + 1;
    // A start equal to the size still enters the loop, so a link ending in "?" or "&" yields an
    // empty field and is refused for its missing "=".
    while (start <= rest.size()) {
      std::size_t end = rest.find('&', start);
      if (end == std::string::npos)
        end = rest.size();
      const std::string field = rest.substr(start, end - start);
      // The first "=" divides name and value; further ones belong to the value.
      const std::size_t equals = field.find('=');
      if (equals == std::string::npos) {
        decoded.problem = "header field without \"=\": " + field;
        return decoded;
      }
      std::string name, value;
      if (!DecodePart(field.substr(0, equals), name, decoded.problem) ||
          !DecodePart(field.substr(equals + 1), value, decoded.problem)) {
        return decoded;
      }
      decoded.fields.emplace_back(name, value);
      start = end + 1;
    }
  }
  decoded.wellFormed = true;
  return decoded;
}
