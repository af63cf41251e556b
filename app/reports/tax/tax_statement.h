#pragma once
// Tsyohizei_fm: the standard method's statement over the working tables
// the period dialog built ("WTBL9a", "WTBL9b", "WTBL9"). Five pages: the
// credit-nature and debit-nature accounts by tax class, the calculation
// sheet, and the two lists of journal sides. The sheet takes its base data
// from the class totals of "WTBL9a", the rates of the period start, and
// computes with the pure sheet function; the method choice recomputes it.
// It reads the work folder only and writes nothing.
//
// The two list pages may be owed by the run (TStandardLists): they are
// written and opened when first shown, printed or copied (PreparePage), so
// that the sheet shows without waiting for every side of the period.
//
// Use: `Tsyohizei_fm statement(dm, sink, &dialog.Lists());
// statement.FormShow(); ... statement.PreparePage(3); ...
// statement.SetMethod(1); ... statement.FormClose();` A widget binds the
// grids to Page(i) and shows FieldText() of the sheet's named fields in
// their Tint().

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/totals/tax/tax_sheet.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDBDataSet;
}
namespace app {
class TDM;
}

namespace app::totals::tax {
class TStandardLists;
}

namespace app::reports::tax {

using totals::tax::TTaxBase;
using totals::tax::TTaxMethod;
using totals::tax::TTaxRates;
using totals::tax::TTaxSheet;

enum class TFieldTint : uint8_t { None, Grey, Yellow };
// The tints as colour values (blue, green, red from the high byte down).
constexpr uint32_t GREY_COLOR = 12632256;
constexpr uint32_t YELLOW_COLOR = 65535;

// A column of a page's grid and of its printed list.
struct TTaxColumn {
  const char* Field;
  const char* Title;
  int Width;  // pixels on screen
  bool Amount;
};

class Tsyohizei_fm {
public:
  static constexpr int PageCount = 5;
  static constexpr int SheetPage = 2;
  static constexpr const char* FormCaption = "消費税計算";
  static constexpr const char* PageCaptions[PageCount] = {
      "収入科目の集計", "支出科目の集計", "消費税計算", "仕訳明細一覧１", "仕訳明細一覧２"};
  static constexpr const char* MethodCaption = "課税売上95%未満の場合の選択";
  static constexpr const char* MethodItems[2] = {"一括比例配分方式A", "個別対応方式B"};
  static constexpr const char* SheetTitle = "消費税本則計算";
  // The headings of the prints by page.
  static constexpr const char* PrintTitles[PageCount] = {"消費税計算", "消費税計算", SheetTitle,
                                                         "仕訳明細書（１）", "仕訳明細書（２）"};
  static constexpr const char* BaseCaption = "課税標準額(1000未満切捨て)";
  static constexpr const char* Notes[3] = {
      "注）", "課税売上割合(X)・・・95％以上の場合はX=１として右側の計算をします。",
      "特定収入割合(Y)・・・5％超か否かの計算です。右側①～⑤には直接使用しません。"};

  static constexpr int DetailPage = 3;
  static constexpr int TaxedPage = 4;
  // Rows written of `maximum` while the owed lists are written.
  using TListProgress = std::function<void(int32_t position, int32_t maximum)>;

  // `lists`, when given, are the run's lists still to be written; without
  // them the list tables are read as they stand.
  Tsyohizei_fm(TDM& dm, fw::TMessageSink& sink, totals::tax::TStandardLists* lists = nullptr);
  ~Tsyohizei_fm();
  Tsyohizei_fm(const Tsyohizei_fm&) = delete;
  Tsyohizei_fm& operator=(const Tsyohizei_fm&) = delete;

  // When shown: the period and rates of the work head, the pages opened,
  // the sheet computed and the formula captions written.
  void FormShow();
  void FormClose();
  // "課税売上95%未満の場合の選択": 0 method A, 1 method B; recomputes.
  void SetMethod(int32_t index);
  int32_t Method() const noexcept { return FMethod; }
  void Calc();

  // Before a page is shown, printed or copied: a list page whose rows are
  // still owed has both lists written (telling `progress`) and opened.
  // Other pages are ready once shown.
  void PreparePage(int index, const TListProgress& progress = {});
  // Whether PreparePage of a list page would write the lists first.
  bool ListsOwed() const noexcept;

  // The grid of a page; none for the sheet. Closed while its rows are owed. The two lists read
  // their table in key order, so that showing them reads no more rows than the grid shows.
  korval::TKORVALDBDataSet* Page(int index) const;
  static const std::vector<TTaxColumn>& Columns(int page);

  const TTaxBase& Base() const noexcept { return FBase; }
  const TTaxSheet& Sheet() const noexcept { return FSheet; }
  const TTaxRates& Rates() const noexcept { return FRates; }
  rtl::TDateTime PeriodFrom() const noexcept { return FFrom; }
  rtl::TDateTime PeriodTo() const noexcept { return FTo; }

  // The sheet's display fields by name ("aa0" … "bb6", "E1" … "E9",
  // "F10" … "F15", "E11" … "E15", "E12a" … "E13b", "E21" … "E23"): amounts
  // as whole yen, ratios as per cent with five decimals. The panel of the
  // method not chosen is empty.
  std::string FieldText(const std::string& name) const;
  TFieldTint Tint(const std::string& name) const;
  // The line captions of the chosen method's panel: ① … ⑤ and, for method
  // B, the sub-lines, keyed like the fields ("F11"/"E11" …).
  std::string LineCaption(const std::string& field) const;
  // "標準課税額 * 0.078", "( 5 + 6 ) / 1.10 * 0.078 * [X]",
  // "( 2 + 3 ) / 1.10 * 0.078 * [X]", "( ② - ③ ) * [Z]".
  std::array<std::string, 4> FormulaCaptions() const;
  // The texts of the sheet's print by memo name (case as written); the
  // formula captions go to "Formula1" … "Formula4".
  const std::map<std::string, std::string>& MemoTexts() const noexcept { return FMemos; }

  // Texts of the work head for the prints.
  std::string HeadText(const char* field) const;
  std::string StartText() const;  // "… 日から"
  std::string EndText() const;    // "… 日まで"

private:
  void OpenPage(int index);
  void ReadHead();
  void ReadBase();
  void FillTexts();

  TDM& FDM;
  fw::TMessageSink& FSink;
  totals::tax::TStandardLists* FLists;  // not owned; may be null
  std::array<std::unique_ptr<korval::TKORVALDBDataSet>, PageCount> FPages;
  rtl::TDateTime FFrom = 0, FTo = 0;
  TTaxRates FRates;
  TTaxBase FBase;
  TTaxSheet FSheet;
  int32_t FMethod = 0;
  std::map<std::string, std::string> FFields, FMemos, FCaptions;
};

}  // namespace app::reports::tax
