/*
 * Holds the state of a period dialog and carries it from proposal to finished run. Activate()
 * reads the fiscal start first, because the proposed period is measured against it, and then loads
 * the options. Execute() checks the dates, writes them to the work folder, copies the slip options
 * into the shared state and only then calls the derived Run(), so the calculators find all of it
 * in place. Returned messages and exceptions meet in one error path. Close() saves the options
 * independently of any run.
 */
#include "app/totals/period/period_dialog.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_text.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

namespace {

constexpr int32_t YEAR_MAX = 2999;

// The first row's date `field` of `table`; false when there is none.
bool StoredDate(korval::TKORVALTable& table, const char* field, rtl::TDateTime& date) {
  if (table.IsEmpty()) return false;
  const fw::TField& value = *table.FieldByName(field);
  if (value.IsNull()) return false;
  date = value.AsDateTime();
  return true;
}

// Puts the department chosen before a run back, whatever the run did.
class TDepartmentRestore {
public:
  TDepartmentRestore(TAppState& state, bool active)
      : FState(state), FActive(active), FBumonNo(state.BumonNo), FBumonCode(state.BumonCode) {}
  // Being a destructor, it also runs when a step throws, before the handler in Execute() is
  // entered or as the block is left.
  ~TDepartmentRestore() {
    if (!FActive) return;
    FState.BumonNo = FBumonNo;
    FState.BumonCode = FBumonCode;
  }
  TDepartmentRestore(const TDepartmentRestore&) = delete;
  TDepartmentRestore& operator=(const TDepartmentRestore&) = delete;

private:
  TAppState& FState;
  bool FActive;
  int32_t FBumonNo;
  std::string FBumonCode;
};

}  // namespace

TDateFields TDateFields::Of(rtl::TDateTime date) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(date, year, month, day);
  return {year, month, day};
}

// The year is tested first because the range is narrower than what counts as a calendar date;
// TryEncodeDate then rejects days such as 31 February.
bool TDateFields::ToDate(int32_t yearMin, rtl::TDateTime& date) const {
  if (Year < yearMin || Year > YEAR_MAX) return false;
  return rtl::TryEncodeDate(Year, Month, Day, date);
}

TPeriodDialog::TPeriodDialog(TDM& dm, fw::TMessageSink& sink, TPeriodDialogSpec spec)
    : FDM(dm), FSink(sink), FSpec(spec) {}

void TPeriodDialog::Activate() {
  FModalResult = 0;
  FExecuteEnabled = true;
  FBadDate = false;
  Step(0);
  ReadFiscalStart();
  ProposePeriod();
  if (FSpec.RegistID != 0) LoadOptions(TFormSettings(FDM.Program(), FSpec.RegistID));
}

void TPeriodDialog::ReadFiscalStart() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  FKdate = 0;
  FFiscalStartText = "会計期首　";
  if (StoredDate(*head, "会計期首", FKdate)) {
    FFiscalStartText += rtl::FormatDateTime("yyyy/mm/dd", FKdate);
  }
}

void TPeriodDialog::ProposePeriod() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->Open();
  rtl::TDateTime from = 0, to = 0;
  // Both dates must be present; a row with only one of them counts as not stored.
  const bool stored = StoredDate(*head, "自期日", from) && StoredDate(*head, "至期日", to);
  if (FKdate != 0) {
    // A period of other books (or none yet) would total nothing: the open
    // books' fiscal year is proposed instead.
    const rtl::TDateTime yearEnd = FiscalYearEnd(FKdate);
    // min and max allow for a from-date after the to-date. With a year of 2025-04-01 to
    // 2026-03-31, a stored 2025-03-01 to 2025-04-30 overlaps and stays, while one ending on
    // 2025-03-31 is replaced.
    if (!stored || std::max(from, to) < FKdate || std::min(from, to) > yearEnd) {
      from = FKdate;
      to = yearEnd;
    }
  } else if (!stored) {
    // Neither books nor a stored period give a date, so the fields become 0. With a lowest year of
    // 1990, Execute() refuses them until they are filled in.
    From = To = TDateFields{};
    return;
  }
  From = TDateFields::Of(from);
  To = TDateFields::Of(to);
}

void TPeriodDialog::LoadOptions(const TFormSettings& settings) {
  Seiri = ItemIndex(settings.P(1, 0), FSpec.SeiriItems);
  Mikessai = ItemIndex(settings.P(2, 0), 2);
}

void TPeriodDialog::SaveOptions(TFormSettings& settings) const {
  settings.SetP(1, Seiri);
  settings.SetP(2, Mikessai);
}

// `items` must be at least 1, since std::clamp needs a lower bound that does not exceed the upper
// one.
int32_t TPeriodDialog::ItemIndex(int32_t stored, int32_t items) {
  return std::clamp(stored, 0, items - 1);
}

bool TPeriodDialog::CheckDates(rtl::TDateTime& from, rtl::TDateTime& to) {
  if (!From.ToDate(FSpec.YearMin, from)) {
    FFocus = TPeriodField::FromYear;
  } else if (!To.ToDate(FSpec.YearMin, to)) {
    FFocus = TPeriodField::ToDay;
  } else {
    return true;
  }
  FSink.Show(BadDateText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return false;
}

void TPeriodDialog::StorePeriod(rtl::TDateTime from, rtl::TDateTime to) {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->Open();
  // The first row is reused if there is one, so repeated runs do not add rows.
  if (head->IsEmpty()) {
    head->Append();
  } else {
    head->Edit();
  }
  head->FieldByName("自期日")->SetAsDateTime(from);
  head->FieldByName("至期日")->SetAsDateTime(to);
  head->Post();
  // Read back from the posted row, so Run() works with the dates as the table holds them.
  FSdate = head->FieldByName("自期日")->AsDateTime();
  FEdate = head->FieldByName("至期日")->AsDateTime();
}

bool TPeriodDialog::Execute() {
  rtl::TDateTime from = 0, to = 0;
  FBadDate = !CheckDates(from, to);
  if (FBadDate) return false;
  FExecuteEnabled = false;
  TRunError error;
  {
    TAppState& state = FDM.State();
    // The block ends before the progress is reset and a message is shown, so both already see the
    // restored department.
    const TDepartmentRestore restore(state, FSpec.RestoreDepartment);
    try {
      StorePeriod(from, to);
      state.SeiriMode = ItemIndex(Seiri, FSpec.SeiriItems);
      state.MikessaiMode = ItemIndex(Mikessai, 2);
      error = Run();
    } catch (const std::exception& e) {
      error = std::string(e.what());
    }
  }
  Step(0);
  FExecuteEnabled = true;
  if (error) {
    FSink.Show(*error, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  FModalResult = ModalOk;
  return true;
}

void TPeriodDialog::Close() {
  if (FSpec.RegistID == 0) return;
  TFormSettings settings(FDM.Program(), FSpec.RegistID);
  SaveOptions(settings);
  settings.Save();
}

void TPeriodDialog::SetProgressMax(int32_t maximum) {
  FProgressMax = maximum;
  Step(0);
}

void TPeriodDialog::Step(int32_t position) {
  FProgressPosition = position;
  if (OnProgress) OnProgress();
}

}  // namespace app::totals
