// Fonts made by MakeFont, the faces that stand in for the forms' faces, and the resources.
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QScreen>
#include <QtEndian>
#include <cmath>
#include <unordered_set>

#include "forms_internal.h"

struct FormFont {
  QFont font;
  int height = 0;
};

namespace {

std::unordered_set<FormFont*> liveFonts;
int resolutionOverride = 0;

}  // namespace

QString ResolveFace(const std::string& face) {
  // "MS Sans Serif" has no file here; Liberation Sans keeps its metrics close enough for texts
  // laid out in dialog units. "Courier" lines up columns, so it needs a fixed-pitch face.
  if (face == "MS Sans Serif")
    return QStringLiteral("Liberation Sans");
  if (face == "Courier")
    return QStringLiteral("Liberation Mono");
  return QString::fromLatin1(face.data(), static_cast<qsizetype>(face.size()));
}

void SetFontResolutionOverride(int dotsPerInch) {
  resolutionOverride = dotsPerInch > 0 ? dotsPerInch : 0;
}

int ScreenResolution() {
  if (resolutionOverride > 0)
    return resolutionOverride;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int dotsPerInch = screen ? qRound(screen->logicalDotsPerInchY()) : 96;
  return dotsPerInch > 0 ? dotsPerInch : 96;
}

int FontHeightForPoints(int points, int dotsPerInch) {
  return -(points * dotsPerInch / 72);
}

int SmallestDeliveredPoints(const std::string& face) {
  // The forms' two faces were bitmap fonts whose smallest sizes were 8 and 10 points; a smaller
  // request got the smallest size. The list's columns and their headings were laid out for what
  // was delivered (eight pixels a character), so the stand-in faces keep the same floor.
  if (face == "MS Sans Serif")
    return 8;
  if (face == "Courier")
    return 10;
  return 1;
}

int DeliveredPixelSize(const std::string& face, int points, int dotsPerInch) {
  // A bitmap face drew a point size at one pixel size, whatever the height asked for was rounded
  // to: the dialog font's 8 points (rounded, -11 at 96 dpi) and MakeFont's (truncated, -10) came
  // out alike. The stand-in faces draw the size the dialog font uses for the same points.
  const int delivered = std::max(points, SmallestDeliveredPoints(face));
  return std::max(1, (delivered * dotsPerInch + 36) / 72);
}

FontHandle MakeFont(const std::string& face, int points, int weight) {
  auto* font = new FormFont;
  font->height = FontHeightForPoints(points, ScreenResolution());
  font->font = QFont(ResolveFace(face));
  if (face == "Courier")
    font->font.setStyleHint(QFont::TypeWriter);
  font->font.setPixelSize(DeliveredPixelSize(face, points, ScreenResolution()));
  font->font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
  if (face == "Courier") {
    // A bitmap face's characters are whole pixels wide; the stand-in's fraction would add up
    // along a line, and the list's last column would drift from its heading.
    const qreal advance = QFontMetricsF(font->font).horizontalAdvance(QLatin1Char('M'));
    font->font.setLetterSpacing(QFont::AbsoluteSpacing, std::round(advance) - advance);
  }
  liveFonts.insert(font);
  return font;
}

int FontPixelHeight(FontHandle font) {
  return liveFonts.count(font) ? font->height : 0;
}

void DeleteFont(FontHandle font) {
  if (liveFonts.erase(font))
    delete font;
}

int LiveFontCount() {
  return static_cast<int>(liveFonts.size());
}

const QFont* FontOf(FontHandle font) {
  return liveFonts.count(font) ? &font->font : nullptr;
}

void SetControlFont(WindowHandle dialog, int id, FontHandle font) {
  FormWindow* control = ControlOf(dialog, id);
  const QFont* qtFont = FontOf(font);
  if (control && control->widget && qtFont) {
    control->widget->setFont(*qtFont);
    FitLabelToText(control);
  }
}

// The pictures are kept as plain rows of opaque 32-bit pixels (see make_resources.cpp), stored
// uncompressed, so that a dialog's picture costs one copy: no decompression, no decoder, no
// conversion, and none of the look through the image plugins that Qt's reader makes for every
// format, named or not.
QPixmap ReadPixels(const QString& path) {
  const QResource resource(path);
  const uchar* bytes = resource.data();
  const qint64 size = resource.size();
  if (!bytes || resource.compressionAlgorithm() != QResource::NoCompression || size < 4)
    return {};
  const int width = qFromLittleEndian<quint16>(bytes);
  const int height = qFromLittleEndian<quint16>(bytes + 2);
  const qint64 rowBytes = qint64(width) * 4;
  if (width == 0 || height == 0 || size != 4 + rowBytes * height)
    return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    qFromLittleEndian<quint32>(bytes + 4 + rowBytes * y, width, image.scanLine(y));
  return QPixmap::fromImage(std::move(image));
}

QPixmap ResourceBitmap(int resource) {
  return ReadPixels(QStringLiteral(":/tovri/pixels/%1").arg(resource));
}

QPixmap ResourceIcon(int resource, int size) {
  if (size == 16)
    return ReadPixels(QStringLiteral(":/tovri/pixels/%1-16").arg(resource));
  return ReadPixels(QStringLiteral(":/tovri/pixels/%1").arg(resource));
}
