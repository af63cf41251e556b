#pragma once
// The rendered document: what a prepared report looks like, page by page,
// as plain data. Every item is positioned in report units on its page; the
// PDF writer, the preview, printing and the spreadsheet export only draw or
// read these items, so tests can check a layout without any back end.
//
// Items of a page are kept in three lists drawn in this order: rectangles
// (fills and frames), lines, texts; so shading never covers a text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/report_units.h"
#include "platform/report/report_value.h"

namespace fw {

struct TTextRun {
  std::string Text;  // UTF-8, one line (or one character of vertical text)
  TFontSpec Font;
  TRgb Color = ColorBlack;
  // The area the text belongs to: the memo's left edge and width, the top
  // and height of this line. Spreadsheet export keys columns on Box.Left.
  TRectF Box;
  // Where the text is drawn: its left end and its baseline.
  TPointF Origin;
  // Turned 90 degrees clockwise around Origin (a half-width character in
  // vertical text).
  bool Rotated = false;
  // The number the text shows, when the memo printed one value of a
  // numeric kind; null otherwise.
  TReportValue Number;
};

struct TLineItem {
  TPointF From;
  TPointF To;
  double Width = 1;  // pen width in units
  TRgb Color = ColorBlack;
};

struct TRectItem {
  TRectF Box;
  bool Filled = false;
  TRgb Fill = ColorWhite;
  bool Framed = false;
  TRgb Frame = ColorBlack;
  double FrameWidth = 1;
};

class TRenderedPage {
public:
  TRenderedPage(int number, double widthUnits, double heightUnits);
  ~TRenderedPage();
  TRenderedPage(const TRenderedPage& other);
  TRenderedPage(TRenderedPage&& other) noexcept;
  TRenderedPage& operator=(const TRenderedPage& other) = default;
  TRenderedPage& operator=(TRenderedPage&& other) noexcept = default;

  int Number = 0;  // 1-based position in the document
  double Width = 0;
  double Height = 0;
  std::vector<TRectItem> Rects;
  std::vector<TLineItem> Lines;
  std::vector<TTextRun> Texts;

  bool IsBlank() const noexcept { return Rects.empty() && Lines.empty() && Texts.empty(); }

  // Number of page objects alive in the process: lets a test see that a
  // writer streaming pages never holds the whole document.
  static int LiveCount() noexcept;
};

// Receives the pages of a prepared report, in order, one at a time.
class TPageSink {
public:
  virtual ~TPageSink() = default;
  virtual void AddPage(TRenderedPage page) = 0;
};

// A sink that keeps every page: for the preview, exports and tests.
class TRenderedDocument : public TPageSink {
public:
  void AddPage(TRenderedPage page) override { FPages.push_back(std::move(page)); }
  const std::vector<TRenderedPage>& Pages() const noexcept { return FPages; }
  size_t PageCount() const noexcept { return FPages.size(); }
  const TRenderedPage& Page(size_t index) const { return FPages.at(index); }
  void Clear() noexcept { FPages.clear(); }

private:
  std::vector<TRenderedPage> FPages;
};

// Drops every page (the counting pass of a two-pass layout).
class TNullPageSink : public TPageSink {
public:
  void AddPage(TRenderedPage) override {}
};

}  // namespace fw
