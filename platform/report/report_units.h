#pragma once
// Units, geometry, colours and fonts shared by layouts, the rendered
// document and the back ends.
//
// Report units are pixels at 96 dots per inch: a millimetre is 3.7795 units,
// the factor the print dialogs use when they turn millimetres typed by the
// user into object sizes. Every position and size of a layout and of the
// rendered document is in report units, origin at the top-left corner of the
// paper, y growing downwards. Font sizes are in points (1 pt = 96/72 units).

#include <cstdint>

namespace fw {

constexpr double UnitsPerMm = 3.7795;
constexpr double UnitsPerPoint = 96.0 / 72.0;

constexpr double MmToUnits(double mm) noexcept { return mm * UnitsPerMm; }
constexpr double UnitsToMm(double units) noexcept { return units / UnitsPerMm; }

struct TRectF {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  double Right() const noexcept { return Left + Width; }
  double Bottom() const noexcept { return Top + Height; }
  friend bool operator==(const TRectF&, const TRectF&) = default;
};

struct TPointF {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TPointF&, const TPointF&) = default;
};

struct TRgb {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// A colour of the Windows design, $00BBGGRR (blue in the third byte):
// $00E0E0E0 is light grey, $00F0FFF5 a pale green.
constexpr TRgb FromTColor(uint32_t tcolor) noexcept {
  return TRgb{static_cast<uint8_t>(tcolor & 0xFF), static_cast<uint8_t>((tcolor >> 8) & 0xFF),
              static_cast<uint8_t>((tcolor >> 16) & 0xFF)};
}
constexpr TRgb ColorBlack{0, 0, 0};
constexpr TRgb ColorWhite{255, 255, 255};

// The two logical faces of every report: a serif (明朝) and a sans-serif
// (ゴシック) Japanese face. The back ends map them to installed fonts.
enum class TFontFace : uint8_t { Mincho, Gothic };

struct TFontSpec {
  TFontFace Face = TFontFace::Mincho;
  double SizePt = 9;
  bool Bold = false;
  friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

enum class THAlign : uint8_t { Left, Center, Right };
enum class TVAlign : uint8_t { Top, Center, Bottom };

}  // namespace fw
