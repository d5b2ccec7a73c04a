#include "forms_text.h"

#include "text.h"

namespace {

QChar CharOfByte(unsigned char byte) {
  return QChar(Windows1252ToUnicode(byte));
}

int ByteOfChar(QChar character) {
  return UnicodeToWindows1252(character.unicode());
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
  withBreaks.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return TextFromQt(withBreaks);
}

QString LabelDisplayText(const std::string& caption) {
  QString text = MultiLineToQt(caption);
  QString shown;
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
