// The list grid's copies and loads: the copy file's exact bytes, cancelling,
// each failure's text, the dataset's controls after every path, reading a
// copy back, and display formats.

#include "app/controls/lib_xgrid_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/controls/csv_copy.h"
#include "app/controls/testing/ui_fakes.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/ui_services.h"

namespace app {
namespace {

using testing::TFakeOpener;
using testing::TFakeSink;

// Records what the window showed; presses Cancel at the given ProcessMessages.
class TFakeProgress : public fw::TProgressWindow {
public:
  // Lives outside the window because every operation makes a new TFakeProgress. Its counts add up
  // over a whole test, so CancelAt is measured from the log's start, not from the current
  // operation's.
  struct TLog {
    std::vector<std::string> Captions;
    std::vector<std::string> Labels;
    int Opened = 0;
    int Closed = 0;
    // The default of -1 never matches, as Processed only counts up from 0.
    int CancelAt = -1;  // the n-th ProcessMessages presses Cancel (1-based)
    int Processed = 0;
  };
  explicit TFakeProgress(TLog& log) : FLog(log) {}
  void Open(const std::string& caption, std::function<void()> onCancel) override {
    ++FLog.Opened;
    FOpen = true;
    // The mark records whether a cancel callback was given, which lets a test tell a stage with
    // Cancel from one without.
    FLog.Captions.push_back(caption + (onCancel ? " [キャンセル]" : ""));
    FOnCancel = std::move(onCancel);
  }
  void SetMax(int max) override { FMax = max; }
  void SetPosition(int position) override { FPosition = std::min(position, FMax); }
  int Position() const override { return FPosition; }
  void SetLabel(const std::string& text) override { FLog.Labels.push_back(text); }
  void ProcessMessages() override {
    if (++FLog.Processed == FLog.CancelAt && FOnCancel) FOnCancel();
  }
  void Close() override {
    // Only the first close counts. The failure paths close the window before their message and
    // TProgressCloser may close it again, yet TearDown expects one close for each opening.
    if (!FOpen) return;
    FOpen = false;
    ++FLog.Closed;
  }

private:
  TLog& FLog;
  std::function<void()> FOnCancel;
  bool FOpen = false;
  int FMax = 100;
  int FPosition = 0;
};

// Builds the expected bytes of a copy file: the mark FF FE, then each unit with its low byte
// first, so 一 (U+4E00) becomes 00 4E.
std::string Utf16Bytes(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t ch : text) {
    bytes.push_back(char(ch & 0xFF));
    bytes.push_back(char(ch >> 8));
  }
  return bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the line ends as they are, so tests can compare exact bytes.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LibXGridModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // files; leftovers under the same name are removed first.
    FFolder = std::filesystem::temp_directory_path() /
              ("xgrid_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
    // The sink and opener are global, so the old ones are kept for TearDown to put back before
    // these fixture members are destroyed.
    FOldSink = fw::InstallMessageSink(&FSink);
    FOldOpener = fw::InstallOpener(&FOpener);
    FDataSet.FieldDefs().Add("CODE", fw::TFieldType::ftString, 6);
    FDataSet.FieldDefs().Add("NAME", fw::TFieldType::ftString, 20);
    FDataSet.FieldDefs().Add("AMOUNT", fw::TFieldType::ftInteger);
    // Set before the Open below so that it runs for this opening, and again whenever a load
    // reopens the dataset.
    FDataSet.AfterOpen = [](fw::TDataSet& d) {
      static_cast<fw::TNumericField*>(d.FieldByName("AMOUNT"))->SetDisplayFormat("#,##0");
    };
    FDataSet.Open();
    FSource.SetDataSet(&FDataSet);
    FGrid.SetDataSource(&FSource);
    FGrid.SetVisibleRows(5);
    // CODE has width 0 and is therefore hidden, and the blanks around 名前 show that titles are
    // trimmed.
    FGrid.SetColumns({{"CODE", "コード", 0}, {"NAME", " 名前 "}, {"AMOUNT", "金額"}});
    FCopy.Settings().FCSVFileName = (FFolder / "TMP$$$.CSV").string();
  }
  void TearDown() override {
    fw::InstallMessageSink(FOldSink);
    fw::InstallOpener(FOldOpener);
    // Checked after every test: each window opened was closed, and the dataset's controls are
    // enabled, whichever path the test took.
    EXPECT_EQ(FLog.Opened, FLog.Closed);
    EXPECT_FALSE(FDataSet.ControlsDisabled());
    std::filesystem::remove_all(FFolder);
  }
  void Add(const std::string& code, const std::string& name, int amount) {
    FDataSet.Append();
    FDataSet.FieldByName("CODE")->SetAsString(code);
    FDataSet.FieldByName("NAME")->SetAsString(name);
    FDataSet.FieldByName("AMOUNT")->SetAsInteger(amount);
    FDataSet.Post();
  }
  std::string CopyFile() { return ReadFile(FCopy.Settings().FCSVFileName); }

