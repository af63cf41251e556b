/*
 * Checks the text measurer and the PDF writer against the installed IPA fonts and the Poppler
 * command-line tools. Most of the writer tests lay out a sample ledger, write it to a temporary
 * file and read that file back as a font list, as text, as a raster image or as a page count. The
 * others check that pages stream through one at a time and that an unwritable path throws.
 */
#include "platform/report/qt/report_pdf_writer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/report_layout.h"
#include "platform/report/testing/command_output.h"
#include "platform/report/testing/sample_ledger.h"
#include "platform/rtl/exceptions.h"

namespace fw {
namespace {

using testing::CommandOutput;

// Prepares the sample ledger with the Qt measurer into `sink`.
int PrepareLedger(testing::TSampleLedger& ledger, TPageSink& sink) {
  // These fonts serve the layout only; callers build their own TReportFonts for drawing. The two
  // agree because both load the same installed faces.
  const TReportFonts fonts;
  const TQtTextMeasurer measurer(fonts);
  return PrepareReport(ledger.Report, measurer, sink);
}

TEST(QtTextMeasurerTest, IpaFacesAreFixedPitch) {
  const TReportFonts fonts;
  const TQtTextMeasurer m(fonts);
  for (TFontFace face : {TFontFace::Mincho, TFontFace::Gothic}) {
    const TFontSpec nine{face, 9, false};
    // An em at 9 points is 9 * 96 / 72 = 12 units, so five full-width characters take 60 and five
    // half-width ones 30.
    EXPECT_NEAR(m.TextWidth("総勘定元帳", nine), 5 * 12, 1e-3);
    EXPECT_NEAR(m.TextWidth("1,234", nine), 5 * 6, 1e-3);
    // The half-width voicing mark is a character of its own, so this kana counts as two advances
    // of 6.
    EXPECT_NEAR(m.TextWidth("ｶﾞ", nine), 2 * 6, 1e-3);
    // Doubling the point size doubles the width, which shows that the advances scale linearly.
    EXPECT_NEAR(m.TextWidth("総", {face, 18, false}), 24, 1e-3);
    EXPECT_GT(m.LineHeight(nine), 11.9);
    EXPECT_LT(m.Ascent(nine), m.LineHeight(nine));
  }
}

class ReportPdfWriterTest : public ::testing::Test {
protected:
  void SetUp() override { FPath = testing::TempFileName("fw_report_pdf", ".pdf"); }
  void TearDown() override {
    // Setting KEEP_PDF in the environment leaves the file behind for inspection.
    if (!getenv("KEEP_PDF")) std::filesystem::remove(FPath);
  }

  // Writes the sample ledger; returns its pages.
  TRenderedDocument WriteLedger(int rows, int accounts) {
    auto ledger = testing::MakeSampleLedger(rows, accounts);
    TRenderedDocument document;
    PrepareLedger(*ledger, document);
    const TReportFonts fonts;
    TReportPdfWriter::Write(document, QString::fromStdString(FPath), fonts, "総勘定元帳");
    return document;
  }

