// The spreadsheet of a grid copy, unzipped and read back: values and their
// formats, text columns, borders, font, sheet name, header, orientation and
// widths.

#include "platform/report/xlsx/xlsx_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fw {
namespace {

// Each test writes its workbook to FPath in a folder of its own process. Part() unzips one member,
// Cell() cuts a cell out of the sheet, and FormatOf() follows that cell's style to a number
// format.
class XlsxCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() / ("xlsx_copy_" + std::to_string(::getpid()));
    // The folder has to exist first, because WriteXlsxCopy() does not create one.
    std::filesystem::create_directories(FFolder);
    FPath = (FFolder / "TMP$$$.xlsx").string();
  }
  // Runs after a failed assertion too, so no files are left behind.
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  // One part of the written package.
  std::string Part(const std::string& name) {
    // The single quotes matter: without them the shell would replace "$$" in the file name by its
    // process id.
    const std::string command = "unzip -p '" + FPath + "' " + name;
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
      ::pclose(pipe);
    }
    // Stays empty when the command cannot be started or prints nothing, so callers see a missing
    // part as "".
    return text;
  }
  // The XML of cell `ref` in the sheet.
  std::string Cell(const std::string& sheet, const std::string& ref) {
    std::smatch match;
    const std::regex cell("<c r=\"" + ref + "\"[^>]*(/>|>.*?</c>)");
    return std::regex_search(sheet, match, cell) ? match.str(0) : "";
  }
  // The number format code of a cell's style.
  std::string FormatOf(const std::string& sheet, const std::string& styles,
                       const std::string& ref) {
    std::smatch match;
    const std::string cell = Cell(sheet, ref);
    // A cell without an "s" attribute uses style 0, the workbook's default.
    const int style =
        std::regex_search(cell, match, std::regex("s=\"(\\d+)\"")) ? std::stoi(match.str(1)) : 0;
    // The search starts at cellXfs because cellStyleXfs, earlier in the part, holds xf elements as
    // well. Style 2 is the third xf from here, hence the loop that runs up to and including
    // `style`.
    const size_t xfs = styles.find("<cellXfs");
    size_t at = xfs;
    for (int i = 0; i <= style; ++i) at = styles.find("<xf ", at + 1);
    const std::string xf = styles.substr(at, styles.find('>', at) - at);
    if (!std::regex_search(xf, match, std::regex("numFmtId=\"(\\d+)\""))) return "General";
    const std::string id = match.str(1);
    // The ids 0, 1, 3 and 49 are built into the file format, so the styles part need not spell out
    // their codes. Other ids are looked up by their formatCode.
    if (id == "0") return "General";
    if (id == "49") return "@";
    if (id == "3") return "#,##0";
    if (id == "1") return "0";
    if (std::regex_search(styles, match,
                          std::regex("numFmtId=\"" + id + "\" formatCode=\"([^\"]*)\""))) {
      return match.str(1);
    }
    // An id without a code comes back as text, so the failed comparison shows which one it was.
    return "id " + id;
  }

  std::filesystem::path FFolder;
  std::string FPath;
};

