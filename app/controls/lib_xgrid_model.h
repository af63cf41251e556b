#pragma once
// TLibXGridModel: what the list grid does beyond showing rows, without a
// widget: copying its rows to a tab-separated file (CopyCsvFile) and into a
// spreadsheet (CopyExcel), reading such a file into the dataset
// (LoadCsvFile) and setting a field's display format (UsingSet). The grid it
// serves is a TDataSetModel: its columns (title, width 0 = hidden) and its
// dataset. Long loops show a progress window whose Cancel button sets
// CancelFlg; messages go through the message sink, each after a beep.
//
// Every path out of a copy or a load, failures included, closes the progress
// window and enables the dataset's controls again.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/xlsx/xlsx_copy.h"

namespace fw {
class TDataSetModel;
class TDataSet;
class TField;
class TProgressWindow;
}  // namespace fw

namespace app {

// The copy's settings, fixed when the grid is created.
struct TXGridSettings {
  bool FColumnName = true;  // write a title line
  bool FShowErrDlg = true;  // show message boxes
  bool FAutoFit = true;     // fit the spreadsheet's columns
  std::string FSheetName;   // empty: the sheet keeps the copy file's name
  fw::TXlsxFont FCellFont;
  int FCellBorderWeight = 2;
  uint32_t FCellBorderColor = 0;
  std::optional<uint32_t> FCellColor;       // none
  std::optional<uint32_t> FCellTitleColor;  // none
  fw::TPageOrientation FPageOrientation = fw::TPageOrientation::xlPortrait;
  std::string FCSVFileName;  // empty: the default (CsvFileName)
  std::string FCSVCommaText = "\t";
};

// The texts the grid shows.
namespace xgrid_msg {
inline constexpr const char* NO_DATA = "出力するデータがありません。";
inline constexpr const char* CANNOT_CREATE = "ＣＳＶファイルが作成できません。";
inline constexpr const char* CSV_WRITE_ERROR = "ＣＳＶ出力中にエラーが発生しました。";
inline constexpr const char* NO_SPREADSHEET =
    "Ｍｉｃｒｏｓｏｆｔ Ｅｘｃｅｌ が見つかりません。\r\n\r\nインストール後、再起動して下さい。";
inline constexpr const char* EXCEL_ERROR = "Ｅｘｃｅｌ出力中にエラーが発生しました。";
inline constexpr const char* NOT_WRITABLE = "書込可能なデータがありません。";
inline constexpr const char* CANNOT_READ = "ＣＳＶファイルが読み込みできません。";
inline constexpr const char* UNKNOWN_COLUMN = "ＣＳＶ項目（%s）がデータ項目にありません。";
inline constexpr const char* BAD_LINE = "ＣＳＶ（%d行目）を読み込みできません。";
inline constexpr const char* CSV_READ_ERROR = "ＣＳＶ読込中にエラーが発生しました。";
}  // namespace xgrid_msg

class TLibXGridModel {
public:
  using TProgressFactory = std::function<std::unique_ptr<fw::TProgressWindow>()>;

  TLibXGridModel(fw::TDataSetModel& grid, TProgressFactory progress);
  ~TLibXGridModel();

  // Lines written (title line included), negated when cancelled; 0 on
  // failure (the failure's text was shown).
  int CopyCsvFile();
  // True when the rows reached the spreadsheet application.
  bool CopyExcel();
  // Rows posted, negated when cancelled; 0 on failure.
  int LoadCsvFile();
  // Sets the display format of a numeric or date-time field; other fields
  // are left alone. The grid shows the new format at once.
  void UsingSet(fw::TField* field, const std::string& uText);
  // The Cancel button of the progress window.
  void ProButtonClick() noexcept { CancelFlg = true; }

  // FCSVFileName, else "TMP$$$.CSV" in the "CSV/" folder of the program
  // folder (the current directory) when it exists, else in the program
  // folder itself.
  std::string CsvFileName() const;
  // The spreadsheet file the last CopyExcel wrote (empty: none).
  const std::string& XlsxFileName() const noexcept { return FXlsxFileName; }

  TXGridSettings& Settings() noexcept { return FSettings; }
  const std::vector<std::string>& FileString() const noexcept { return FFileString; }
  int CSVRecmax() const noexcept { return FCSVRecmax; }

private:
  void ShowError(const std::string& text) const;
  // Opens the progress window and resets the operation; the dataset when it
  // is in browse state, else null after closing the window and showing
  // `noDataText`.
  fw::TDataSet* BeginFileOperation(fw::TProgressWindow& progress, const char* caption,
                                   const char* noDataText);
  std::string TitleLine() const;
  std::string RowLine() const;

  fw::TDataSetModel& FGrid;
  TProgressFactory FProgressFactory;
  TXGridSettings FSettings;
  std::vector<std::string> FFileString;  // the lines of the last operation
  bool CancelFlg = false;
  int FCSVRecmax = 0;
  std::string FXlsxFileName;
};

}  // namespace app
