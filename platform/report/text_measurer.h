#pragma once
// TTextMeasurer: how wide a text is in a font, and how tall a line. The
// layout measures every text through one, so a layout is exact and the same
// wherever it is drawn: the program measures with the fonts the back ends
// draw with, layout tests with TFixedPitchMeasurer.

#include <string_view>

#include "platform/report/report_units.h"

namespace fw {

class TTextMeasurer {
public:
  virtual ~TTextMeasurer() = default;
  // Advance width of a UTF-8 text of one line, in units.
  virtual double TextWidth(std::string_view utf8, const TFontSpec& font) const = 0;
  // Distance between the baselines of two lines, in units.
  virtual double LineHeight(const TFontSpec& font) const = 0;
  // Distance from the top of a line to its baseline, in units.
  virtual double Ascent(const TFontSpec& font) const = 0;
};

// Every wide character (CJK, kana, full-width forms) is one em wide, every
// other character half an em; a line is one em high with the baseline at
// 0.8 em. One em is the font size in units.
class TFixedPitchMeasurer : public TTextMeasurer {
public:
  double TextWidth(std::string_view utf8, const TFontSpec& font) const override;
  double LineHeight(const TFontSpec& font) const override { return Em(font); }
  double Ascent(const TFontSpec& font) const override { return Em(font) * 0.8; }
  static double Em(const TFontSpec& font) noexcept { return font.SizePt * UnitsPerPoint; }
};

}  // namespace fw