TEST_F(XlsxCopyTest, ValuesKeepTheirShownFormAndCodesStayText) {
  TXlsxCopyOptions options;
  options.SheetName = "残高一覧";
  options.Orientation = TPageOrientation::xlLandscape;
  options.CellFont.Size = 11;
  options.CellFont.Bold = true;
  // The rows mix values that convert with ones that only look as if they did: 2023/02/29 is no
  // real day and "1,23" is wrongly grouped, so both stay strings. The title "番号." ends with a dot,
  // which makes the "12" below it text, while the "12" under "コード" is a number.
  WriteXlsxCopy(FPath,
                {{"", "コード", "金額", "日付", "番号.", "摘要"},
                 {"", "007", "-1,234", "2024/02/29", "12", "普通預金"},
                 {"", "12", "0.50", "2023/02/29", "", "1,23"}},
                6, options);
  const std::string sheet = Part("xl/worksheets/sheet1.xml");
  const std::string styles = Part("xl/styles.xml");
  const std::string strings = Part("xl/sharedStrings.xml");
  // Stops here if nothing could be unzipped, before the later checks fail one by one.
  ASSERT_FALSE(sheet.empty());
  struct TCase {
    const char* Ref;
    const char* Value;  // a number's value, or the shared string
    const char* Format;
  };
  // A date is stored as a count of days: 45351 is 2024/02/29. A number is stored without its
  // grouping and trailing zeros, which only the format brings back.
  const std::vector<TCase> cases = {
      {"B1", "コード", "General"},
      {"B2", "007", "@"},
      {"C2", "-1234", "#,##0"},
      {"D2", "45351", "yyyy/mm/dd"},
      {"E2", "12", "@"},
      {"F2", "普通預金", "General"},
      {"B3", "12", "0"},
      {"C3", "0.5", "0.00"},
      {"D3", "2023/02/29", "General"},
      {"F3", "1,23", "General"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ref);
    const std::string cell = Cell(sheet, c.Ref);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(cell, match, std::regex("<v>([^<]*)</v>"))) << cell;
    // A string cell holds an index into the shared strings instead of its text.
    if (cell.find("t=\"s\"") != std::string::npos) {
      // Shared strings are numbered in order of first use.
      const int index = std::stoi(match.str(1));
      std::string item = strings;
      // Each round cuts the text off just behind the next "<si>", so after index + 1 rounds `item`
      // starts inside the wanted entry.
      for (int i = 0; i <= index; ++i) item = item.substr(item.find("<si>") + 4);
      EXPECT_EQ(item.substr(item.find('>') + 1, item.find("</t>") - item.find('>') - 1), c.Value);
    } else {
      EXPECT_EQ(match.str(1), c.Value);
    }
    EXPECT_EQ(FormatOf(sheet, styles, c.Ref), c.Format);
  }
  // Blank cells of the block still carry the border; the font is the copy's.
  EXPECT_NE(Cell(sheet, "A1").find("s=\""), std::string::npos);
  // The default border colour is 0, which is written as 000001 so that it stays black instead of
  // automatic.
  EXPECT_NE(styles.find("<left style=\"thin\"><color rgb=\"FF000001\"/>"), std::string::npos);
  EXPECT_NE(styles.find("<name val=\"IPAPGothic\"/>"), std::string::npos);
  EXPECT_NE(styles.find("<sz val=\"11\"/>"), std::string::npos);
  EXPECT_NE(styles.find("<b/>"), std::string::npos);
  EXPECT_NE(Part("xl/workbook.xml").find("<sheet name=\"残高一覧\""), std::string::npos);
  EXPECT_NE(sheet.find("<oddHeader>&amp;C&amp;A</oddHeader>"), std::string::npos);
  EXPECT_NE(sheet.find("orientation=\"landscape\""), std::string::npos);
  // Widths from the widest text: "2024/02/29" is 10, "普通預金" 8 columns.
  EXPECT_NE(sheet.find("<col min=\"4\" max=\"4\" width=\"12.7"), std::string::npos) << sheet;
  // The 8 columns of text plus 2 give 10; the file stores a slightly larger figure, so only its
  // beginning is compared.
  EXPECT_NE(sheet.find("<col min=\"6\" max=\"6\" width=\"10.7"), std::string::npos);
  // Column A holds no text at all, so no width is set for it.
  EXPECT_EQ(sheet.find("<col min=\"1\" max=\"1\""), std::string::npos);
}

TEST_F(XlsxCopyTest, DefaultsNameTheSheetAfterTheCopyAndPrintPortrait) {
  TXlsxCopyOptions options;
  // Square brackets are not allowed in a sheet name.
  options.SheetName = "bad[name]";  // refused: the copy's own name stays
  options.BorderWeight = 0;
  options.AutoFit = false;
  WriteXlsxCopy(FPath, {{"a"}}, 1, options);
  EXPECT_NE(Part("xl/workbook.xml").find("<sheet name=\"TMP$$$\""), std::string::npos);
  const std::string sheet = Part("xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("landscape"), std::string::npos);
  // Without AutoFit no column width is set, so the sheet has no cols element.
  EXPECT_EQ(sheet.find("<cols>"), std::string::npos);
  EXPECT_EQ(Part("xl/styles.xml").find("style=\"thin\""), std::string::npos);
}

TEST_F(XlsxCopyTest, UnusedNamesCountFromTwoAndWritingToAMissingFolderThrows) {
  const std::string folder = FFolder.string() + "/";
  EXPECT_EQ(UnusedFileName(folder, "TMP$$$", ".xlsx"), folder + "TMP$$$.xlsx");
  // With the plain name and "(2)" both taken, the search has to go on to "(3)".
  std::ofstream(folder + "TMP$$$.xlsx") << "x";
  std::ofstream(folder + "TMP$$$(2).xlsx") << "x";
  EXPECT_EQ(UnusedFileName(folder, "TMP$$$", ".xlsx"), folder + "TMP$$$(3).xlsx");
  EXPECT_THROW(WriteXlsxCopy(folder + "missing/x.xlsx", {{"a"}}, 1, {}), std::exception);
}

}  // namespace
}  // namespace fw
