#pragma once
// Text at the widget boundary: the program's Windows-1252 bytes with CR LF line breaks on one
// side, QString with LF on the other. Every byte survives the round trip, the five bytes that
// Windows-1252 leaves undefined included (they map to the C1 controls of the same value).

#include <QString>
#include <string>

QString TextToQt(const std::string& bytes);
// Characters outside Windows-1252 become '?', as the platform's ANSI conversion does.
std::string TextFromQt(const QString& text);

// CR LF -> LF on the way in, LF -> CR LF on the way out.
QString MultiLineToQt(const std::string& bytes);
std::string MultiLineFromQt(const QString& text);

// Whether a character has a Windows-1252 byte.
bool IsWindows1252(QChar character);

// The text a label shows for a caption with mnemonic markers: "&&" is one '&', a lone '&' is
// dropped.
QString LabelDisplayText(const std::string& caption);
