#pragma once
// The fonts of printed reports: the logical faces Mincho and Gothic on the
// IPA fonts (IPAMincho from fonts-ipafont-mincho, IPAGothic from
// fonts-ipafont-gothic), TrueType faces that PDF files embed. A face that is
// not installed is an error: a report never falls back to another font, and
// a character the face lacks is not taken from another one either.
//
// Needs a QGuiApplication (or QApplication) alive.

#include <QFont>
#include <QRawFont>
#include <QString>

#include "platform/report/report_units.h"

namespace fw {

class TReportFonts {
public:
  // Throws rtl::Exception naming the face and its package when either face
  // is missing.
  TReportFonts();

  static QString Family(TFontFace face);
  // The font of `spec` sized for a painter whose device has `deviceDpi`
  // dots per inch and whose transform maps report units onto it (a scale of
  // deviceDpi / 96): the text is then spec.SizePt points on paper.
  QFont Font(const TFontSpec& spec, double deviceDpi) const;
  // The font at a pixel size, for measuring.
  QFont FontAtPixels(TFontFace face, bool bold, int pixelSize) const;
  // The face's glyphs at `pixelSize` (in the painter's units).
  QRawFont RawFont(TFontFace face, double pixelSize) const;

private:
  QRawFont FRaw[2];  // Mincho, Gothic
};

}  // namespace fw