  std::filesystem::path FFolder;
  TFakeSink FSink;
  fw::TMessageSink* FOldSink = nullptr;
  TFakeOpener FOpener;
  fw::TOpener* FOldOpener = nullptr;
  fw::testing::TMemoryDataSet FDataSet;
  fw::TDataSource FSource;
  fw::TDataSetModel FGrid;
  TFakeProgress::TLog FLog;
  // Declared last because it refers to FGrid and FLog, which must be built before it and outlive
  // it.
  TLibXGridModel FCopy{FGrid, [this] { return std::make_unique<TFakeProgress>(FLog); }};
};

TEST_F(LibXGridModelTest, CopyWritesQuotedTabSeparatedUtf16LinesAndSkipsHiddenColumns) {
  Add("001", "山田 \"太\"", 1234);
  Add("002", " 佐藤 ", -5);
  Add("003", "", 0);
  // Starting on the last row shows that the copy goes back to the first by itself.
  FDataSet.Last();
  EXPECT_EQ(FCopy.CopyCsvFile(), 4);
  // The leading tab is the hidden CODE column. Inner quotes are doubled, outer blanks trimmed, and
  // 1234 appears as "1,234" because display text is copied, not the raw value.
  EXPECT_EQ(CopyFile(), Utf16Bytes(u"\t\"名前\"\t\"金額\"\r\n"
                                   u"\t\"山田 \"\"太\"\"\"\t\"1,234\"\r\n"
                                   u"\t\"佐藤\"\t\"-5\"\r\n"
                                   u"\t\"\"\t\"0\"\r\n"));
  EXPECT_EQ(FLog.Captions, std::vector<std::string>{"データ出力中 [キャンセル]"});
  // Three rows never reach the tenth-row update, so only the opening and closing labels appear.
  EXPECT_EQ(FLog.Labels, (std::vector<std::string>{"準備中", "3 / 3"}));
  EXPECT_EQ(FDataSet.RecNo(), 1);  // back on the first row
  EXPECT_EQ(FGrid.CurrentRow(), 0);
  EXPECT_TRUE(FSink.Shown.empty());

  // A visible first column starts each line with its value; without titles
  // there is no title line.
  FGrid.SetColumns({{"CODE"}, {"AMOUNT", "", 0}});
  FCopy.Settings().FColumnName = false;
  EXPECT_EQ(FCopy.CopyCsvFile(), 3);
  // A hidden column at the end leaves no trailing tab, unlike the one at the front above.
  EXPECT_EQ(CopyFile(), Utf16Bytes(u"\"001\"\r\n\"002\"\r\n\"003\"\r\n"));
}

TEST_F(LibXGridModelTest, TheDefaultCopyFileIsInTheProgramFoldersCsvFolderWhenThereIsOne) {
  const std::filesystem::path saved = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is saved above and restored at the
  // end.
  std::filesystem::current_path(FFolder);
  FCopy.Settings().FCSVFileName.clear();
  EXPECT_EQ(FCopy.CsvFileName(), (FFolder / "TMP$$$.CSV").string());
  std::filesystem::create_directory(FFolder / "csv");  // found whatever its case
  EXPECT_EQ(FCopy.CsvFileName(), (FFolder / "csv" / "TMP$$$.CSV").string());
  std::filesystem::create_directory(FFolder / "CSV");
  // With both spellings present the exact "CSV" is taken, so the two do not count as ambiguous.
  EXPECT_EQ(FCopy.CsvFileName(), (FFolder / "CSV" / "TMP$$$.CSV").string());
  EXPECT_EQ(FCopy.CopyCsvFile(), 1);
  EXPECT_TRUE(std::filesystem::exists(FFolder / "CSV" / "TMP$$$.CSV"));
  std::filesystem::current_path(saved);
}

TEST_F(LibXGridModelTest, AnEmptyDataSetCopiesItsTitleLine) {
  EXPECT_EQ(FCopy.CopyCsvFile(), 1);
  EXPECT_EQ(CopyFile(), Utf16Bytes(u"\t\"名前\"\t\"金額\"\r\n"));
  EXPECT_EQ(FCopy.FileString().size(), 1u);
}

TEST_F(LibXGridModelTest, CancelKeepsTheLinesSoFarAndNegatesTheirCount) {
  for (int i = 1; i <= 25; ++i) Add("C" + std::to_string(i), "N", i);
  // The 13th ProcessMessages comes at row 13, before that row's line is added, which leaves the
  // title and 12 rows.
  FLog.CancelAt = 13;
  EXPECT_EQ(FCopy.CopyCsvFile(), -13);  // the title and rows 1 to 12
  const std::vector<std::string> lines = DecodeTextLines(CopyFile());
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[12], "\t\"N\"\t\"12\"");
  // The last label says 13 because the row is counted before the cancel is noticed, though it was
  // not copied.
  EXPECT_EQ(FLog.Labels, (std::vector<std::string>{"準備中", "10 / 25", "13 / 25"}));
  // The next copy starts afresh.
  FLog.CancelAt = -1;
  EXPECT_EQ(FCopy.CopyCsvFile(), 26);
}

