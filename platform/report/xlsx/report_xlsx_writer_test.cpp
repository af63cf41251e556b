/*
 * Builds small rendered documents by hand, writes them, and reads the sheet and the shared strings
 * back with the unzip command. One test follows rows and columns across two pages, the other
 * checks a path that cannot be written.
 */
#include "platform/report/xlsx/report_xlsx_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/report/testing/command_output.h"
#include "platform/rtl/exceptions.h"

namespace fw {
namespace {

std::string Unzip(const std::string& file, const char* member) {
  return testing::CommandOutput("unzip -p '" + file + "' " + member);
}

TTextRun TextAt(std::string text, double left, double top, TReportValue number = {}) {
  TTextRun run;
  run.Text = std::move(text);
  run.Box = {left, top, 50, 12};
  run.Number = std::move(number);
  return run;
}

TEST(ReportXlsxWriterTest, NumbersStayNumbersAndTextsStrings) {
  TRenderedDocument doc;
  TRenderedPage first(1, 800, 1100);
  first.Texts.push_back(TextAt("総勘定元帳", 40, 20));
  first.Texts.push_back(TextAt("科　　目　　名", 40, 60));
  first.Texts.push_back(TextAt("現金", 40, 80));
  // In tenths of a unit 80.02 and 80 both round to 800, so the amount shares row 3 with "現金".
  first.Texts.push_back(TextAt("1,234,567", 300, 80.02, rtl::TCurrency::FromInt(1234567)));
  doc.AddPage(first);
  TRenderedPage second(2, 800, 1100);
  // The first page's tops 20, 60 and 80 take rows 1 to 3, so this page goes on at row 4.
  second.Texts.push_back(TextAt("普通預金", 40, 80));
  second.Texts.push_back(TextAt("-2.5", 300, 80, -2.5));
  TTextRun turned = TextAt("ー", 500, 80);
  turned.Rotated = true;
  second.Texts.push_back(turned);
  doc.AddPage(second);

  const std::string path = testing::TempFileName("fw_report_xlsx", ".xlsx");
  TReportXlsxWriter::Write(doc, path);
  const std::string sheet = Unzip(path, "xl/worksheets/sheet1.xml");
  const std::string strings = Unzip(path, "xl/sharedStrings.xml");
  std::filesystem::remove(path);

  // Rows 1-3 from the first page, row 4 from the second; columns A and B.
  EXPECT_NE(sheet.find("<c r=\"B3\"><v>1234567</v></c>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"B4\"><v>-2.5</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A1\" t=\"s\">"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A4\" t=\"s\">"), std::string::npos);
  // The turned text is the only one with its left edge at 500; had it counted, there would be a
  // column C.
  EXPECT_EQ(sheet.find("r=\"C"), std::string::npos);
  for (const char* text : {"総勘定元帳", "科　　目　　名", "現金", "普通預金"})
    EXPECT_NE(strings.find(text), std::string::npos) << text;
}

TEST(ReportXlsxWriterTest, UnwritablePathIsAnError) {
  // With no pages there are no cells to write, so the exception has to come from the workbook
  // itself.
  TRenderedDocument doc;
  EXPECT_THROW(TReportXlsxWriter::Write(doc, "/nonexistent-folder/x.xlsx"), rtl::Exception);
}

}  // namespace
}  // namespace fw