  std::string FPath;
};

TEST_F(ReportPdfWriterTest, OnlyTheIpaFacesAllEmbedded) {
  WriteLedger(60, 2);
  const std::string fonts = CommandOutput("pdffonts '" + FPath + "'");
  std::istringstream lines(fonts);
  std::string line;
  int faces = 0;
  std::getline(lines, line);  // heading
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    ++faces;
    // Columns: name type encoding emb sub uni object ID; a subset's name
    // has a prefix "ABCDEF+".
    std::istringstream fields(line);
    std::string name, emb;
    fields >> name;
    // A name without a prefix passes unchanged: find gives npos, and npos + 1 wraps to 0.
    name = name.substr(name.find('+') + 1);
    EXPECT_TRUE(name == "IPAMincho" || name == "IPAGothic") << line;
    std::vector<std::string> rest;
    for (std::string f; fields >> f;) rest.push_back(f);
    ASSERT_GE(rest.size(), 5u) << line;
    // Counted from the end because the type may be two words, such as "CID TrueType". In "CID
    // TrueType Identity-H yes yes yes 12 0" the fifth field from the end is the first "yes", the
    // emb column.
    emb = rest[rest.size() - 5];
    EXPECT_EQ(emb, "yes") << line;
  }
  EXPECT_GE(faces, 2) << fonts;
}

TEST_F(ReportPdfWriterTest, TextComesBack) {
  WriteLedger(60, 2);
  const std::string text = CommandOutput("pdftotext -f 1 -l 1 '" + FPath + "' -");
  EXPECT_NE(text.find("総勘定元帳\n"), std::string::npos) << text;
  EXPECT_NE(text.find("特定非営利活動法人みつばち会"), std::string::npos);
  EXPECT_NE(text.find("1 of 2"), std::string::npos);
  // The ideographic spaces are drawn and mapped back to U+3000 in the font's
  // ToUnicode table, but pdftotext takes every blank for a gap between words
  // and writes a single ASCII blank for it.
  const std::string raw = CommandOutput("pdftotext -raw -f 1 -l 1 '" + FPath + "' -");
  EXPECT_NE(raw.find("総勘定元帳 【現金】"), std::string::npos) << raw;
  EXPECT_NE(raw.find("日 付 伝票番号 科 目 名 摘 要 借 方 貸 方 残 高"), std::string::npos) << raw;
}

// Rasterises the first page and counts dark pixels, to prove that the title is drawn where the
// layout placed it.
TEST_F(ReportPdfWriterTest, TheTitleInksItsBox) {
  const TRenderedDocument document = WriteLedger(60, 2);
  const auto title =
      std::find_if(document.Page(0).Texts.begin(), document.Page(0).Texts.end(),
                   [](const TTextRun& run) { return run.Text.rfind("総勘定元帳", 0) == 0; });
  ASSERT_NE(title, document.Page(0).Texts.end());
  const std::string stem = testing::TempFileName("fw_report_ppm", "");
  CommandOutput("pdftoppm -r 96 -gray -png -f 1 -l 1 -singlefile '" + FPath + "' '" + stem + "'");
  QImage image(QString::fromStdString(stem + ".png"));
  std::filesystem::remove(stem + ".png");
  ASSERT_FALSE(image.isNull());
  // At 96 dpi a pixel is a report unit.
  int ink = 0, outside = 0;
  const TRectF box = title->Box;
  // These characters take 3 bytes each in UTF-8 and are one em wide at 14 points. Five of them are
  // 15 bytes, giving 5 * 14 * 96 / 72, about 93 units.
  const double width = title->Text.size() / 3.0 * 14 * UnitsPerPoint;  // the title's glyphs
  for (int y = static_cast<int>(box.Top); y < static_cast<int>(box.Bottom()); ++y)
    for (int x = static_cast<int>(box.Left); x < static_cast<int>(box.Left + width); ++x)
      ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  for (int y = static_cast<int>(box.Top); y < static_cast<int>(box.Bottom()); ++y)
    for (int x = 0; x < static_cast<int>(box.Left) - 2; ++x)
      outside += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(ink, 200);
  EXPECT_EQ(outside, 0);
}

// Passes pages on and records how many page objects were alive at most.
class TLivePageCounter : public TPageSink {
public:
  explicit TLivePageCounter(TPageSink& next) : FNext(next) {}
  void AddPage(TRenderedPage page) override {
    // Sampled before and after the hand-over, so a page that the next sink keeps would raise the
    // later count.
    FMaxLive = std::max(FMaxLive, TRenderedPage::LiveCount());
    ++FPages;
    FNext.AddPage(std::move(page));
    FMaxLive = std::max(FMaxLive, TRenderedPage::LiveCount());
  }
  int FMaxLive = 0;
  int FPages = 0;

private:
  TPageSink& FNext;
};

// The layout feeds the writer directly here, with no TRenderedDocument between them to gather the
// pages.
TEST_F(ReportPdfWriterTest, WritingHoldsOnePageAtATime) {
  auto ledger = testing::MakeSampleLedger(1500, 5);
  const TReportFonts fonts;
  // The baseline keeps pages alive elsewhere in the process out of the comparison.
  const int before = TRenderedPage::LiveCount();
  TReportPdfWriter writer(QString::fromStdString(FPath), fonts);
  TLivePageCounter counter(writer);
  PrepareLedger(*ledger, counter);
  writer.Finish();
  EXPECT_GT(counter.FPages, 25);
  // The page being handed on, the layout's emptied slot, and the copy the
  // counter passes.
  EXPECT_LE(counter.FMaxLive - before, 3);
  const std::string info = CommandOutput("pdfinfo '" + FPath + "'");
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  // The offset 6 skips "Pages:", and stoi skips the blanks that follow it.
  EXPECT_EQ(std::stoi(info.substr(at + 6)), counter.FPages) << info;
}

TEST_F(ReportPdfWriterTest, AFileThatCannotBeWrittenIsAnError) {
  const TReportFonts fonts;
  TRenderedDocument document;
  // One page is enough: the file is opened when the first page starts the painter, and that
  // failure must reach the caller of Write.
  document.AddPage(TRenderedPage(1, 100, 100));
  EXPECT_THROW(TReportPdfWriter::Write(document, "/nonexistent-folder/x.pdf", fonts),
               rtl::Exception);
}

}  // namespace
}  // namespace fw
