// Every slip layout and the journal book written to PDF through the report
// engine's Qt back end, then read back with pdftotext and pdfinfo: the
// paper, the slip numbers, the kinds, the receipt, the marks, the era
// dates and the page numbers. SLIP_PRINT_SHOTS=<folder> keeps each PDF and
// its first pages as PNG there, to be looked at.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/journal/print/input3_pform.h"
#include "app/journal/print/input3_pform2.h"
#include "app/journal/print/testing/print_books.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/testing/command_output.h"

namespace app::journal::print {
namespace {

using testing::Day;
using testing::TLineDef;

TLineDef Line(int32_t sno, int32_t sub, rtl::TDateTime date, const char* l, const char* r,
              int64_t yen, int32_t flgT, const char* text) {
  TLineDef line{sno, date, l, r, yen, flgT};
  line.SubNo = sub;
  line.Tekiyou = text;
  return line;
}

class PrintoutPdfTest : public testing::TPrintBooks {
protected:
  void SetUp() override {
    TPrintBooks::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "app_journal_print_tests";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<QGuiApplication>(argc, argv);
    const char* shots = getenv("SLIP_PRINT_SHOTS");
    FOut = shots != nullptr ? std::string(shots) + "/" : FRoot;
    std::filesystem::create_directories(FOut);

    // Slip 12: nine transfer lines over two forms, with tax classes, a
    // sub-account and the department in the description; slip 13 a
    // receipt; slip 14 a payment; slip 15 a common line.
    std::vector<TLineDef> lines;
    for (int sub = 1; sub <= 9; ++sub) {
      lines.push_back(
          Line(12, sub, Day(5, 1), "51100", "21100", 123456 * sub, 1, "電気料金　５月分"));
    }
    lines.push_back(Line(13, 1, Day(5, 2), "11100", "41100", 3000000, 1, "年会費"));
    lines.push_back(Line(14, 1, Day(5, 2), "51100", "11100", 8800, 1, "水道料金"));
    lines.push_back(Line(15, 1, Day(5, 3), "51100", "11100", 50000, 0, "共通経費"));
    AddLines(lines);
    FDM->Data().Execute(
        "UPDATE \"denpyou1\" SET \"LflgS\" = 1, \"LHcode\" = '' WHERE \"SNo\" = 12");
    FDM->Data().Execute(
        "UPDATE \"denpyou1\" SET \"LHcode\" = '001', \"tekiyou2\" = '口座振込' "
        "WHERE \"SNo\" = 13");
  }
  void TearDown() override {
    FApp.reset();
    TPrintBooks::TearDown();
  }

  // Lays out, writes `name`.pdf and returns its text; PNGs of the first
  // pages beside it when shots are kept.
  std::string WritePdf(fw::TReport& report, const std::string& name, std::string* info) {
    const fw::TReportFonts fonts;
    const fw::TQtTextMeasurer measurer(fonts);
    fw::TRenderedDocument document;
    fw::PrepareReport(report, measurer, document);
    const std::string path = FOut + name + ".pdf";
    fw::TReportPdfWriter::Write(document, QString::fromStdString(path), fonts, "伝票印刷");
    if (getenv("SLIP_PRINT_SHOTS") != nullptr) {
      fw::testing::CommandOutput("pdftoppm -r 60 -l 3 -png '" + path + "' '" + FOut + name + "'");
    }
    *info = fw::testing::CommandOutput("pdfinfo '" + path + "'");
    return fw::testing::CommandOutput("pdftotext -layout '" + path + "' -");
  }

  std::unique_ptr<QGuiApplication> FApp;
  std::string FOut;
};

// pdftotext spaces texts by their places: blanks are compared away.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

bool Has(const std::string& text, const std::string& part) {
  return Squeeze(text).find(Squeeze(part)) != std::string::npos;
}

TEST_F(PrintoutPdfTest, EachSlipLayoutPrintsOnItsPaper) {
  struct TCase {
    int32_t Layout;
    const char* PageSize;  // points, as pdfinfo writes them
    std::vector<const char*> Texts;
  };
  const TCase cases[] = {
      {0,
       "595 x 842 pts (A4)",
       {"伝票番号 12-2", "振替伝票", "入金伝票", "出金伝票", "令和07年05月01日"}},
      {1, "595 x 842 pts (A4)", {"伝票番号 12-1", "伝票番号 12-2", "入金伝票"}},
      {2, "595 x 842 pts (A4)", {"伝票番号 12-1", "領 収 書", "上記の金額確かに受領しました。"}},
      {3, "595 x 420 pts (A5)", {"伝票番号 12-2", "出金伝票"}},
      {4, "729 x 516 pts", {"伝票番号 12-2", "振替伝票"}},
      {5, "595 x 420 pts (A5)", {"伝票番号 12-9", "入金伝票"}},
      {6, "595 x 842 pts (A4)", {"仕 訳 伝 票", "伝票番号 13", "入金", "振替"}},
      {7, "516 x 729 pts", {"伝票番号 12-2", "振替伝票"}},
  };
  for (const TCase& c : cases) {
    TInput3Pform form(*FDM, FSink);
    form.FormShow();
    form.Department().Change(2);  // 本部
    form.Layout = c.Layout;
    form.ByKind = 1;
    form.Order = 1;
    form.FirstNo = "12";
    form.LastNo = "15";
    std::unique_ptr<TSlipPrintout> printout = form.Execute();
    ASSERT_NE(printout, nullptr);
    std::string info;
    const std::string text =
        WritePdf(printout->Report(), "slip_layout" + std::to_string(c.Layout), &info);
    EXPECT_TRUE(Has(info, c.PageSize)) << c.Layout << "\n" << info;
    for (const char* part : c.Texts) {
      EXPECT_TRUE(Has(text, part)) << "layout " << c.Layout << ": " << part << "\n" << text;
    }
    // Amounts with separators, right where they belong.
    EXPECT_TRUE(Has(text, "3,000,000")) << c.Layout;
  }
}

TEST_F(PrintoutPdfTest, TheJournalBookBreaksDaysAndNumbersPages) {
  TInput3Pform2 book(*FDM, FSink);
  book.FormShow();
  book.Department().Change(2);
  book.From = {"2025", "5", "1"};
  book.To = {"2025", "5", "31"};
  std::unique_ptr<TJournalBookPrintout> printout = book.Execute();
  ASSERT_NE(printout, nullptr);
  std::string info;
  const std::string text = WritePdf(printout->Report(), "journal_book", &info);
  EXPECT_TRUE(Has(info, "Pages: 3")) << info;
  EXPECT_TRUE(Has(info, "842 x 595 pts (A4)")) << info;
  for (const char* part : {"仕 訳 日 記 帳", "令和07年05月02日", "- 3 -", "3,000,000", "1,111,104",
                           "日 計", "年会費"}) {
    EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
  }
}

}  // namespace
}  // namespace app::journal::print
