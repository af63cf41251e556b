/*
 * Makes the next fiscal year's books out of a copy of the current data folder and then switches
 * the program to them. Execute checks the input, copies the files and points the shared
 * application state at the copy, so Convert and Register reach the new folder through the same
 * data module. Convert totals and carries forward one input department after another, then cuts
 * the journal, because the totals still need the old year's lines. Register comes last. A standard
 * exception from these steps ends in Execute, which returns to the old folder and deletes the
 * copy.
 */
#include "app/totals/newyear/new_year.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/shell/data_folders.h"
#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/folder_schema.h"
#include "app/totals/calculator.h"
#include "app/totals/newyear/carry_forward.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"
#include "platform/ui/ui_services.h"

namespace app::totals::newyear {

namespace {

namespace fs = std::filesystem;

// Characters a folder name may not hold: wildcards, the shell's and the
// engine's separators, and the other system's path separator.
constexpr std::string_view FORBIDDEN = "*?<>;|\"\\";

// A null date reads as 0, the value ProposedLastDay and Convert test for as "no fiscal start".
rtl::TDateTime StoredDate(korval::TKORVALTable& head, const char* name) {
  const fw::TField& field = *head.FieldByName(name);
  return field.IsNull() ? rtl::TDateTime(0) : field.AsDateTime();
}

// The input departments ("F1" 1) in code order; department 0 (the common
// lines) is apportioned into them and has no figures of its own.
std::vector<int32_t> InputDepartments(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->SetIndexFieldNames("code");
  bumon->Open();
  std::vector<int32_t> codes;
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    const fw::TField& f1 = *bumon->FieldByName("F1");
    const int32_t code = bumon->FieldByName("code")->AsInteger();
    // A null "F1" counts as not an input department.
    if (code > 0 && !f1.IsNull() && f1.AsInteger() == 1) codes.push_back(code);
  }
  return codes;
}

// The limit counts CP932 bytes, so the cut is made on that form: a kanji takes two bytes there but
// three in UTF-8.
std::string Cp932Left(const std::string& text, size_t bytes) {
  const rtl::AnsiString cp932 = rtl::Utf8ToCp932(text);
  return rtl::Cp932ToUtf8(std::string_view(cp932).substr(0, rtl::LeftBytesMbcs(cp932, bytes)));
}

// Restores the department and run options the recomputation changed.
class TStateGuard {
public:
  explicit TStateGuard(TAppState& state) : FState(state), FSaved(state) {}
  // `DataPathName` is left out on purpose of the restore: it must keep the new folder after a
  // success, and Execute resets it after a failure. `ShinnendoMode` goes to 0 rather than to its
  // saved value, which also clears it when Convert throws between departments.
  ~TStateGuard() {
    FState.BumonNo = FSaved.BumonNo;
    FState.BumonCode = FSaved.BumonCode;
    FState.SelBumonNo = FSaved.SelBumonNo;
    FState.BumonKind = FSaved.BumonKind;
    FState.SeiriMode = FSaved.SeiriMode;
    FState.ShinnendoMode = 0;
  }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

private:
  TAppState& FState;
  TAppState FSaved;
};

}  // namespace

// FiscalYearEnd gives the last day of the year, so one day more is the next start: 1 April 2015
// ends on 31 March 2016 and yields 1 April 2016.
rtl::TDateTime NextFiscalStart(rtl::TDateTime kisyu) { return FiscalYearEnd(kisyu) + 1; }

std::string TShinnendo::Caption() const { return "データパス名【" + CurrentFolder() + "】"; }

std::string TShinnendo::CurrentFolder() const { return FDM.State().DataPathName; }

// Returns 0 when "Head" has no row or its fiscal start is missing.
rtl::TDateTime TShinnendo::ProposedLastDay() const {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  head->First();
  const rtl::TDateTime kisyu = head->IsEmpty() ? 0 : StoredDate(*head, "会計期首");
  return kisyu == 0 ? rtl::TDateTime(0) : FiscalYearEnd(kisyu);
}

