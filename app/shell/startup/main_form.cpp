/*
 * Drives the main window from one static table of buttons: Press finds the row for a caption,
 * tests that it is enabled, runs the row's check, opens the registered screen and applies the
 * row's follow-up. FormActivate comes first: it prepares the program folder, takes the run marker,
 * logs in, settles the data folder and hands over to OpenData, which is also the way back after a
 * change of folder, departments or fiscal year. The methods share the data module's TAppState
 * (folder paths, chosen department, fiscal start) and its department cursor BumonTB, so the
 * position one method leaves there is seen by the next.
 */
#include "app/shell/startup/main_form.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/shell/data_folders.h"
#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/make_table.h"
#include "app/shell/startup/pass_chk.h"
#include "app/shell/startup/program_folder.h"
#include "app/shell/startup/screen_registry.h"
#include "app/shell/table_upgrade.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// Compared as exact text with the version number of "kamoku". A missing table gives an empty
// string, which does not match, so a new folder goes straight on to table creation without the
// upgrade question.
constexpr const char* OLD_FORMAT = "3.00";

// What a button checks before its screen opens.
enum class TCheck {
  None,
  Exclusive,    // the books' header opens exclusively
  InputChosen,  // an input department was chosen on the main page, then any row
  InputRow,     // the grid's row is an input department
  AnyRow,       // the grid's row is a department
  Totalling,    // the grid's row is a totalling department
  BooksChosen,  // a department was chosen since the books were opened
  Confirm,      // the user says yes
};

// What follows an accepted (or any) screen.
enum class TFollow {
  None,
  CorporationLabel,  // L1 from the corporation name
  Departments,       // departments changed: the books again, then the chart
  Books,             // another data folder: the books again and the work period
  OpenData,          // the books again
  Ledger,            // SeiriMode back, the grid on the chosen department
  SeiriMode,         // SeiriMode back
};

// How the button is served: by a registered screen, or by the window.
enum class TServe { Screen, HomePage, NotOnLinux, Nothing };

}  // namespace

// Completed here so that the enums above stay local to this file; the header declares it in the
// public part so that the ACTIONS table outside the class can name it. The rows are filled by
// position, so a new field must be added to them in the same order.
struct Tmain::TAction {
  // Doubles as the key: the registry lookup and Press compare the whole text, inner blanks
  // included, so a screen must be registered under exactly this caption.
  const char* Caption;
  TMainPage Page;
  TCheck Check;
  TFollow Follow;
  TServe Serve;
  bool EditsBooks;  // greyed for a view-only login
  // Shown by TCheck::Confirm; rows with another check leave it null.
  const char* Question;
};

