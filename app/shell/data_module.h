#pragma once
// TDM: the data module every screen shares. It owns the program's one
// database session "BBB", the databases "AAA" (data folder), "WWW" (work
// folder), "HM" (program folder) and "BBB" (prior-year data folder), the
// shared state, and the routines that choose the current department, build
// its work journal with the common lines apportioned, and set the tax
// constants and the date texts.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/shell/app_state.h"
#include "app/shell/apportionment.h"
#include "platform/dataset/component.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
class TKORVALSession;
class TKORVALTable;
}  // namespace korval

namespace app {

// Chooses the departments combined into a totalling department; the totals
// screens register one. False when the user cancelled.
class THeigouChooser {
public:
  virtual ~THeigouChooser() = default;
  virtual bool Choose() = 0;
};

class TDM {
public:
  // `progPathName` is the program folder (native, ending in "/"); the
  // session keeps its temporary tables in `privateDir`, created when
  // missing.
  TDM(std::string progPathName, std::string privateDir, fw::TMessageSink& sink);
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  TAppState& State() noexcept { return FState; }
  korval::TKORVALSession& Session() const noexcept { return *FSession; }
  korval::TKORVALDatabase& Data() const noexcept { return *FData; }        // "AAA"
  korval::TKORVALDatabase& Work() const noexcept { return *FWork; }        // "WWW"
  korval::TKORVALDatabase& Program() const noexcept { return *FProgram; }  // "HM"
  korval::TKORVALDatabase& PriorYear() const noexcept { return *FPrior; }  // "BBB"
  // A closed table component on `tableName` of one of the databases.
  std::unique_ptr<korval::TKORVALTable> NewTable(const korval::TKORVALDatabase& database,
                                                 const std::string& tableName) const;

  // Departments ("AAA"."BUMON"); BumonChk works on its current row.
  korval::TKORVALTable& BumonTB() const noexcept { return *FBumonTB; }
  // The work header with display formats on its period dates.
  korval::TKORVALTable& DispHead() const noexcept { return *FDispHead; }

  // 1: the caller chooses the combined departments itself.
  int32_t heigouShow = 0;
  // 1: the department being chosen is the apportionment pseudo-department.
  int32_t JA = 0;
  // The chooser of combined departments; none: the stored marks stand.
  THeigouChooser* HeigouChooser = nullptr;

  // Points "AAA" and "WWW" at DataPathName and WorkPathName.
  void DataPath();
  // The books' options, tax-class names and statement titles.
  void ConstInitil();
  // The consumption-tax constants valid on `ddate`.
  void ConstInitil2(rtl::TDateTime ddate);
  // The display formats of DispHead's period dates (applied while it is open).
  void reki(int32_t p);
  std::string dspDate(rtl::TDateTime adate, int32_t kubun) const;
  // Makes the current row of BumonTB the current department.
  bool BumonChk(bool bchk);
  // The work account tables ("kamoku", "kamoku2", "hojokamoku") from the
  // current department's figures, the period columns left empty.
  void WkamokuCopy();
  // The sub-account names of the work table from the department's rows.
  void WkhojoCopy();
  // The work account tables written back into the department's figures.
  void CopyWdataToMdata();
  // The monthly report's base rows ("Mtukibetu", "Mtukibetu2" of the work
  // folder, made by the report's calculator) from the department's figures.
  void WtukibetuCopy();
  // The work journal of the current department from the books' journal.
  void WdenpyoMake();
  // The same from the prior year's journal into "denpyou1B".
  void WdenpyoBMake();
  // Ratios stored in per cent become per mille.
  void anbunrituhenkou();

private:
  void MakeWorkJournal(korval::TKORVALDatabase& sourceDatabase, const std::string& target);
  // The rows of `work` from the lines of `source`, the common lines
  // apportioned by `ratios` (account code to row).
  void FillWorkJournal(korval::TKORVALTable& source, korval::TKORVALTable& work,
                       const std::map<std::string, TRatioRow>& ratios);
  void RefreshWorkHead();
  // The books' table `source` limited to the current department's rows.
  std::unique_ptr<korval::TKORVALTable> DepartmentRows(const std::string& source) const;

  fw::TMessageSink& FSink;
  TAppState FState;
  std::unique_ptr<fw::TComponent> FOwner;
  korval::TKORVALSession* FSession = nullptr;
  korval::TKORVALDatabase* FData = nullptr;
  korval::TKORVALDatabase* FWork = nullptr;
  korval::TKORVALDatabase* FProgram = nullptr;
  korval::TKORVALDatabase* FPrior = nullptr;
  std::unique_ptr<korval::TKORVALTable> FBumonTB;
  std::unique_ptr<korval::TKORVALTable> FDispHead;
};

// The per-user program folder: $XDG_DATA_HOME/mitsubachi/, by default
// ~/.local/share/mitsubachi/ (ending in "/").
std::string DefaultProgPathName();
// The session's folder of temporary tables: $XDG_CACHE_HOME/mitsubachi/tmp/,
// by default ~/.cache/mitsubachi/tmp/.
std::string DefaultPrivateDir();

// A start date one year on, less one day: the end of a fiscal year. A year
// that starts on 29 February ends on 28 February.
rtl::TDateTime FiscalYearEnd(rtl::TDateTime start);

}  // namespace app
