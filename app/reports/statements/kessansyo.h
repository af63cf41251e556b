#pragma once
// Tkessansyo1: the financial statements screen's model ("決算書"). It shows
// what the statements period dialog last wrote into the work tables on four
// read-only pages: the balance sheet ("kamoku", "FlgB" 1, by side and
// code), the activity statement against the prior year and against the
// budget ("FlgB" 2, by code), and the fund statement ("kamoku2"), whose page
// is never shown though it is opened and filtered like the others. It
// computes and writes nothing.
//
// "０円科目の表示" "しない" hides a row whose figures are all zero; the
// balance sheet keeps a row whose opening balance ("期首繰越") is not zero.
//
// Use: `Tkessansyo1 screen(dm); screen.FormActivate(); ... screen.FormClose();`
// A widget binds its grids to Page(i) with Columns(i) and draws each row in
// RowColour() of the trial balance.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korval {
class TKORVALQuery;
}

namespace app {
class TDM;
}

namespace app::reports {

struct TStatementColumn {
  const char* Field;
  const char* Title;
  const char* Format;  // display format; nullptr: the field's own text
};

class Tkessansyo1 {
public:
  static constexpr int PageCount = 4;
  // The fund statement's page: opened, never shown.
  static constexpr int HiddenPage = 3;
  static constexpr const char* FormCaption = "決算書";
  static constexpr const char* ZeroRowsItems[2] = {"する", "しない"};
  static constexpr const char* PrintHint = "貸借対照表は小科目以上、収支計算書は中科目以上の印刷";

  explicit Tkessansyo1(TDM& dm);
  ~Tkessansyo1();
  Tkessansyo1(const Tkessansyo1&) = delete;
  Tkessansyo1& operator=(const Tkessansyo1&) = delete;

  // When shown: the caption, the work header and the pages opened.
  void FormActivate();
  void FormClose();

  // "データパス名【" + the data folder + "】" + the department's name.
  const std::string& Caption() const noexcept { return FCaption; }
  // The tab captions: the statement titles of the books.
  std::string PageCaption(int index) const;
  // The period shown: "自期日" and "至期日" of the work header.
  std::string PeriodFromText() const;
  std::string PeriodToText() const;

  int32_t ZeroRows() const noexcept { return FZeroRows; }
  // 0 "する" shows every row; 1 "しない" filters the zero rows of all pages.
  void SetZeroRows(int32_t index);

  korval::TKORVALQuery& Page(int index) const { return *FPages[size_t(index)]; }
  static const std::vector<TStatementColumn>& Columns(int index);

private:
  std::string HeadText(const char* field) const;

  TDM& FDM;
  std::array<std::unique_ptr<korval::TKORVALQuery>, PageCount> FPages;
  std::string FCaption;
  int32_t FZeroRows = 0;
};

}  // namespace app::reports
