// RFC 4180 rows, and the UTF-8 side of the Windows-1252 conversion for values read from CSV.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "table_io.h"
#include "text.h"

namespace {

// Shares its set of characters with the reader: these are the ones that NextCsvRow would take as
// syntax in an unquoted value. An empty value gives false here; CsvRow handles the case where that
// matters.
bool NeedsQuotes(const std::string& value) {
  return value.find_first_of(",\"\r\n") != std::string::npos;
}

// At least four hex digits, so 0x416 gives U+0416; the highest value DecodeUtf8 accepts, U+10FFFF,
// fits the buffer with its terminator.
std::string CodePointName(char32_t codePoint) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
  return name;
}

// Decodes the UTF-8 sequence at text[at]; returns its length, or 0 when it is not well formed
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The smallest code point that needs this many bytes. C0 AF decodes to 0x2F, below the two-byte
  // minimum 0x80, so the check at the end refuses it as overlong.
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes without checking bounds.
  if (at + length > text.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string CsvRow(const std::vector<std::string>& values) {
  std::string row;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0)
      row += ',';
    const std::string& value = values[i];
    // A single empty value is written as "", since NextCsvRow would skip a bare line end as an
    // empty line and lose the row.
    if (!NeedsQuotes(value) && !(values.size() == 1 && value.empty())) {
      row += value;
      continue;
    }
    row += '"';
    for (const char c : value)
      row += c == '"' ? std::string("\"\"") : std::string(1, c);
    row += '"';
  }
  return row + "\r\n";
}

// The caller starts `at` and `rowNumber` at 0 and passes them back unchanged for each row. False
// means either the end of the text or a malformed row; only the latter sets `error`, which is not
// cleared here, so it must be empty beforehand to tell them apart.
bool NextCsvRow(std::string_view text, std::size_t& at, int& rowNumber,
                std::vector<std::string>& values, std::string& error) {
  if (at == 0 && text.substr(0, 3) == "\xEF\xBB\xBF")
    at = 3;
  const auto fail = [&](const std::string& what) {
    error = "row " + std::to_string(rowNumber + 1) + ": " + what;
    // Past the end, so that a further call returns false instead of resuming inside the bad row.
    at = text.size() + 1;
    return false;
  };
  // Skipped lines do not advance `rowNumber`, so messages count rows, not lines of the file.
  while (at < text.size() &&
         (text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')))
    at += text[at] == '\r' ? 2 : 1;  // an empty line
  if (at >= text.size())
    return false;
  values.assign(1, std::string());
  for (;;) {
    std::string& value = values.back();
    if (at < text.size() && text[at] == '"') {
      // Commas and line breaks are plain data in here. A doubled quote advances twice, once below
      // and once in the loop header, so "a""b" yields a"b.
      for (++at;; ++at) {
        if (at >= text.size())
          return fail("a quoted value is not closed");
        if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          value += '"';
          ++at;
        } else if (text[at] == '"') {
          ++at;
          break;
        } else {
          value += text[at];
        }
      }
      if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r')
        return fail("text after the closing quote of a value");
    } else {
      // With nothing left after a comma this appends nothing, so a text ending in "a," still gives
      // two values.
      const std::size_t end = text.find_first_of(",\n\r\"", at);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end;
      value.append(text.substr(at, stop - at));
      at = stop;
      if (at < text.size() && text[at] == '"')
        return fail("a quote inside a value that does not start with one");
    }
    if (at < text.size() && text[at] == ',') {
      ++at;
      values.emplace_back();
      continue;
    }
    if (at < text.size() && text[at] == '\r') {
      if (at + 1 >= text.size() || text[at + 1] != '\n')
        return fail("a carriage return outside quotes that does not end the row");
      ++at;
    }
    if (at < text.size())
      ++at;  // the LF that ends the row
    break;
  }
  ++rowNumber;
  return true;
}

bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows,
              std::string& error) {
  rows.clear();
  error.clear();
  std::size_t at = 0;
  int rowNumber = 0;
  std::vector<std::string> values;
  // Rows read before a malformed one stay in `rows`, though the result is false.
  while (NextCsvRow(text, at, rowNumber, values, error))
    rows.push_back(values);
  return error.empty();
}

bool Utf8ToWindows1252(std::string_view utf8, std::string& out, std::string& problem) {
  out.clear();
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(utf8, at, codePoint);
    if (length == 0) {
      problem = "the bytes are not UTF-8";
      return false;
    }
    // Negative when Windows-1252 has no byte for the code point; `out` then keeps what was
    // converted before it.
    const int byte = UnicodeToWindows1252(codePoint);
    if (byte < 0) {
      problem = "\"" + std::string(utf8.substr(at, length)) + "\" (" + CodePointName(codePoint) +
                ") cannot be written in Windows-1252";
      return false;
    }
    out += static_cast<char>(byte);
    at += length;
  }
  return true;
}
