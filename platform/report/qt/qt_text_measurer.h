#pragma once
// TQtTextMeasurer: text measured with the fonts the back ends draw with.
// Advances are taken once per character at a large reference size and
// scaled; the fonts are drawn unhinted and without kerning, so the widths
// hold at every size. Not thread-safe (it caches advances).

#include <QFontMetricsF>

#include <array>
#include <memory>
#include <unordered_map>

#include "platform/report/qt/report_fonts.h"
#include "platform/report/text_measurer.h"

namespace fw {

class TQtTextMeasurer : public TTextMeasurer {
public:
  explicit TQtTextMeasurer(const TReportFonts& fonts);

  double TextWidth(std::string_view utf8, const TFontSpec& font) const override;
  double LineHeight(const TFontSpec& font) const override;
  double Ascent(const TFontSpec& font) const override;

private:
  static constexpr int ReferencePixels = 256;
  struct TFace {
    std::unique_ptr<QFontMetricsF> Metrics;
    std::unordered_map<char32_t, double> Advances;  // at the reference size
  };
  TFace& FaceOf(const TFontSpec& font) const;
  static double Scale(const TFontSpec& font) {
    return font.SizePt * UnitsPerPoint / ReferencePixels;
  }

  // Mincho, Gothic; regular and bold.
  mutable std::array<TFace, 4> FFaces;
};

}  // namespace fw
