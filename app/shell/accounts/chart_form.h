#pragma once
// The chart of accounts screen's model: the chart "kamoku" of the books
// edited in place, the choice "部門別の名称" kept in "Regist" row 151, the
// checks of a stored account, the department-specific sub-account names
// prepared, the hidden CSV functions, and the close-time upkeep.

#include <memory>
#include <string>

#include "app/shell/accounts/chart_propagation.h"

namespace fw {
class TMessageSink;
}
namespace fw {
class TComponent;
}
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {
class TDM;
}

namespace app::accounts {

class TKamokuForm {
public:
  TKamokuForm(TDM& dm, fw::TMessageSink& sink);
  // The screen on a template chart: "kamoku" and "hojokamoku" of
  // `templateFolder` (ending in "/") are edited in place, and closing
  // stores them without touching the books.
  TKamokuForm(TDM& dm, fw::TMessageSink& sink, const std::string& templateFolder);
  ~TKamokuForm();
  TKamokuForm(const TKamokuForm&) = delete;
  TKamokuForm& operator=(const TKamokuForm&) = delete;

  // Opens the account tables and reads the settings. A chart that cannot
  // be opened is named in a message; false then, and the screen stays.
  bool Activate();
  std::string Caption() const;
  // The tax-class note of the corporation's method ("Head"."PM3").
  const std::string& TaxNote() const noexcept { return FTaxNote; }

  korval::TKORVALTable& Kamoku() const noexcept { return *FKamoku; }
  // The database of the chart and its sub-accounts: the books, or the
  // template folder.
  korval::TKORVALDatabase& Chart() const noexcept { return *FChart; }
  bool EditsTemplate() const noexcept { return !FTemplateFolder.empty(); }
  korval::TKORVALTable& Kamoku2() const noexcept { return *FKamoku2; }

  // "部門別の名称": true "する" (departments keep their own names).
  bool DepartmentNames() const noexcept { return FDepartmentNames; }
  void SetDepartmentNames(bool value) noexcept { FDepartmentNames = value; }

  // The current account keeps sub-accounts: the sub-account panel shows.
  bool SubAccountPanelVisible() const;
  // Whether the sub-account list may open for the current account; a
  // total is refused with a message.
  bool CanOpenSubAccounts();
  // Every department's copy of every sub-account made or, when its name is
  // empty, named from the chart.
  void PrepareDepartmentNames();

  // The hidden maintenance functions; files in the data folder. The
  // imports check every code first and change nothing on a bad one.
  bool ExportCsv();
  bool ImportCsv();
  bool ExportSubAccounts();
  bool ImportSubAccounts();

  // Stores the choice and pending edits and brings the department copies
  // and the work tables in line, showing the steps through `progress`.
  // Failures reach the caller.
  void Close(const TChartPropagation::TProgress& progress = {});

private:
  void CheckBeforePost(korval::TKORVALTable& table);
  void OpenTables();
  void CloseTables();
  bool CheckedExport(const std::string& sql, const std::string& fileName);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::string FTemplateFolder;
  std::unique_ptr<fw::TComponent> FTemplateOwner;  // owns the template's database
  korval::TKORVALDatabase* FChart = nullptr;
  std::unique_ptr<korval::TKORVALTable> FKamoku, FKamoku2;
  bool FDepartmentNames = true;
  std::string FTaxNote;
};

// How a chart row is drawn: red for an account with sub-accounts, blue
// for the rows of the fund transfers ("FlgG" 11 or 920); blue wins.
enum class TRowTint { None, Red, Blue };
TRowTint RowTint(int flgD, int flgG) noexcept;

// The read-only notes of the tax classes: general and simplified method.
const std::string& TaxNoteGeneral();
const std::string& TaxNoteSimplified();

}  // namespace app::accounts
