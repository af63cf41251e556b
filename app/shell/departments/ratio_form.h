#pragma once
// Tanbunsette: the per-mille apportionment ratios of the accounts, one row
// of "anbunwari" per account that takes part (FlgB 2, 3 or 4), one column
// per department. Rows of accounts with FlgA other than 0 are read-only,
// and so are the columns of departments that take no input; a complete row
// totals 1000, and the form does not close while a row totals anything but
// 1000 or 0.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app_state.h"

namespace fw {
class TDataSet;
class TMessageSink;
}  // namespace fw
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

class Tanbunsette {
public:
  static constexpr const char* PageTitle = "按分比（総勘定科目）";
  static constexpr const char* Heading = "按分比（1000分率）の設定";
  static constexpr const char* Note = "按分割合は合計が1000になるように設定してください。";
  static constexpr const char* NewTableQuestion =
      "現在の按分比率を削除してテーブルを新規作成します。";
  static constexpr const char* AutoSetQuestion =
      "カーソル行の按分比で、カーソル行以下の按分比を自動設定します。";
  static constexpr const char* IncompleteText =  // after the account code
      "は按分合計が1000になっていませんので、再設定してください。";
  static constexpr const char* CsvFileName = "科目選択設定.CSV";
  // Colour values as the screens store them (0x00BBGGRR).
  static constexpr uint32_t TotalColor = 15780518;     // light blue
  static constexpr uint32_t ReadOnlyColor = 15597293;  // light green

  struct TColumn {
    std::string FieldName;
    std::string Title;
    int Width = 10;  // characters; 0 hidden
    bool ReadOnly = false;
    uint32_t Color = 0;  // 0: the grid's own
  };

  Tanbunsette(TAppState& state, korval::TKORVALDatabase& data, fw::TMessageSink& sink);
  ~Tanbunsette();
  Tanbunsette(const Tanbunsette&) = delete;
  Tanbunsette& operator=(const Tanbunsette&) = delete;

  // "データパス名【" + the data folder + "】".
  std::string Caption() const;
  // An empty table is made anew (with the question); then the columns are
  // prepared and a row found or added for every account that takes part.
  void FormActivate();
  const std::vector<TColumn>& Columns() const noexcept { return FColumns; }
  // The ratio rows, open while the form is; inserts by the user and edits
  // of read-only rows are refused.
  fw::TDataSet& Ratios() const;

  // The current row is read-only (FlgA not 0); drawn blue (FlgA neither 0
  // nor 10).
  bool RowReadOnly() const;
  bool RowBlue() const;
  // Enter in an editable row: "合計" := the sum of its department columns.
  void TotalRow();
  // "再計算": every editable row totalled.
  void Recalc();
  // "按分比自動設定": the current row's editable ratios into every editable
  // row after it; then "再計算". False when not answered Yes.
  bool AutoSet();
  // "テーブル新規作成": the table made anew, empty, then filled with the
  // accounts. False when not answered Yes.
  bool NewTable();
  // "CSV出力" / "CSV入力": the chart's "code", "科目名", "A00" … "A20".
  void ExportCsv(const std::string& fileName);
  bool ImportCsv(const std::string& fileName);
  // "再計算", then true unless an editable row totals other than 1000 or 0:
  // that one is named and becomes current.
  bool FormClose();

private:
  void PrepareColumns();
  void SyncAccounts();
  int32_t RowSum() const;
  std::vector<std::string> EditableDepartmentFields() const;
  void OpenRatios();

  TAppState& FState;
  korval::TKORVALDatabase& FData;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FRatios;
  std::vector<TColumn> FColumns;
  bool FFilling = false;
};

}  // namespace app
