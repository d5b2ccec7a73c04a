/*
 * Converts text between Windows-1252 byte strings and QString, one byte to one character. Both
 * directions share one table for 0x80 to 0x9F, so every byte survives the trip to Qt and back. The
 * multi-line functions also exchange CR LF and LF, and label text has its line breaks changed that
 * way before its ampersand markers are removed.
 */
#include "forms_text.h"

#include <array>

namespace {

// Unicode of the bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QChar CharOfByte(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F)
    return QChar(kHighControls[byte - 0x80]);
  return QChar(static_cast<char16_t>(byte));
}

// The byte of a character, or -1 when Windows-1252 has none.
int ByteOfChar(QChar character) {
  const char16_t code = character.unicode();
  // Code and byte are equal here; 0x80 to 0x9F needs the table, where U+0081 is found but U+0080
  // gives -1.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
    return code;
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code)
      return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

QString TextToQt(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char byte : bytes)
    text.append(CharOfByte(static_cast<unsigned char>(byte)));
  return text;
}

std::string TextFromQt(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar character : text) {
    const int byte = ByteOfChar(character);
    // A character outside the BMP is two QChars and so becomes two question marks.
    bytes.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  return bytes;
}

bool IsWindows1252(QChar character) {
  return ByteOfChar(character) >= 0;
}

QString MultiLineToQt(const std::string& bytes) {
  QString text = TextToQt(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

std::string MultiLineFromQt(const QString& text) {
  QString withBreaks = text;
  // Expects bare LF: an existing CR LF would come out as CR CR LF.
  withBreaks.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return TextFromQt(withBreaks);
}

QString LabelDisplayText(const std::string& caption) {
  QString text = MultiLineToQt(caption);
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A single & is dropped and && gives one: "&OK" shows OK, "A&&B" shows A&B.
    if (text[i] != u'&') {
      shown.append(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      shown.append(u'&');
      ++i;
    }
  }
  return shown;
}
