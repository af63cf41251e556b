/*
 * Turns report bands into images, which are lists of rectangles, lines and text runs in band
 * coordinates, and copies those images onto pages. Render walks a band's objects and hands memos
 * to RenderMemo, which evaluates the text, fits it to the box and emits fill, frame and text.
 * Finished images can be split at a height, merged, or shifted to their place by PlaceImage.
 * FLastTexts carries each repeat-suppressing memo's last text from one Render call to the next, so
 * the order of those calls affects what prints.
 */
#include "platform/report/band_render.h"

#include <algorithm>
#include <cmath>

#include "platform/report/text_wrap.h"
#include "platform/report/utf8_text.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/utf8.h"

namespace fw {

// --- band images ---------------------------------------------------------

namespace {

// Splits a line crossing y = cut into the parts above and below it.
bool CrossesCut(const TLineItem& line, double cut) {
  // Both comparisons are strict: a line that only touches the cut does not cross it, and a
  // horizontal line never does.
  return std::min(line.From.Y, line.To.Y) < cut && std::max(line.From.Y, line.To.Y) > cut;
}

// Interpolates along the line: from (0, 0) to (10, 20), y = 5 gives t = 0.25 and x = 2.5. Call it
// only after CrossesCut is true, since a horizontal line would divide by zero.
TPointF PointAtY(const TLineItem& line, double y) {
  const double t = (y - line.From.Y) / (line.To.Y - line.From.Y);
  return {line.From.X + t * (line.To.X - line.From.X), y};
}

}  // namespace

// Keeps the part above the cut in this image and returns the part below, moved up so that the cut
// becomes its y = 0. The actual cut may be higher than asked. A text run that starts at 0 and
// reaches past the cut pulls it to 0, leaving this image with Height 0, so a caller that splits
// repeatedly must allow for no progress.
TBandImage TBandImage::SplitAt(double cut) {
  // Move the cut above every text line it would cross; moving it may cross
  // another line of a neighbouring memo, so repeat until none is crossed.
  for (bool moved = true; moved;) {
    moved = false;
    for (const TTextRun& run : Texts) {
      // Each move strictly lowers the cut to the top of some run, so the loop ends. With runs at
      // 35-45 and 40-55, in that order, a cut at 50 moves to 40 in the first pass and to 35 in the
      // second.
      if (run.Box.Top < cut && run.Box.Bottom() > cut) {
        cut = run.Box.Top;
        moved = true;
      }
    }
  }
  cut = std::max(cut, 0.0);
  TBandImage rest;
  // Must be computed before Height is overwritten on the next line.
  rest.Height = std::max(Height - cut, 0.0);
  Height = cut;

  std::vector<TTextRun> keptTexts;
  for (TTextRun& run : Texts) {
    // Unless the cut was clamped to 0, no run crosses it now, so Top alone decides the side.
    if (run.Box.Top < cut) {
      keptTexts.push_back(std::move(run));
    } else {
      run.Box.Top -= cut;
      run.Origin.Y -= cut;
      rest.Texts.push_back(std::move(run));
    }
  }
  Texts = std::move(keptTexts);

  std::vector<TRectItem> keptRects;
  for (const TRectItem& rect : Rects) {
    if (rect.Box.Bottom() <= cut) {
      keptRects.push_back(rect);
      continue;
    }
    TRectItem lower = rect;
    // A rectangle across the cut is divided: Top 10, Height 30 and cut 30 leave a height of 20
    // here and 10 in the rest, starting at 0. Both parts are copies, so each keeps the fill and
    // the frame settings.
    if (rect.Box.Top < cut) {
      TRectItem upper = rect;
      upper.Box.Height = cut - rect.Box.Top;
      keptRects.push_back(upper);
      lower.Box.Height = rect.Box.Bottom() - cut;
      lower.Box.Top = 0;
    } else {
      lower.Box.Top -= cut;
    }
    rest.Rects.push_back(lower);
  }
  Rects = std::move(keptRects);

  std::vector<TLineItem> keptLines;
  for (const TLineItem& line : Lines) {
    // A line lying exactly on the cut stays in the upper part.
    if (std::max(line.From.Y, line.To.Y) <= cut) {
      keptLines.push_back(line);
      continue;
    }
    TLineItem lower = line;
    if (CrossesCut(line, cut)) {
      // In the upper copy the end below the cut moves to the crossing point, in the lower copy the
      // end above it. The shift after this block then puts the lower part's crossing point at y =
      // 0.
      const TPointF at = PointAtY(line, cut);
      TLineItem upper = line;
      (upper.From.Y < cut ? upper.To : upper.From) = at;
      keptLines.push_back(upper);
      (lower.From.Y < cut ? lower.From : lower.To) = at;
    }
    lower.From.Y -= cut;
    lower.To.Y -= cut;
    rest.Lines.push_back(lower);
  }
  Lines = std::move(keptLines);
  return rest;
}

// Overlays the other image on the same origin: nothing is shifted, and the height is the larger of
// the two, not their sum. The other image's items are appended after the existing ones.
void TBandImage::Merge(TBandImage other) {
  Height = std::max(Height, other.Height);
  std::move(other.Rects.begin(), other.Rects.end(), std::back_inserter(Rects));
  std::move(other.Lines.begin(), other.Lines.end(), std::back_inserter(Lines));
  std::move(other.Texts.begin(), other.Texts.end(), std::back_inserter(Texts));
}

// Works on copies, so one image can be placed several times. Text runs need both Box and Origin
// shifted, because the baseline start is stored separately from the box.
void PlaceImage(const TBandImage& image, double x, double y, TRenderedPage& page) {
  for (TRectItem rect : image.Rects) {
    rect.Box.Left += x;
    rect.Box.Top += y;
    page.Rects.push_back(rect);
  }
  for (TLineItem line : image.Lines) {
    line.From = {line.From.X + x, line.From.Y + y};
    line.To = {line.To.X + x, line.To.Y + y};
    page.Lines.push_back(line);
  }
  for (const TTextRun& source : image.Texts) {
    TTextRun& run = page.Texts.emplace_back(source);
    run.Box.Left += x;
    run.Box.Top += y;
    run.Origin = {run.Origin.X + x, run.Origin.Y + y};
  }
}

void AddTextLine(std::vector<TTextRun>& out, std::string text, const TFontSpec& font, TRgb color,
                 const TRectF& lineBox, THAlign align, double gapX, const TTextMeasurer& measurer,
                 TReportValue number) {
  // An empty line adds no run; the caller still advances by its height.
  if (text.empty()) return;
  double x = lineBox.Left + gapX;
  if (align != THAlign::Left) {
    const double width = measurer.TextWidth(text, font);
    // With Left 10, Width 100, gapX 2 and a text 30 wide, right alignment starts at 110 - 2 - 30 =
    // 78 and centring at 10 + 35 = 45. Centring ignores gapX.
    x = align == THAlign::Right ? lineBox.Right() - gapX - width
                                : lineBox.Left + (lineBox.Width - width) / 2;
  }
  TTextRun& run = out.emplace_back();
  run.Text = std::move(text);
  run.Font = font;
  run.Color = color;
  run.Box = lineBox;
  run.Origin = {x, lineBox.Top + measurer.Ascent(font)};
  run.Number = std::move(number);
}

// --- memos -------------------------------------------------------------------

TBandRenderer::TMemoText TBandRenderer::Evaluate(const TMemo& memo, const TBand& band) const {
  TMemoText result;
  int values = 0;
  bool literals = false;
  TReportValue single;
  for (const TMemoPart& part : memo.Parts()) {
    using TKind = TMemoPart::TKind;
    switch (part.Kind) {
      case TKind::Literal:
        result.Text += part.Text;
        literals = true;
        break;
      case TKind::Field:
      case TKind::Sum: {
        TReportValue value = part.Kind == TKind::Field ? FValues.FieldValue(band, part)
                                                       : FValues.SumValue(band, part);
        result.Text += FormatReportValue(value, memo.DisplayFormat, memo.HideZeros);
        // Moved only after formatting has used the value. Later values overwrite it, which does no
        // harm because it is used only when there was exactly one.
        single = std::move(value);
        ++values;
        break;
      }
      case TKind::PageNumber:
        result.Text += std::to_string(FValues.PageNumber() + part.Offset);
        literals = true;
        break;
      case TKind::TotalPages:
        result.Text += std::to_string(FValues.TotalPages());
        literals = true;
        break;
      case TKind::PrintDate:
        result.Text += rtl::Cp932ToUtf8(rtl::DateToStr(FValues.Now()));
        literals = true;
        break;
      case TKind::PrintTime:
        result.Text += rtl::Cp932ToUtf8(rtl::TimeToStr(FValues.Now()));
        literals = true;
        break;
    }
  }
  // A literal, page number or date beside the value means the text is more than the number, so
  // none is attached; the same holds when formatting left the text empty.
  if (values == 1 && !literals && single.IsNumber() && !result.Text.empty())
    result.Number = std::move(single);
  return result;
}

// Sets the text as a single column, one code point at a time, centred across the memo. Upright
// characters take a cell one line height tall; turned ones take their own width as the step down.
// Alignment settings play no part.
void TBandRenderer::RenderVertical(const TMemo& memo, const std::string& text,
                                   const TFontSpec& font, TBandImage& image) const {
  const double em = FMeasurer.LineHeight(font);
  const double ascent = FMeasurer.Ascent(font);
  const double centre = memo.Left + memo.Width / 2;
  const double bottom = memo.Top + memo.Height - memo.GapY;
  double y = memo.Top + memo.GapY;
  for (size_t i = 0; i < text.size();) {
    const rtl::TCodePoint cp = rtl::DecodeUtf8At(text, i);
    std::string character = text.substr(i, cp.Size);
    // Has to come before the `continue` below, or a line break would loop forever.
    i += cp.Size;
    if (cp.Value == U'\r' || cp.Value == U'\n') continue;
    const double advance = FMeasurer.TextWidth(character, font);
    const bool turned = TurnsInVerticalText(cp.Value);
    const double step = turned ? advance : em;
    // The tolerance keeps a character that fills the remaining height exactly from being lost to
    // floating-point rounding. The first one that does not fit ends the column, and the rest of
    // the text is dropped.
    if (y + step > bottom + 1e-9) break;
    TTextRun& run = image.Texts.emplace_back();
    run.Text = std::move(character);
    run.Font = font;
    run.Color = memo.TextColor;
    run.Box = {centre - em / 2, y, em, step};
    if (turned) {
      // Turned clockwise, the baseline runs down the column and the glyph's
      // ascent points right: centre the glyph's height across the column.
      run.Rotated = true;
      const double descent = em - ascent;
      // The glyph reaches from x - descent to x + ascent. With centre 50, ascent 8 and descent 2,
      // x is 47 and the glyph spans 45 to 55.
      run.Origin = {centre - (ascent - descent) / 2, y};
    } else {
      run.Origin = {centre - advance / 2, y + ascent};
    }
    y += step;
  }
}

void TBandRenderer::RenderMemo(const TMemo& memo, const TBand& band, const TRowStyle* style,
                               TBandImage& image) {
  TMemoText value = Evaluate(memo, band);
  if (memo.SuppressRepeated) {
    // Keyed by the memo's address, so the memo objects must stay in place between calls. The first
    // text is stored and printed; after that, the texts A, A, B, A print as A, blank, B, A.
    auto [it, added] = FLastTexts.try_emplace(&memo, value.Text);
    if (!added && it->second == value.Text) {
      // Clears the number along with the text. The box, fill and frame are still drawn.
      value = {};
    } else {
      it->second = value.Text;
    }
  }
  TFontSpec font = band.Font;
  if (memo.FontFace) font.Face = *memo.FontFace;
  if (memo.FontSize) font.SizePt = *memo.FontSize;
  // A memo can add bold to the band's font but cannot remove it.
  font.Bold = font.Bold || memo.Bold;

  std::vector<std::string> lines;
  const double lineHeight = FMeasurer.LineHeight(font);
  double height = memo.Height;
  // Vertical text is not wrapped, so it never makes a stretching band's memo taller.
  if (!memo.Vertical && !value.Text.empty()) {
    lines = WrapText(value.Text, memo.Width - 2 * memo.GapX, font, FMeasurer, memo.WordWrap);
    const double textHeight = static_cast<double>(lines.size()) * lineHeight + 2 * memo.GapY;
    if (band.Stretch) {
      height = std::max(height, textHeight);
    } else if (textHeight > height) {
      // Without stretching, only whole lines that fit are kept: height 30, GapY 1 and line height
      // 9 give 28 / 9 = 3.1, so 3 lines. At least one line stays, even in a memo lower than the
      // line itself.
      const double room = (height - 2 * memo.GapY) / lineHeight;
      lines.resize(static_cast<size_t>(std::max(1.0, std::floor(room + 1e-9))));
    }
  }
  const TRectF box{memo.Left, memo.Top, memo.Width, height};
  // The image starts at the band's height and only grows, so a stretched memo pushes the bottom
  // down.
  image.Height = std::max(image.Height, box.Bottom());

  // A fill from the row style takes precedence over the memo's own.
  const TRgb* fill = style ? style->FillOf(memo) : nullptr;
  if (fill || memo.Fill) {
    TRectItem& rect = image.Rects.emplace_back();
    rect.Box = box;
    rect.Filled = true;
    rect.Fill = fill ? *fill : *memo.Fill;
  }
  const TFrame& frame = memo.Frame;
  auto side = [&](bool on, TPointF from, TPointF to) {
    if (on) image.Lines.push_back({from, to, frame.Width, frame.Color});
  };
  side(frame.Top, {box.Left, box.Top}, {box.Right(), box.Top});
  side(frame.Bottom, {box.Left, box.Bottom()}, {box.Right(), box.Bottom()});
  side(frame.Left, {box.Left, box.Top}, {box.Left, box.Bottom()});
  side(frame.Right, {box.Right(), box.Top}, {box.Right(), box.Bottom()});

  if (memo.Vertical) {
    RenderVertical(memo, value.Text, font, image);
    return;
  }
  const double block = static_cast<double>(lines.size()) * lineHeight;
  double y = box.Top + memo.GapY;
  // Centring uses the full box height and ignores GapY; top and bottom alignment keep the gap.
  if (memo.VAlign == TVAlign::Center) y = box.Top + (box.Height - block) / 2;
  if (memo.VAlign == TVAlign::Bottom) y = box.Bottom() - memo.GapY - block;
  // When the text wraps, no single run shows the whole number, so none of the runs gets it.
  const bool single = lines.size() == 1;
  for (std::string& line : lines) {
    AddTextLine(image.Texts, std::move(line), font, memo.TextColor,
                {box.Left, y, box.Width, lineHeight}, memo.HAlign, memo.GapX, FMeasurer,
                single ? value.Number : TReportValue());
    y += lineHeight;
  }
}

TBandImage TBandRenderer::Render(const TBand& band, const TRowStyle* style) {
  TBandImage image;
  image.Height = band.Height;
  for (const auto& object : band.Objects()) {
    // With a style, its answer replaces the object's own Visible flag.
    if (!(style ? style->IsVisible(*object) : object->Visible)) continue;
    switch (object->Type()) {
      case TObjectType::Memo:
      case TObjectType::SystemMemo:
        RenderMemo(static_cast<const TMemo&>(*object), band, style, image);
        break;
      case TObjectType::Line: {
        const auto& line = static_cast<const TLine&>(*object);
        image.Lines.push_back({{line.Left, line.Top},
                               {line.Left + line.Width, line.Top + line.Height},
                               line.PenWidth,
                               line.Color});
        break;
      }
      case TObjectType::Shape: {
        const auto& shape = static_cast<const TShape&>(*object);
        const TRgb* fill = style ? style->FillOf(shape) : nullptr;
        // A shape with neither fill nor frame would draw nothing, so no rectangle is added.
        if (!fill && !shape.Fill && !shape.Framed) break;
        TRectItem& rect = image.Rects.emplace_back();
        rect.Box = {shape.Left, shape.Top, shape.Width, shape.Height};
        rect.Filled = fill || shape.Fill;
        if (rect.Filled) rect.Fill = fill ? *fill : *shape.Fill;
        rect.Framed = shape.Framed;
        rect.Frame = shape.FrameColor;
        rect.FrameWidth = shape.FrameWidth;
        break;
      }
      // Cross tabs add nothing to the image here.
      case TObjectType::CrossTab:
        break;
    }
  }
  return image;
}

}  // namespace fw