TEST_F(LibXGridModelTest, EachFailureShowsItsTextAfterABeepAndWritesNothing) {
  Add("001", "A", 1);
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    const char* Text;
  };
  const std::vector<TCase> cases = {
      {"editing", [&] { FDataSet.Edit(); }, xgrid_msg::NO_DATA},
      {"closed", [&] { FDataSet.Close(); }, xgrid_msg::NO_DATA},
      {"no folder",
       [&] { FCopy.Settings().FCSVFileName = (FFolder / "missing" / "x.CSV").string(); },
       xgrid_msg::CANNOT_CREATE},
      {"moving fails",
       [&] { FDataSet.BeforeScroll = [](fw::TDataSet&) { throw rtl::Exception("scroll"); }; },
       xgrid_msg::CSV_WRITE_ERROR},
  };
  const std::string fileName = FCopy.Settings().FCSVFileName;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Restores the path that the "no folder" case replaces, so that "moving fails" gets past
    // creating its file.
    FCopy.Settings().FCSVFileName = fileName;
    FSink.Shown.clear();
    FSink.Beeps = 0;
    c.Arrange();
    EXPECT_EQ(FCopy.CopyCsvFile(), 0);
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{c.Text});
    EXPECT_EQ(FSink.Beeps, 1);
    // Matters most for "moving fails": the throw comes from First, after the controls were
    // disabled.
    EXPECT_FALSE(FDataSet.ControlsDisabled());
    EXPECT_EQ(FLog.Opened, FLog.Closed);
    // Undoes the "editing" case, and the next line the "closed" one, so each case starts from an
    // open dataset in browse state.
    if (FDataSet.State() == fw::TDataSetState::dsEdit) FDataSet.Cancel();
    if (!FDataSet.Active()) FDataSet.Open();
  }
  // Without message boxes the failure is silent.
  FDataSet.BeforeScroll = nullptr;
  FDataSet.Close();
  FSink.Shown.clear();
  FCopy.Settings().FShowErrDlg = false;
  EXPECT_EQ(FCopy.CopyCsvFile(), 0);
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(LibXGridModelTest, CopyExcelWritesASpreadsheetBesideTheCopyAndOpensIt) {
  // An empty grid still copies its title row.
  EXPECT_TRUE(FCopy.CopyExcel());
  EXPECT_EQ(FCopy.CSVRecmax(), 1);
  const std::string first = (FFolder / "TMP$$$.xlsx").string();
  EXPECT_EQ(FOpener.Opened, std::vector<std::string>{first});
  EXPECT_TRUE(std::filesystem::exists(first));
  Add("001", "A", 5);
  EXPECT_TRUE(FCopy.CopyExcel());
  EXPECT_EQ(FCopy.CSVRecmax(), 2);
  // The first copy still holds TMP$$$.xlsx, so the second gets a numbered name instead of
  // overwriting it.
  EXPECT_EQ(FCopy.XlsxFileName(), (FFolder / "TMP$$$(2).xlsx").string());
  EXPECT_EQ(FLog.Captions.back(), "データ出力中");  // the spreadsheet stage has no Cancel
  EXPECT_EQ(FLog.Labels.back(), "Excel 読み込み中");
  EXPECT_TRUE(FSink.Shown.empty());

  FOpener.Succeeds = false;
  EXPECT_FALSE(FCopy.CopyExcel());
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{xgrid_msg::NO_SPREADSHEET});
  EXPECT_EQ(FSink.Beeps, 1);

  // A cancelled or failed copy opens nothing and adds no text of its own.
  FOpener.Succeeds = true;
  FOpener.Opened.clear();
  FSink.Shown.clear();
  // Processed has grown through the earlier copies, so one more than its value means the very next
  // call. That cancels at the first row, with only the title written, hence -1 below.
  FLog.CancelAt = FLog.Processed + 1;
  EXPECT_FALSE(FCopy.CopyExcel());
  EXPECT_EQ(FCopy.CSVRecmax(), -1);
  FDataSet.Close();
  EXPECT_FALSE(FCopy.CopyExcel());
  // The one message comes from the closed dataset inside CopyCsvFile; the cancelled copy before it
  // showed none.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{xgrid_msg::NO_DATA});
  EXPECT_TRUE(FOpener.Opened.empty());
}

