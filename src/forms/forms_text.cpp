/*
 * Turns bytes into QString through a 256-entry table built on first use, and QString into bytes by
 * looking up one character at a time, which can fail. Both inbound conversions share one loop and
 * differ only in whether it folds line breaks; the outbound multi-line one widens the breaks first
 * and then converts as the plain one does. Label text comes in through the folding path before its
 * markers are resolved.
 */
#include "forms_text.h"

#include "text.h"

namespace {

// Negative when the character has no byte; both callers test the sign.
int ByteOfChar(QChar character) {
  return UnicodeToWindows1252(character.unicode());
}

// The code point of every byte, so that a conversion is one table lookup per byte: Latin-1 but
// for 0x80-0x9F.
struct UnicodeTable {
  char16_t of[256];
  UnicodeTable() {
    for (unsigned byte = 0; byte < 256; ++byte)
      of[byte] = Windows1252ToUnicode(static_cast<unsigned char>(byte));
  }
};
const UnicodeTable& Unicode() {
  static const UnicodeTable table;
  return table;
}

// Converts in one pass into a string sized once; with foldBreaks, CR LF becomes LF on the way.
QString Convert(const std::string& bytes, bool foldBreaks) {
  const char16_t* of = Unicode().of;
  // Each byte gives at most one character, so this size is enough.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  auto* out = reinterpret_cast<char16_t*>(text.data());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Drops only a CR directly before LF; a lone CR stays.
    if (foldBreaks && in[i] == '\r' && i + 1 < size && in[i + 1] == '\n')
      continue;
    out[written++] = of[in[i]];
  }
  text.truncate(static_cast<qsizetype>(written));
  return text;
}

}  // namespace

QString TextToQt(const std::string& bytes) {
  return Convert(bytes, false);
}

std::string TextFromQt(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar character : text) {
    const int byte = ByteOfChar(character);
    bytes.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  return bytes;
}

bool IsWindows1252(QChar character) {
  return ByteOfChar(character) >= 0;
}

QString MultiLineToQt(const std::string& bytes) {
  return Convert(bytes, true);
}

std::string MultiLineFromQt(const QString& text) {
  QString withBreaks = text;
  withBreaks.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return TextFromQt(withBreaks);
}

QString LabelDisplayText(const std::string& caption) {
  QString text = MultiLineToQt(caption);
  QString shown;
  // "&&&File" gives "&File": the pair yields one, the third is dropped.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      shown.append(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      shown.append(u'&');
      ++i;
    }
  }
  return shown;
}
