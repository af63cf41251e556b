#include "platform/report/qt/report_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include "platform/rtl/exceptions.h"

namespace fw {

namespace {

const char* PackageOf(TFontFace face) {
  return face == TFontFace::Mincho ? "fonts-ipafont-mincho" : "fonts-ipafont-gothic";
}

void Prepare(QFont& font, bool bold) {
  font.setBold(bold);
  // Advances scale linearly with the size, so measuring at one size and
  // drawing at another agree; no kerning, as the layout adds advances.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
}

}  // namespace

TReportFonts::TReportFonts() {
  const QStringList families = QFontDatabase::families();
  for (TFontFace face : {TFontFace::Mincho, TFontFace::Gothic}) {
    const QString family = Family(face);
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);
    if (!families.contains(family) || QFontInfo(font).family() != family) {
      throw rtl::Exception("The report font " + family.toStdString() +
                           " is not installed (package " + PackageOf(face) + ")");
    }
    Prepare(font, false);
    FRaw[static_cast<size_t>(face)] = QRawFont::fromFont(font);
    if (!FRaw[static_cast<size_t>(face)].isValid())
      throw rtl::Exception("The report font " + family.toStdString() + " cannot be loaded");
  }
}

QString TReportFonts::Family(TFontFace face) {
  return face == TFontFace::Mincho ? QStringLiteral("IPAMincho") : QStringLiteral("IPAGothic");
}

QFont TReportFonts::Font(const TFontSpec& spec, double deviceDpi) const {
  QFont font(Family(spec.Face));
  // Qt turns points into device pixels at the device's resolution, and the
  // painter's transform scales again by deviceDpi / 96.
  font.setPointSizeF(spec.SizePt * 96.0 / deviceDpi);
  Prepare(font, spec.Bold);
  return font;
}

QFont TReportFonts::FontAtPixels(TFontFace face, bool bold, int pixelSize) const {
  QFont font(Family(face));
  font.setPixelSize(pixelSize);
  Prepare(font, bold);
  return font;
}

}  // namespace fw

namespace fw {

QRawFont TReportFonts::RawFont(TFontFace face, double pixelSize) const {
  QRawFont raw = FRaw[static_cast<size_t>(face)];
  raw.setPixelSize(pixelSize);
  return raw;
}

}  // namespace fw