std::string TShinnendo::CheckedName(const std::string& typedPath) {
  if (typedPath.empty()) return {};
  // Read as unsigned, since the bytes of a multi-byte UTF-8 character are 0x80 and up and as
  // signed values would fall below 0x20.
  for (unsigned char c : typedPath) {
    if (c < 0x20 || c == 0x7F || FORBIDDEN.find(char(c)) != std::string_view::npos) return {};
  }
  // The slash is added before measuring, so it counts towards the limit: 49 kanji, "a" and "/"
  // make exactly 100 bytes, while 50 kanji and "/" make 101 and are refused. Text that CP932
  // cannot express is refused too.
  const std::string name = WithTrailingSlash(typedPath);
  rtl::AnsiString cp932;
  if (!rtl::TryUtf8ToCp932(name, cp932) || cp932.size() > PathFieldBytes) return {};
  return name;
}

void TShinnendo::Warn(const std::string& text) {
  FSink.Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
}

bool TShinnendo::CopyFiles(const std::string& from, const std::string& to) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  // The entries are collected first so that the total for the progress display is known before
  // copying starts. An error while listing ends the loop and is tested after it.
  for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) return false;
  const int max = int(entries.size());
  int position = 0;
  for (const fs::directory_entry& entry : entries) {
    // Skipped folders are counted as well, so the position still reaches `max`.
    Progress(++position, max);
    // Folders inside the books (backups, exports) stay with the old year.
    if (!entry.is_regular_file(error)) continue;
    fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(),
                  fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  return true;
}

