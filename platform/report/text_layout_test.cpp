/*
 * Checks exact results of line wrapping, vertical text and the splitting of a band image. A
 * fixed-pitch measurer and a font with an em of 10 units let the expected numbers be worked out by
 * hand. Wrapping and splitting are called directly, on strings and on a hand-built image, while
 * vertical text passes through a real report, band and memo into TBandRenderer.
 */
#include <gtest/gtest.h>

#include "platform/report/band_render.h"
#include "platform/report/report.h"
#include "platform/report/text_wrap.h"

namespace fw {
namespace {

const TFontSpec Font10{TFontFace::Mincho, 7.5, false};  // one em = 10 units

TEST(TextWrapTest, BreaksAtLineEndsBlanksAndBetweenCjkCharacters) {
  const TFixedPitchMeasurer m;
  struct TCase {
    const char* Text;
    double Width;
    std::vector<std::string> Lines;
  };
  // Japanese characters are 10 units wide and Latin ones 5, so 40 units hold four of the first, or
  // "abc def" at 35. The comma "、" may not start a line, so "目" moves down with it. In a box
  // narrower than one character each line still takes one.
  const TCase cases[] = {
      {"一行目\r\n二行目\n三", 100, {"一行目", "二行目", "三"}},
      {"総勘定元帳の印刷", 40, {"総勘定元", "帳の印刷"}},
      {"abc def ghi", 40, {"abc def", "ghi"}},
      {"abc defgh", 35, {"abc", "defgh"}},
      {"abcdefghij", 30, {"abcdef", "ghij"}},
      {"科目、合計", 20, {"科", "目、", "合計"}},
      {"注記abc def", 35, {"注記abc", "def"}},
      {"", 10, {""}},
      {"\r\n", 10, {"", ""}},
      {"全角", 5, {"全", "角"}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(WrapText(c.Text, c.Width, Font10, m, true), c.Lines) << c.Text;
  // With wrapping off, the 80-unit text stays on one line although the width is 40.
  EXPECT_EQ(WrapText("総勘定元帳の印刷", 40, Font10, m, false),
            std::vector<std::string>{"総勘定元帳の印刷"});
}

// Fixed answers that let the renderer run without any data; the memo under test holds only a
// literal.
class TNoValues : public TValueResolver {
public:
  TReportValue FieldValue(const TBand&, const TMemoPart&) const override { return {}; }
  TReportValue SumValue(const TBand&, const TMemoPart&) const override { return {}; }
  int PageNumber() const override { return 1; }
  int TotalPages() const override { return 1; }
  rtl::TDateTime Now() const override { return 0; }
};

// The image of a band holding one memo of vertical text.
TBandImage RenderVertical(const char* text, TRectF box) {
  TReport report;
  // The band is exactly as tall as the bottom of the box.
  TBand& band = report.AddPage("Page1").SetReportTitle("Title", box.Bottom());
  band.Font = Font10;
  TMemo& memo = band.AddMemo("Tab", box);
  memo.Vertical = true;
  memo.SetText(text);
  const TFixedPitchMeasurer m;
  TNoValues values;
  return TBandRenderer(m, values).Render(band, nullptr);
}

TEST(VerticalTextTest, CharactersStepDownOneEmAndNarrowOnesTurn) {
  const TBandImage image = RenderVertical("現金（A1）ー", {0, 0, 40, 400});
  constexpr double gapY = 1;  // a memo's default gap above its text
  ASSERT_EQ(image.Texts.size(), 7u);
  // The brackets and the long vowel mark keep a full em but are turned; "A" and "1" are turned and
  // advance half an em.
  const double steps[] = {10, 10, 10, 5, 5, 10, 10};
  const bool turned[] = {false, false, true, true, true, true, true};
  double y = gapY;
  for (size_t i = 0; i < 7; ++i) {
    const TTextRun& run = image.Texts[i];
    EXPECT_DOUBLE_EQ(run.Box.Top, y) << i;
    EXPECT_DOUBLE_EQ(run.Box.Height, steps[i]) << i;
    EXPECT_EQ(run.Rotated, turned[i]) << run.Text;
    y += steps[i];
  }
  // Upright characters are centred in the column, baseline one ascent down.
  EXPECT_DOUBLE_EQ(image.Texts[0].Origin.X, 15);
  // X is (40 - 10) / 2 = 15. The ascent is 8 of the 10 units, which puts the baseline at 9.
  EXPECT_DOUBLE_EQ(image.Texts[0].Origin.Y, gapY + 8);
  EXPECT_EQ(image.Texts[1].Text, "金");
}

TEST(VerticalTextTest, CharactersBeyondTheBoxAreLeftOut) {
  // After the gap of 1 the characters end at 11, 21 and 31; a fourth would end at 41, past 32.
  EXPECT_EQ(RenderVertical("一二三四五", {0, 0, 20, 32}).Texts.size(), 3u);
}

TEST(BandImageTest, SplitNeverCutsATextLineAndCutsShapes) {
  TBandImage image;
  image.Height = 100;
  image.Rects.push_back({{0, 10, 50, 80}, true, ColorWhite, false, ColorBlack, 1});
  image.Lines.push_back({{5, 0}, {5, 100}, 1, ColorBlack});
  for (int i = 0; i < 4; ++i) {
    TTextRun run;
    run.Text = std::to_string(i);
    run.Box = {0, 20.0 * i, 50, 20};
    run.Origin = {0, 20.0 * i + 16};
    image.Texts.push_back(run);
  }
  // The cut moves up from 50 to 40, the top of the line it would cross. The rectangle from 10 to
  // 90 becomes 30 and 50 tall, and the third text's baseline goes from 56 to 16.
  TBandImage rest = image.SplitAt(50);  // inside the third line (40..60)
  EXPECT_DOUBLE_EQ(image.Height, 40);
  EXPECT_DOUBLE_EQ(rest.Height, 60);
  ASSERT_EQ(image.Texts.size(), 2u);
  ASSERT_EQ(rest.Texts.size(), 2u);
  EXPECT_DOUBLE_EQ(rest.Texts[0].Box.Top, 0);
  EXPECT_DOUBLE_EQ(rest.Texts[0].Origin.Y, 16);
  ASSERT_EQ(image.Rects.size(), 1u);
  EXPECT_DOUBLE_EQ(image.Rects[0].Box.Height, 30);
  ASSERT_EQ(rest.Rects.size(), 1u);
  EXPECT_DOUBLE_EQ(rest.Rects[0].Box.Top, 0);
  EXPECT_DOUBLE_EQ(rest.Rects[0].Box.Height, 50);
  EXPECT_DOUBLE_EQ(image.Lines[0].To.Y, 40);
  EXPECT_DOUBLE_EQ(rest.Lines[0].From.Y, 0);
  EXPECT_DOUBLE_EQ(rest.Lines[0].To.Y, 60);
}

}  // namespace
}  // namespace fw
