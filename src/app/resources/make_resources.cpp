// Draws the program's pictures into a folder: bitmap 119 (320 x 200, 24 bits per pixel) as
// 119.bmp, and icon 120 (32 x 32, 16 colours) as 120.ico and 120.png, with the 16 x 16 image the
// caption bar shows as 120-16.png, drawn at that size rather than scaled; for the desktop, the
// same envelope at 48, 64, 128 and 256 pixels (tovri-SIZE.png) and as tovri.svg. The program itself
// shows them from plain rows of pixels, 119.pixels, 120.pixels and 120-16.pixels, which need no
// decoder. Run at build time, so the pictures come from this code and nothing opaque is kept in
// the repository.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor kDarkBlue(0, 0, 128);
const QColor kBlue(0, 0, 255);
// The sizes a desktop's menus and software centres ask for, beyond the program's own 16 and 32.
const int kDesktopIconSizes[] = {48, 64, 128, 256};

// The word TOVRI in heavy dark-blue capitals on white, a thick blue bar across the width below.
QImage Banner() {
  QImage image(320, 200, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(100);
  font.setWeight(QFont::Black);
  QPainterPath word;
  word.addText(0, 0, font, QStringLiteral("TOVRI"));
  const QRectF bounds = word.boundingRect();
  const QRectF target(18, 22, 284, 110);
  QTransform fit;
  fit.translate(target.left(), target.top());
  fit.scale(target.width() / bounds.width(), target.height() / bounds.height());
  fit.translate(-bounds.left(), -bounds.top());
  painter.fillPath(fit.map(word), kDarkBlue);
  painter.fillRect(QRect(0, 150, 320, 26), kBlue);
  return image;
}

// The standard 16-colour palette; the icon uses blue and white of it.
QList<QRgb> SixteenColours() {
  return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
          qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
          qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// The envelope of the 32 x 32 icon: an outline and four folds, white lines 2 pixels wide.
const QRect kEnvelopeOutline(4, 8, 23, 16);
const QLine kEnvelopeFolds[] = {{5, 9, 15, 18}, {26, 9, 16, 18}, {5, 23, 12, 16}, {26, 23, 19, 16}};

// A closed envelope drawn as white lines on a solid blue square of size 32 or 16 pixels.
QImage Envelope(int size) {
  QImage image(size, size, QImage::Format_Indexed8);
  image.setColorTable(SixteenColours());
  image.fill(12);  // blue
  QImage drawing(size, size, QImage::Format_RGB32);
  drawing.fill(kBlue);
  QPainter painter(&drawing);
  const bool small = size < 32;
  painter.setPen(QPen(Qt::white, small ? 1 : 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  if (small) {
    painter.drawRect(QRect(2, 4, 11, 8));
    painter.drawLine(QPoint(3, 5), QPoint(7, 9));
    painter.drawLine(QPoint(12, 5), QPoint(8, 9));
    painter.drawLine(QPoint(3, 11), QPoint(6, 8));
    painter.drawLine(QPoint(12, 11), QPoint(9, 8));
  } else {
    painter.drawRect(kEnvelopeOutline);
    for (const QLine& fold : kEnvelopeFolds)
      painter.drawLine(fold);
  }
  painter.end();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x)
      image.setPixel(x, y, drawing.pixel(x, y) == kBlue.rgb() ? 12 : 15);
  }
  return image;
}

// The 32 x 32 envelope for the desktop's larger icon sizes: the same lines scaled, smoothed.
QImage LargeEnvelope(int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(kBlue);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.drawRect(kEnvelopeOutline);
  for (const QLine& fold : kEnvelopeFolds)
    painter.drawLine(fold);
  return image;
}

// The same envelope as a scalable picture, in the 32 x 32 icon's own coordinates.
bool WriteSvg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
    return false;
  QString svg = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
      "viewBox=\"0 0 32 32\">\n"
      "  <rect width=\"32\" height=\"32\" fill=\"#0000ff\"/>\n"
      "  <g fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2\" stroke-linecap=\"square\" "
      "stroke-linejoin=\"miter\">\n");
  svg += QStringLiteral("    <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>\n")
             .arg(kEnvelopeOutline.x())
             .arg(kEnvelopeOutline.y())
             .arg(kEnvelopeOutline.width())
             .arg(kEnvelopeOutline.height());
  for (const QLine& fold : kEnvelopeFolds) {
    svg += QStringLiteral("    <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"/>\n")
               .arg(fold.x1())
               .arg(fold.y1())
               .arg(fold.x2())
               .arg(fold.y2());
  }
  svg += QStringLiteral("  </g>\n</svg>\n");
  return file.write(svg.toUtf8()) >= 0;
}

// An icon file with one 32 x 32 image of 4 bits per pixel and an all-opaque mask.
bool WriteIco(const QImage& icon, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  const quint32 xorBytes = 32 * 16;
  const quint32 andBytes = 32 * 4;
  const quint32 imageBytes = 40 + 16 * 4 + xorBytes + andBytes;
  out << quint16(0) << quint16(1) << quint16(1);  // icon directory: one image
  out << quint8(32) << quint8(32) << quint8(16) << quint8(0) << quint16(1) << quint16(4)
      << imageBytes << quint32(22);
  out << quint32(40) << qint32(32) << qint32(64) << quint16(1) << quint16(4) << quint32(0)
      << (xorBytes + andBytes) << qint32(0) << qint32(0) << quint32(16) << quint32(0);
  for (const QRgb colour : icon.colorTable()) {
    out << quint8(qBlue(colour)) << quint8(qGreen(colour)) << quint8(qRed(colour)) << quint8(0);
  }
  for (int y = 31; y >= 0; --y) {
    for (int x = 0; x < 32; x += 2) {
      out << quint8((icon.pixelIndex(x, y) << 4) | icon.pixelIndex(x + 1, y));
    }
  }
  for (quint32 i = 0; i < andBytes; ++i)
    out << quint8(0);
  return out.status() == QDataStream::Ok;
}

// The picture as the program reads it: width and height as 16-bit numbers, then the rows top
// first, each pixel a 32-bit 0xFFRRGGBB, all little-endian: the layout of Qt's opaque pixmaps on
// the usual processors, so that reading a picture is one copy.
bool WritePixels(const QImage& picture, const QString& path) {
  const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(opaque.width()) << quint16(opaque.height());
  for (int y = 0; y < opaque.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
    for (int x = 0; x < opaque.width(); ++x)
      out << quint32(row[x] | 0xFF000000u);
  }
  return out.status() == QDataStream::Ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral(".")))
    return 1;
  const QImage banner = Banner();
  const QImage icon = Envelope(32);
  const QImage smallIcon = Envelope(16);
  const bool written = banner.save(folder.filePath(QStringLiteral("119.bmp")), "BMP") &&
                       icon.save(folder.filePath(QStringLiteral("120.png")), "PNG") &&
                       smallIcon.save(folder.filePath(QStringLiteral("120-16.png")), "PNG") &&
                       WriteIco(icon, folder.filePath(QStringLiteral("120.ico"))) &&
                       WritePixels(banner, folder.filePath(QStringLiteral("119.pixels"))) &&
                       WritePixels(icon, folder.filePath(QStringLiteral("120.pixels"))) &&
                       WritePixels(smallIcon, folder.filePath(QStringLiteral("120-16.pixels"))) &&
                       WriteSvg(folder.filePath(QStringLiteral("tovri.svg")));
  bool desktopIcons = true;
  for (const int size : kDesktopIconSizes) {
    desktopIcons =
        desktopIcons &&
        LargeEnvelope(size).save(folder.filePath(QStringLiteral("tovri-%1.png").arg(size)), "PNG");
  }
  return written && desktopIcons ? 0 : 1;
}
