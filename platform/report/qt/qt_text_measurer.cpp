/*
 * Measures text by adding up per-character advances taken at one reference pixel size and scaling
 * the sum to the requested point size. The constructor gives each pairing of face and weight its
 * own metrics, and the measuring methods pick a pairing through FaceOf. TextWidth adds advances to
 * that pairing's cache as new characters turn up, so even a const call changes shared state.
 */
#include "platform/report/qt/qt_text_measurer.h"

#include "platform/report/utf8_text.h"
#include "platform/rtl/utf8.h"

namespace fw {

TQtTextMeasurer::TQtTextMeasurer(const TReportFonts& fonts) {
  for (TFontFace face : {TFontFace::Mincho, TFontFace::Gothic}) {
    for (bool bold : {false, true}) {
      // The index must match the formula in FaceOf: bold Gothic, say, is 1 * 2 + 1 = 3.
      TFace& f = FFaces[static_cast<size_t>(face) * 2 + (bold ? 1 : 0)];
      f.Metrics = std::make_unique<QFontMetricsF>(fonts.FontAtPixels(face, bold, ReferencePixels));
    }
  }
}

TQtTextMeasurer::TFace& TQtTextMeasurer::FaceOf(const TFontSpec& font) const {
  return FFaces[static_cast<size_t>(font.Face) * 2 + (font.Bold ? 1 : 0)];
}

double TQtTextMeasurer::TextWidth(std::string_view utf8, const TFontSpec& font) const {
  TFace& face = FaceOf(font);
  double width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const rtl::TCodePoint cp = rtl::DecodeUtf8At(utf8, i);
    i += cp.Size;
    auto it = face.Advances.find(cp.Value);
    if (it == face.Advances.end()) {
      const char32_t c = cp.Value;
      it =
          face.Advances.emplace(c, face.Metrics->horizontalAdvance(QString::fromUcs4(&c, 1))).first;
    }
    width += it->second;
  }
  // The cached advances are unscaled, so one entry serves all sizes: a 256-pixel advance at 9
  // points becomes 12 units.
  return width * Scale(font);
}

double TQtTextMeasurer::LineHeight(const TFontSpec& font) const {
  const QFontMetricsF& m = *FaceOf(font).Metrics;
  return (m.ascent() + m.descent()) * Scale(font);
}

double TQtTextMeasurer::Ascent(const TFontSpec& font) const {
  return FaceOf(font).Metrics->ascent() * Scale(font);
}

}  // namespace fw