void TShinnendo::Convert(rtl::TDateTime lastDay) {
  TAppState& state = FDM.State();
  rtl::TDateTime kisyu = 0;
  bool perDepartment = false;
  {
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
    head->Open();
    head->First();
    if (head->IsEmpty()) throw std::runtime_error("会計期首が設定されていません。");
    kisyu = StoredDate(*head, "会計期首");
    perDepartment = head->FieldByName("PM1")->AsInteger() == 1;
  }
  // A last day equal to the fiscal start is accepted; an earlier one, or a missing start, is not.
  if (kisyu == 0 || lastDay < kisyu) throw std::runtime_error(BadDateText);

  const std::vector<int32_t> departments = InputDepartments(FDM);
  // The extra position stands for the journal cut: two departments give 1 and 2 of 3, and the cut
  // completes 3 of 3.
  const int max = int(departments.size()) + 1;
  state.ShinnendoMode = 1;
  int position = 0;
  for (const int32_t department : departments) {
    Progress(++position, max, department);
    Step(TNewYearStep::Department);
    // The calls below take no department argument, so the state has to name the department before
    // the calculator is made.
    state.BumonNo = department;
    state.SelBumonNo = department;
    state.BumonCode = std::to_string(department);
    state.BumonKind = 1;
    state.SeiriMode = 0;
    TCalc1 calc(FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    if (!calc.Calc1(kisyu, kisyu, lastDay, false)) {
      throw std::runtime_error("部門 " + std::to_string(department) + " の集計ができません。");
    }
    calc.Calc2(false);
    // Needs the finished totals in the work tables, because it turns their closing balances into
    // openings; only then are the tables copied into the department's rows.
    CarryForwardAccounts(FDM);
    InTransaction(FDM.Data(), {"Mkamoku", "Mkamoku2", "Mhojokamoku"},
                  [&] { FDM.CopyWdataToMdata(); });
  }
  state.ShinnendoMode = 0;

  CutJournal(FDM, lastDay, perDepartment);
  Progress(max, max);
  Step(TNewYearStep::JournalCut);

  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  head->First();
  head->Edit();
  // Counted from the old start, not from `lastDay`: a year begun on 1 April 2025 moves to 1 April
  // 2026 even if an earlier last day was entered.
  head->FieldByName("会計期首")->SetAsDateTime(NextFiscalStart(kisyu));
  head->Post();
  Step(TNewYearStep::YearAdvanced);
}

void TShinnendo::Register(const std::string& name, const std::string& typed) {
  korval::TKORVALDatabase& program = FDM.Program();
  TFolderSchema schema(program, TSchemaFolder::Program);
  schema.CreateIfMissing(schema.Definition("PathRec"));
  std::unique_ptr<korval::TKORVALTable> pathRec = FDM.NewTable(program, "PathRec");
  pathRec->SetIndexFieldNames("No");
  pathRec->Open();
  pathRec->Last();
  // With the index on "No" the last row holds the highest number, so rows 1, 2 and 5 lead to 6.
  const int32_t number = pathRec->IsEmpty() ? 1 : pathRec->FieldByName("No")->AsInteger() + 1;
  // The label is the typed text without its final slashes, though a lone "/" stays. Together with
  // the suffix it is cut to 50 CP932 bytes; the suffix takes 9, so a label over 41 bytes loses the
  // end of it.
  std::string label = typed;
  while (label.size() > 1 && label.back() == '/') label.pop_back();
  pathRec->Append();
  pathRec->FieldByName("No")->SetAsInteger(number);
  pathRec->FieldByName("会計年度")->SetAsString(Cp932Left(label + " 年度会計", YearLabelBytes));
  pathRec->FieldByName("データパス名")->SetAsString(name);
  pathRec->Post();
  try {
    Step(TNewYearStep::Registered);
    const TFolderContext context{FDM.State(), program, "", FSink};
    // A refusal becomes an exception so that the row posted above is deleted again and Execute
    // undoes the rest.
    if (!StoreDataFolder(context, name)) throw std::runtime_error(BadPathText);
  } catch (...) {
    // The year is registered only together with its becoming current.
    if (pathRec->FindKey({fw::Variant(number)})) pathRec->Delete();
    throw;
  }
}

bool TShinnendo::Execute(const std::string& typedPath, int year, int month, int day) {
  if (FSink.Show(Question, "", fw::TMsgKind::Warning, {fw::TMsgButton::Yes, fw::TMsgButton::No}) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  const std::string name = CheckedName(typedPath);
  if (name.empty()) {
    Warn(BadPathText);
    return false;
  }
  rtl::TDateTime lastDay = 0;
  if (!rtl::TryEncodeDate(year, month, day, lastDay)) {
    Warn(BadDateText);
    return false;
  }
  TAppState& state = FDM.State();
  const std::string oldFolder = state.DataPathName;
  // A relative name is resolved against the program folder for file access only; Register still
  // stores `name`, so "2027/" remains relative in "PathRec".
  const std::string folder = AbsoluteFolder(name, state.ProgPathName);
  std::error_code error;
  // Refusing whatever already exists is also what entitles `discard` to remove the folder with its
  // contents: it can only hold what this run put there.
  if (fs::exists(fs::path(folder), error) || SameFolder(folder, oldFolder, state.ProgPathName)) {
    Warn(ExistsText);
    return false;
  }
  fs::create_directories(fs::path(folder), error);
  if (error || !fs::is_directory(fs::path(folder), error)) {
    Warn(CannotCreateText);
    return false;
  }
  // Errors during the removal are ignored so that the user sees the message about the original
  // failure.
  auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(fs::path(folder), ignored);
  };
  // The state still names the old folder here, so a failed copy needs no more than the removal.
  if (!CopyFiles(oldFolder, folder)) {
    discard();
    Warn(CopyFailedText);
    return false;
  }

  // Declared outside the try block, so the department selection is restored on success as well as
  // on failure.
  TStateGuard guard(state);
  try {
    Step(TNewYearStep::Copied);
    // The copy is converted while "headM" still names the old folder.
    state.DataPathName = folder;
    // Has to follow the assignment of `DataPathName`; the catch block uses the same pair to go
    // back.
    FDM.DataPath();
    Convert(lastDay);
    Register(name, typedPath);
  } catch (const std::exception& e) {
    // The data module returns to the old folder before the new one is deleted, so it is not left
    // on a folder that is gone.
    state.DataPathName = oldFolder;
    FDM.DataPath();
    discard();
    Warn(std::string(FailedText) + "\n" + e.what());
    return false;
  }

  // The work head follows the new year's period.
  try {
    // The new year is already registered and current, so a failure from here on is swallowed and
    // the run still counts as successful.
    std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
    head->Open();
    head->First();
    if (!head->IsEmpty()) {
      std::unique_ptr<korval::TKORVALTable> books = FDM.NewTable(FDM.Data(), "Head");
      books->Open();
      books->First();
      // Read from the new books, where Convert has already advanced it: a start of 1 April 2026
      // gives a period ending 31 March 2027.
      const rtl::TDateTime start = StoredDate(*books, "会計期首");
      head->Edit();
      head->FieldByName("自期日")->SetAsDateTime(start);
      head->FieldByName("至期日")->SetAsDateTime(FiscalYearEnd(start));
      head->Post();
    }
  } catch (const std::exception&) {
    // The period is set again when the books are reopened.
  }
  return true;
}

}  // namespace app::totals::newyear
