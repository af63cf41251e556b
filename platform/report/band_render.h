#pragma once
// Rendering one band for one row: its objects become positioned items of a
// band image, relative to the band's top-left corner. The layout engine then
// places the image on a page, or splits it across pages.

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/report/rendered_document.h"
#include "platform/report/report_bands.h"
#include "platform/report/text_measurer.h"
#include "platform/rtl/date_time.h"

namespace fw {

struct TBandImage {
  double Height = 0;
  std::vector<TRectItem> Rects;
  std::vector<TLineItem> Lines;
  std::vector<TTextRun> Texts;

  // Keeps what lies above `cut` and returns the rest, moved up so that it
  // starts at 0. A text line is never cut: the cut moves up to the top of a
  // line it would cross. Rectangles and lines that cross it are cut in two.
  TBandImage SplitAt(double cut);
  // Adds the items of `other` (positions unchanged); the height is the
  // larger of the two.
  void Merge(TBandImage other);
};

// Copies the items of `image` onto `page`, its top-left corner at (x, y).
void PlaceImage(const TBandImage& image, double x, double y, TRenderedPage& page);

// What the values of a memo's parts come from: the engine's current rows,
// sums, page numbers and clock.
class TValueResolver {
public:
  virtual ~TValueResolver() = default;
  virtual TReportValue FieldValue(const TBand& band, const TMemoPart& part) const = 0;
  virtual TReportValue SumValue(const TBand& band, const TMemoPart& part) const = 0;
  virtual int PageNumber() const = 0;
  virtual int TotalPages() const = 0;
  virtual rtl::TDateTime Now() const = 0;
};

// One line of text in a line box: aligned horizontally inside the box with
// `gapX` on either side, baseline at the font's ascent below the box top.
void AddTextLine(std::vector<TTextRun>& out, std::string text, const TFontSpec& font, TRgb color,
                 const TRectF& lineBox, THAlign align, double gapX, const TTextMeasurer& measurer,
                 TReportValue number = {});

class TBandRenderer {
public:
  TBandRenderer(const TTextMeasurer& measurer, const TValueResolver& values)
      : FMeasurer(measurer), FValues(values) {}

  // The band's image for the current row; `style` (may be null) overrides
  // fill and visibility. Cross-tabs are left out: the engine lays them out.
  TBandImage Render(const TBand& band, const TRowStyle* style);
  // Forgets the texts remembered for repeated-value suppression (new page).
  void ForgetRepeats() { FLastTexts.clear(); }

private:
  struct TMemoText {
    std::string Text;
    TReportValue Number;
  };
  TMemoText Evaluate(const TMemo& memo, const TBand& band) const;
  void RenderMemo(const TMemo& memo, const TBand& band, const TRowStyle* style, TBandImage& image);
  void RenderVertical(const TMemo& memo, const std::string& text, const TFontSpec& font,
                      TBandImage& image) const;

  const TTextMeasurer& FMeasurer;
  const TValueResolver& FValues;
  std::unordered_map<const TMemo*, std::string> FLastTexts;
};

}  // namespace fw