namespace {

using P = TMainPage;
using C = TCheck;
using F = TFollow;
using S = TServe;

// Every button of the three pages, in page order.
const Tmain::TAction ACTIONS[] = {
    {"会計期首", P::Initial, C::Exclusive, F::CorporationLabel, S::Screen, true, nullptr},
    {"繰越金設定", P::Initial, C::InputChosen, F::None, S::Screen, true, nullptr},
    {"予算設定", P::Initial, C::InputChosen, F::None, S::Screen, true, nullptr},
    {"前年度実績", P::Initial, C::InputChosen, F::None, S::Screen, true, nullptr},
    {"勘定科目設定", P::Initial, C::Exclusive, F::None, S::Screen, true, nullptr},
    {"部門登録", P::Initial, C::None, F::Departments, S::Screen, true, nullptr},
    {"データパス名", P::Initial, C::None, F::Books, S::Screen, false, nullptr},
    {"按分比の設定", P::Initial, C::Exclusive, F::None, S::Screen, true, nullptr},
    {"振替仕訳入力", P::Main, C::InputRow, F::None, S::Screen, true, nullptr},
    {"現金・預金入力", P::Main, C::InputRow, F::None, S::Screen, true, nullptr},
    {"総勘定元帳", P::Main, C::AnyRow, F::Ledger, S::Screen, false, nullptr},
    {"試  算  表", P::Main, C::AnyRow, F::SeiriMode, S::Screen, false, nullptr},
    {"月別集計", P::Main, C::AnyRow, F::None, S::Screen, false, nullptr},
    {"決  算  書", P::Main, C::AnyRow, F::None, S::Screen, false, nullptr},
    {"内　訳　表", P::Main, C::Totalling, F::None, S::Screen, false, nullptr},
    {"消費税計算", P::Main, C::BooksChosen, F::None, S::Screen, false, nullptr},
    {"バックアップコピー", P::Main, C::None, F::None, S::Screen, true, nullptr},
    {"会計の登録＆変更", P::Main, C::None, F::Books, S::Screen, false, nullptr},
    {"HPを開く", P::Main, C::Confirm, F::None, S::HomePage, false, Tmain::HomePageQuestion},
    {"バージョンアップ", P::Main, C::None, F::None, S::NotOnLinux, false, nullptr},
    {"リモートメンテナンス", P::Main, C::None, F::None, S::NotOnLinux, false, nullptr},
    {"新年度更新処理", P::Auxiliary, C::None, F::OpenData, S::Screen, true, nullptr},
    {"破損ファイルの修復", P::Auxiliary, C::Confirm, F::None, S::Screen, true,
     Tmain::RepairQuestion},
    {Tmain::BumonInOutButton, P::Auxiliary, C::None, F::None, S::Screen, true, nullptr},
    {"他会計データの取込", P::Auxiliary, C::None, F::None, S::Screen, false, nullptr},
    {Tmain::PackButton, P::Auxiliary, C::None, F::None, S::Nothing, false, nullptr},
};

// A linear search whose result points into the static table, so it stays valid for the whole run.
// Null for an unknown caption, which the callers treat as "no such button".
const Tmain::TAction* FindAction(const std::string& caption) {
  for (const Tmain::TAction& action : ACTIONS) {
    if (caption == action.Caption) return &action;
  }
  return nullptr;
}

void Inform(fw::TMessageSink& sink, const char* text) {
  sink.Show(text, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

}  // namespace

// The marker takes the program path from the state during construction, so ProgPathName must be
// set before a Tmain is built. A BumonNo of -1 means that no department is chosen yet; Check and
// FormClose test for it.
Tmain::Tmain(TDM& dm, fw::TMessageSink& sink, const TScreenRegistry& screens, TMainView& view)
    : FDM(dm), FSink(sink), FScreens(screens), FView(view), FMarker(dm.State().ProgPathName) {
  // FormCreate.
  FDM.State().BumonNo = -1;
}

Tmain::~Tmain() = default;

// Built from ACTIONS on the first call and kept, so the reference and the caption pointers remain
// valid afterwards.
const std::vector<TMenuButton>& Tmain::Buttons() {
  static const std::vector<TMenuButton> buttons = [] {
    std::vector<TMenuButton> list;
    for (const TAction& action : ACTIONS) list.push_back({action.Caption, action.Page});
    return list;
  }();
  return buttons;
}

bool Tmain::EditsBooks(const std::string& caption) {
  const TAction* action = FindAction(caption);
  return action != nullptr && action->EditsBooks;
}

// Rows served by NotOnLinux or Nothing count as available without a registered screen, so Press
// still reaches its own branch for them.
bool Tmain::Available(const std::string& caption) const {
  const TAction* action = FindAction(caption);
  if (action == nullptr) return false;
  switch (action->Serve) {
    case TServe::Screen:
      return FScreens.Find(caption) != nullptr;
    case TServe::HomePage:
      return !HomePage.empty();
    case TServe::NotOnLinux:
    case TServe::Nothing:
      return true;
  }
  return false;
}

// With ViewOnlyLogin at 1, "会計期首" is refused because its row edits the books, while "総勘定元帳" stays
// open to the same login.
bool Tmain::Enabled(const std::string& caption) const {
  if (!Available(caption)) return false;
  return !(FDM.State().ViewOnlyLogin == 1 && EditsBooks(caption));
}

// The pack button appears after Label8DblClick. The department exchange button follows BumonMode,
// which DefaultFiscalYear reloads from "PM1" of the header, so it can come or go when other books
// are opened.
bool Tmain::Visible(const std::string& caption) const {
  if (caption == PackButton) return FPackVisible;
  if (caption == BumonInOutButton) return FDM.State().BumonMode != 0;
  return FindAction(caption) != nullptr;
}

void Tmain::Label8DblClick() {
  FPackVisible = true;
  FView.Refresh();
}

std::string Tmain::StoredKamokuVersion() const {
  if (KamokuVersion) return KamokuVersion();
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Data(), "kamoku");
  return kamoku->Exists() ? kamoku->Info().VersionNum() : std::string();
}

bool Tmain::FormActivate(TPasswordPrompt& prompt) {
  // The start runs on the first activation only.
  if (FActivated) return FStarted;
  // Set before the first step, so a start that fails is not tried again: later calls return
  // FStarted, still false.
  FActivated = true;
  TAppState& state = FDM.State();
  state.KamokuOrderFwd = true;
  if (TProgramFolder(FDM, FSink, Templates).Prepare() != TProgramFolderCheck::Ready) return false;
  if (!FMarker.Acquire()) {
    FSink.Show(TRunMarker::InUseText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  TMakeTable(FDM.Program(), FDM.Data(), FDM.Work(), FSink).MkheadM();
  {
    // The block ends this cursor's life before the login begins.
    std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
    headM->Open();
    headM->First();
    // Counterpart of FormClose, which writes the chosen department to "PM12"; OpenDepartments
    // later places the grid on this code.
    state.LastBumonCode = headM->FieldByName("PM12")->AsInteger();
  }
  TPassChk passChk(FDM, FSink, prompt);
  passChk.AskCorporationName = AskCorporationName;
  if (!passChk.StartInt()) return false;
  FCorporationLabel = state.Houjinmei;
  const TFolderContext context{state, FDM.Program(), "", FSink};
  const std::string stored = StoredDataFolder(context);
  // An empty stored path stays empty instead of being resolved against the program folder, so the
  // test below leads to the folder dialog.
  state.DataPathName = stored.empty() ? std::string() : AbsoluteFolder(stored, state.ProgPathName);
  std::error_code error;
  if (state.DataPathName.empty() || !std::filesystem::is_directory(state.DataPathName, error)) {
    // Called directly rather than through Press, whose follow-up would open the books; here
    // OpenData runs once, just below, whatever the dialog returned.
    RunScreen("データパス名");
    FView.SelectPage(TMainPage::Initial);
  }
  // A Failed result does not end the start: the window opens and the user can choose another data
  // folder there.
  if (OpenData() == TOpenData::Declined) return false;
  FStarted = true;
  PageControl1Change();
  FView.Refresh();
  return true;
}

void Tmain::DefaultFiscalYear() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  head->First();
  // Either branch leaves a record in edit state, which the Post below needs even when the start
  // date is already set.
  if (head->IsEmpty()) {
    head->Append();
  } else {
    head->Edit();
  }
  if (head->FieldByName("会計期首")->IsNull()) {
    uint16_t year = 0, month = 0, day = 0;
    rtl::DecodeDate(Today(), year, month, day);
    // The fiscal year starts in April: January and February still belong
    // to the year that started last April, March already looks ahead.
    const int first = month <= 2 ? year - 1 : year;
    // On 15 February 2017 `first` is 2016 and the year runs from 1 April 2016 to 31 March 2017; on
    // 10 March 2017 it is 2017, giving 1 April 2017 to 31 March 2018.
    const rtl::TDateTime start = rtl::EncodeDate(first, 4, 1);
    head->FieldByName("会計期首")->SetAsDateTime(start);
    head->FieldByName("自期日")->SetAsDateTime(start);
    head->FieldByName("至期日")->SetAsDateTime(rtl::EncodeDate(first + 1, 3, 31));
    head->FieldByName("PM1")->SetAsInteger(1);
    head->FieldByName("PM2")->SetAsInteger(1);
  }
  head->Post();
  TAppState& state = FDM.State();
  state.BumonMode = head->FieldByName("PM1")->AsInteger();
  state.SeirekiFlg = head->FieldByName("PM2")->AsInteger();
  state.KisyuDate = head->FieldByName("会計期首")->AsDateTime();
}

void Tmain::OpenDepartments() {
  TAppState& state = FDM.State();
  korval::TKORVALTable& bumon = FDM.BumonTB();
  // The filter must be off so that the walk meets each row and the row numbers match the positions
  // in BumonF1.
  bumon.SetFilteredValue(false);
  if (!bumon.Active()) bumon.Open();
  // Cleared first, so a shorter department list leaves no values of the previous books behind.
  state.BumonF1.fill(0);
  size_t row = 0;
  for (bumon.First(); !bumon.Eof(); bumon.Next(), ++row) {
    bumon.Edit();
    // The first row is the pseudo-department of the common lines.
    if (row == 0) bumon.FieldByName("F4")->SetAsInteger(0);
    const int32_t f1 = bumon.FieldByName("F1")->AsInteger();
    // Indexed by row position, not by department code. Rows beyond the array are still updated in
    // the table but not cached.
    if (row < state.BumonF1.size()) state.BumonF1[row] = f1;
    if (f1 == 1) bumon.FieldByName("F11")->SetAsInteger(1);
    bumon.Post();
  }
  if (!bumon.Locate("code", fw::Variant(state.LastBumonCode), {})) bumon.First();
  if (FView.CurrentPage() == TMainPage::Main) FView.FocusGrid();
}

// Opens the books named by DataPathName and can be repeated at any time. Opened means the tables,
// fiscal year and departments are ready; Failed means BadFolderText was shown; Declined means the
// user refused the upgrade and the stored folder was cleared.
TOpenData Tmain::OpenData() {
  TAppState& state = FDM.State();
  korval::TKORVALTable& bumon = FDM.BumonTB();
  bumon.DisableControls();
  // Its destructor enables the controls again on each way out, including the early Declined return
  // and an exception.
  struct TResume {
    korval::TKORVALTable& Table;
    ~TResume() { Table.EnableControls(); }
  } resume{bumon};
  // The cursor still belongs to the previous books, so it is closed before the folder is switched;
  // OpenDepartments opens it again.
  bumon.Close();
  state.WorkPathName = state.ProgPathName + "WKData/";
  FDM.DataPath();
  bool opened = false;
  try {
    // Thrown to reach the handler below, so an empty path gives the same message as a folder that
    // cannot be created.
    if (state.DataPathName.empty()) throw std::runtime_error("no data folder");
    std::filesystem::create_directories(state.DataPathName);
    // Asked before MkTableA runs, so a refusal returns with no table created or converted.
    if (StoredKamokuVersion() == OLD_FORMAT) {
      if (FSink.Show(UpgradeQuestion, "", fw::TMsgKind::Warning,
                     {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
        // The next start asks for a data folder instead of meeting these
        // books again.
        const TFolderContext context{state, FDM.Program(), "", FSink};
        StoreDataFolder(context, "");
        state.DataPathName.clear();
        FSink.Show(OldVersionText, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
        return TOpenData::Declined;
      }
      TKorvalVup(FDM.Program(), FDM.Data(), FDM.Work(), FSink).KorvalVUP2();
    }
    TMakeTable make(FDM.Program(), FDM.Data(), FDM.Work(), FSink);
    try {
      make.MkTableA();
    } catch (const std::exception&) {
      // A table that cannot be brought up to date shows when it is used.
    }
    DefaultFiscalYear();
    std::filesystem::create_directories(state.WorkPathName);
    make.MkTableW();
    OpenDepartments();
    // OpenDepartments placed the grid on the last department, but that does not count as a choice:
    // "消費税計算" is refused until a department is really chosen.
    state.BumonNo = -1;
    FDM.ConstInitil();
    FPathCaption = "データパス名【" + state.DataPathName + "】";
    opened = true;
  } catch (const std::exception&) {
    FSink.Show(BadFolderText, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
  if (opened) {
    FDM.anbunrituhenkou();
    TMakeTable(FDM.Program(), FDM.Data(), FDM.Work(), FSink).CnvFlgA();
  }
  FView.Refresh();
  return opened ? TOpenData::Opened : TOpenData::Failed;
}

// A probe: the header is opened exclusively and closed at once, so nothing stays locked for the
// screen that follows. An open that throws is reported as being in use by someone else.
bool Tmain::ExclusiveChk() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->SetExclusive(true);
  try {
    head->Open();
    head->Close();
    return true;
  } catch (const std::exception&) {
    head->Close();
    FSink.Show(InUseText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
}

void Tmain::FormClose() {
  try {
    // A department code is remembered only when one was chosen: an
    // unchosen one would overwrite the last real choice.
    if (FDM.State().BumonNo != -1) {
      std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
      headM->Open();
      headM->First();
      // An empty "HeadM" is left empty; no record is added just to hold the department.
      if (!headM->IsEmpty()) {
        headM->Edit();
        headM->FieldByName("PM12")->SetAsInteger(FDM.State().BumonNo);
        headM->Post();
      }
      headM->Close();
    }
    FDM.BumonTB().Close();
  } catch (const std::exception&) {
    // Closing must not be stopped by the settings; the marker still goes.
  }
  FMarker.Release();
}

void Tmain::PageControl1Change() {
  const int32_t saved = FDM.heigouShow;
  FDM.heigouShow = 1;
  // Puts heigouShow back to its earlier value on leaving, also when a table call throws.
  struct TRestore {
    TDM& DM;
    int32_t Value;
    ~TRestore() { DM.heigouShow = Value; }
  } restore{FDM, saved};
  const TMainPage page = FView.CurrentPage();
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (page == TMainPage::Initial || page == TMainPage::Auxiliary) {
    if (!FDM.BumonChk(false)) {
      if (!bumon.Active()) bumon.Open();
      // One row is just the pseudo-department, so the user is kept on the initial page to register
      // departments; with two or more rows there is something to choose, and the main page with
      // its grid is shown.
      if (bumon.RecordCount() <= 1) {
        FView.SelectPage(TMainPage::Initial);
      } else {
        FView.SelectPage(TMainPage::Main);
        FView.FocusGrid();
      }
    }
  } else {
    if (!bumon.Active()) bumon.Open();
    // memoBID is empty until the grid has been left once, and std::stoi would throw on empty text.
    if (!memoBID.empty()) bumon.Locate("code", fw::Variant(int32_t(std::stoi(memoBID))), {});
    FView.FocusGrid();
  }
  FView.Refresh();
}

void Tmain::DBGrid1CellClick() {
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (!bumon.Active() || bumon.IsEmpty()) return;
  if (bumon.FieldByName("F1")->AsInteger() != 1) return;
  // A screen may have rewritten the row through its own cursor (the
  // combination dialog marks "F11"/"F12"); editing the stale buffer would
  // be refused as changed by another cursor.
  bumon.Refresh();
  // Tested again because Refresh may have brought in a changed row or an emptied table.
  if (bumon.IsEmpty() || bumon.FieldByName("F1")->AsInteger() != 1) return;
  bumon.Edit();
  bumon.FieldByName("F11")->SetAsInteger(1);
  bumon.Post();
}

// Rereads the rows so that changes made through other cursors show when the grid gets the focus.
void Tmain::DBGrid1Enter() {
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (bumon.Active()) bumon.Refresh();
}

// Remembers the row's code as text, so that PageControl1Change can return to it.
void Tmain::DBGrid1Exit() {
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (bumon.Active() && !bumon.IsEmpty()) memoBID = bumon.FieldByName("code")->AsString();
}

bool Tmain::Check(const TAction& action) {
  TAppState& state = FDM.State();
  switch (action.Check) {
    case TCheck::None:
      return true;
    case TCheck::Exclusive:
      return ExclusiveChk();
    case TCheck::InputChosen: {
      if (state.BumonKind == 0) {
        Inform(FSink, ChooseInputText);
        return false;
      }
      // Raised for this one call and set to 0 afterwards, whatever it held before, unlike the
      // restore in PageControl1Change.
      FDM.heigouShow = 1;
      const bool chosen = FDM.BumonChk(false);
      FDM.heigouShow = 0;
      return chosen;
    }
    case TCheck::InputRow:
      return FDM.BumonChk(true);
    case TCheck::AnyRow:
      return FDM.BumonChk(false);
    case TCheck::Totalling: {
      korval::TKORVALTable& bumon = FDM.BumonTB();
      // Input departments (F1 = 1) are refused with their own message; a closed or empty table
      // falls through to BumonChk.
      if (bumon.Active() && !bumon.IsEmpty() && bumon.FieldByName("F1")->AsInteger() == 1) {
        Inform(FSink, NotTotallingText);
        return false;
      }
      return FDM.BumonChk(false);
    }
    case TCheck::BooksChosen:
      if (state.BumonNo == -1) {
        Inform(FSink, NoBooksText);
        return false;
      }
      return true;
    case TCheck::Confirm: {
      // Only the second button differs between the two questions; an answer other than Yes stops
      // the action.
      const fw::TMsgButton other =
          action.Serve == TServe::HomePage ? fw::TMsgButton::Cancel : fw::TMsgButton::No;
      return FSink.Show(action.Question, "", fw::TMsgKind::Confirmation,
                        {fw::TMsgButton::Yes, other}) == fw::TMsgButton::Yes;
    }
  }
  return false;
}

// Copies the fiscal period to the work folder's "Head". KisyuDate is set inside OpenData, so this
// belongs after a call that returned Opened.
void Tmain::SetWorkPeriod() {
  std::unique_ptr<korval::TKORVALTable> work = FDM.NewTable(FDM.Work(), "Head");
  work->Open();
  work->First();
  if (work->IsEmpty()) return;
  const rtl::TDateTime start = FDM.State().KisyuDate;
  work->Edit();
  work->FieldByName("自期日")->SetAsDateTime(start);
  work->FieldByName("至期日")->SetAsDateTime(FiscalYearEnd(start));
  work->Post();
}

// `accepted` counts for the Departments case alone; the other follow-ups run even when the screen
// was cancelled, since they reread or reset state and do no harm if nothing changed.
void Tmain::After(const TAction& action, bool accepted) {
  TAppState& state = FDM.State();
  switch (action.Follow) {
    case TFollow::None:
      break;
    case TFollow::CorporationLabel:
      FCorporationLabel = state.Houjinmei;
      break;
    case TFollow::Departments: {
      // Evaluated left to right: a cancelled dialog does not reopen the books, and the chart
      // screen appears only once they are open.
      if (accepted && OpenData() == TOpenData::Opened) RunScreen("勘定科目設定");
      korval::TKORVALTable& bumon = FDM.BumonTB();
      if (bumon.Active()) {
        // OpenData left BumonNo at -1, so the first row is taken as the chosen department. This
        // also happens after a cancelled dialog.
        bumon.First();
        if (!bumon.IsEmpty()) {
          state.BumonNo = bumon.FieldByName("code")->AsInteger();
          state.BumonCode = std::to_string(state.BumonNo);
        }
      }
      break;
    }
    case TFollow::Books:
      if (OpenData() == TOpenData::Opened) SetWorkPeriod();
      break;
    case TFollow::OpenData:
      OpenData();
      break;
    case TFollow::Ledger:
      state.SeiriMode = 0;
      // An empty BumonCode means there is no department to go back to, so the grid keeps its row.
      if (FDM.BumonTB().Active() && !state.BumonCode.empty()) {
        FDM.BumonTB().Locate("code", fw::Variant(state.BumonNo), {});
      }
      break;
    case TFollow::SeiriMode:
      state.SeiriMode = 0;
      break;
  }
}

// False both for a caption without a registered screen and for a screen that was not accepted.
bool Tmain::RunScreen(const std::string& caption) {
  const TScreenRegistry::TScreen* screen = FScreens.Find(caption);
  return screen != nullptr && (*screen)();
}

void Tmain::Press(const std::string& caption) {
  const TAction* action = FindAction(caption);
  // Tested here too, so a press that arrives for a greyed or unknown button has no effect.
  if (action == nullptr || !Enabled(caption)) return;
  if (action->Serve == TServe::NotOnLinux) {
    Inform(FSink, NotOnLinuxText);
    return;
  }
  if (action->Serve == TServe::Nothing) return;
  if (!Check(*action)) return;
  if (action->Serve == TServe::HomePage) {
    fw::Opener().Open(HomePage);
    return;
  }
  const bool accepted = RunScreen(caption);
  After(*action, accepted);
  FView.FocusGrid();
  FView.Refresh();
}

}  // namespace app