TEST_F(LibXGridModelTest, ACopyReadsBackWhereTitlesAreFieldNames) {
  Add("001", "a \"q\" b", 1234);
  Add("002", "x,y", -7);
  // Columns without a title of their own are headed by their field names here, which is what
  // LoadCsvFile looks up.
  FGrid.SetColumns({{"CODE"}, {"NAME"}, {"AMOUNT"}});
  // Without a format the amount is written as 1234; the fixture's "#,##0" would write "1,234".
  static_cast<fw::TNumericField*>(FDataSet.FieldByName("AMOUNT"))->SetDisplayFormat("");
  ASSERT_EQ(FCopy.CopyCsvFile(), 3);

  fw::testing::TMemoryDataSet target;
  target.FieldDefs().Add("CODE", fw::TFieldType::ftString, 6);
  target.FieldDefs().Add("NAME", fw::TFieldType::ftString, 20);
  target.FieldDefs().Add("AMOUNT", fw::TFieldType::ftInteger);
  target.Open();
  // The copy model reaches its dataset through the grid, so switching the source redirects the
  // load.
  FSource.SetDataSet(&target);
  EXPECT_EQ(FCopy.LoadCsvFile(), 2);
  EXPECT_EQ(FLog.Captions.back(), "データ読込中 [キャンセル]");
  ASSERT_EQ(target.RecordCount(), 2);
  // Each row is inserted before the one just posted: without an index the
  // rows come back in reverse order.
  target.First();
  EXPECT_EQ(target.FieldByName("NAME")->AsString(), "x,y");
  EXPECT_EQ(target.FieldByName("AMOUNT")->AsInteger(), -7);
  target.Next();
  EXPECT_EQ(target.FieldByName("NAME")->AsString(), "a \"q\" b");
  EXPECT_EQ(target.FieldByName("AMOUNT")->AsInteger(), 1234);
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_FALSE(target.ControlsDisabled());
  // Points the source away from `target` before that local dataset is destroyed.
  FSource.SetDataSet(&FDataSet);
}

TEST_F(LibXGridModelTest, LoadReportsUnknownColumnsAndBadLinesAndGoesOn) {
  // Makes Post fail for one row, which loses the whole row, in contrast to the "notanumber" value
  // below, which loses only its field.
  FDataSet.BeforePost = [](fw::TDataSet& d) {
    if (d.FieldByName("NAME")->AsString() == "refused") throw rtl::EDatabaseError("refused");
  };
  // The temporary stream is destroyed at the end of the statement, so the file is closed before
  // the load reads it. It has a UTF-8 mark and commas, unlike the UTF-16 tab-separated copies.
  std::ofstream(FCopy.Settings().FCSVFileName, std::ios::binary) << "\xEF\xBB\xBF"
                                                                 << "CODE,NAME,BOGUS,AMOUNT\r\n"
                                                                 << "A1,\"two words\",zz,12\r\n"
                                                                 << ",refused,,3\r\n"
                                                                 << "A3,x,,notanumber\n";
  EXPECT_EQ(FCopy.LoadCsvFile(), 2);
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"ＣＳＶ項目（BOGUS）がデータ項目にありません。",
                                                   "ＣＳＶ（3行目）を読み込みできません。"}));
  EXPECT_EQ(FSink.Beeps, 2);
  ASSERT_EQ(FDataSet.RecordCount(), 2);
  FDataSet.First();
  // The row loaded last comes first, as each Insert goes before the current row.
  EXPECT_EQ(FDataSet.FieldByName("CODE")->AsString(), "A3");
  // The integer field refused "notanumber", so it stays null while the rest of the row was posted.
  EXPECT_TRUE(FDataSet.FieldByName("AMOUNT")->IsNull());
  FDataSet.Next();
  EXPECT_EQ(FDataSet.FieldByName("NAME")->AsString(), "two words");
  EXPECT_EQ(FDataSet.FieldByName("AMOUNT")->AsInteger(), 12);
}

TEST_F(LibXGridModelTest, LoadFailuresShowTheirTextsAndEnableTheControls) {
  EXPECT_EQ(FCopy.LoadCsvFile(), 0);  // no file yet
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{xgrid_msg::CANNOT_READ});
  std::ofstream(FCopy.Settings().FCSVFileName) << "CODE\nA\n";
  // Throws when the load reopens the dataset after its rows, so the failure comes late and still
  // has to enable the controls.
  FDataSet.AfterOpen = [](fw::TDataSet&) { throw rtl::Exception("reopen"); };
  FSink.Shown.clear();
  EXPECT_EQ(FCopy.LoadCsvFile(), 0);
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{xgrid_msg::CSV_READ_ERROR});
  EXPECT_FALSE(FDataSet.ControlsDisabled());
  FDataSet.AfterOpen = nullptr;
  // A closed dataset is turned away before the file is read, hence NOT_WRITABLE although the file
  // exists by now.
  FDataSet.Close();
  FSink.Shown.clear();
  EXPECT_EQ(FCopy.LoadCsvFile(), 0);
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{xgrid_msg::NOT_WRITABLE});
}

TEST_F(LibXGridModelTest, UsingSetFormatsNumbersAndDatesOnly) {
  Add("001", "A", 0);
  Add("002", "B", -1234);
  FCopy.UsingSet(FDataSet.FieldByName("AMOUNT"), "#,#");
  FCopy.UsingSet(FDataSet.FieldByName("NAME"), "#,#");
  FDataSet.First();
  // "#,#" has no obligatory digit, so zero shows as empty text.
  EXPECT_EQ(FGrid.data(FGrid.index(0, 2)).toString(), QString(""));
  EXPECT_EQ(FGrid.data(FGrid.index(1, 2)).toString(), QString("-1,234"));
  // The NAME field is neither numeric nor date-time, so its format call changed nothing.
  EXPECT_EQ(FGrid.data(FGrid.index(1, 1)).toString(), QString("B"));
}

TEST(CsvCopyText, SplitsLikeCommaText) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Items;
  };
  // Outside quotes a blank separates items just as a comma does, and blanks around items vanish. A
  // doubled quote stands for one, text after a closing quote starts a new item, and an unclosed
  // quote runs to the end. A trailing comma adds an empty item, while empty text gives none.
  const std::vector<TCase> cases = {
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"  a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"\"a b\",\"c\"\"d\"", {"a b", "c\"d"}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
      {"\"open", {"open"}},
      {"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitCommaText(c.Text), c.Items) << c.Text;
  // The tab at the front yields an empty first item, which is how a hidden first column reads
  // back, and the blank inside quotes does not split.
  EXPECT_EQ(SplitCopyLine("\t\"a b\"\t\"x\"\"y\""), (std::vector<std::string>{"", "a b", "x\"y"}));
}

TEST(CsvCopyText, DecodesByByteOrderMarkAndLineEnds) {
  EXPECT_EQ(DecodeTextLines(Utf16Bytes(u"一\r\n二\r\n")), (std::vector<std::string>{"一", "二"}));
  // FE FF means high byte first: 4E 00 is 一, 00 0A a line end, 00 78 an x. The length of 8 is
  // given because the text contains zero bytes, at which a plain literal would stop.
  EXPECT_EQ(DecodeTextLines(std::string_view("\xFE\xFF\x4E\x00\x00\x0A\x00x", 8)),
            (std::vector<std::string>{"一", "x"}));
  // Without a mark the bytes are read as CP932, where 88 EA is 一. The lone CR ends one line and
  // the CR LF after it ends an empty one.
  EXPECT_EQ(DecodeTextLines("\x88\xEA\r\r\nb"), (std::vector<std::string>{"一", "", "b"}));
  EXPECT_EQ(DecodeTextLines(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace app
