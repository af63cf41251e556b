/*
 * Gives the journal's lines new slip and line numbers in a scratch copy and then exchanges the
 * copy for the journal. TJournalRenumber::Run creates the scratch table, passes each line through
 * TSlipRenumberer::Next, compares the line counts, closes both tables and calls SwapInScratch.
 * TSlipRenumberer remembers the previous line of each run, so it depends on the order in which the
 * lines arrive. If the copying or the exchange fails, the scratch table is dropped as far as
 * possible and Run returns false.
 */
#include "app/journal/tools/journal_renumber.h"

#include <exception>
#include <stdexcept>

#include "app/journal/slip_numbering.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

// For example, department 3 starts at 30001. Whole numbering ignores the department.
int32_t TSlipRenumberer::FirstNumber(bool perDepartment, int32_t department) noexcept {
  if (!perDepartment) return 1;
  return department == 0 ? 990001 : department * 10000 + 1;
}

// Compares the line with the previous one of its run. In department 2, two lines of slip 5 on one
// day and a third of slip 5 on the next day give 20001-1, 20001-2 and 20002-1.
std::pair<int32_t, int32_t> TSlipRenumberer::Next(int32_t department, int32_t sno,
                                                  rtl::TDateTime date) {
  // In whole numbering all lines share key 0, so a change of department alone does not begin a new
  // slip.
  const int32_t key = FPerDepartment ? department : 0;
  auto [it, first] = FRuns.try_emplace(key);
  TRun& run = it->second;
  if (first) {
    run.Number = FirstNumber(FPerDepartment, department);
  } else if (run.SNo != sno || run.Date != date) {
    ++run.Number;
    run.Line = 0;
  }
  // A department owns 9 999 numbers; past them its slips would take the
  // next department's.
  if (FPerDepartment && department > 0 && run.Number > TSlipNumbering::RangeLast(department)) {
    throw std::runtime_error("部門 " + std::to_string(department) +
                             " の伝票が 9999 件を超えるため、部門別の連番を付けられません。");
  }
  // Line is 0 only when a slip has just begun, since the return below raises it to at least 1. So
  // this counts slips and not lines.
  if (first || run.Line == 0) ++FSlips;
  run.SNo = sno;
  run.Date = date;
  return {run.Number, ++run.Line};
}

std::unique_ptr<korval::TKORVALTable> CreateScratchJournal(const TDM& dm) {
  auto scratch = dm.NewTable(dm.Data(), SCRATCH_JOURNAL);
  // A scratch table left over from an earlier run is removed before the layout is copied.
  if (scratch->Exists()) scratch->DeleteTable();
  dm.NewTable(dm.Data(), "denpyou1")->Maintenance().CopyTable("", SCRATCH_JOURNAL, false);
  scratch->Open();
  return scratch;
}

void DropScratch(const TDM& dm, const std::vector<std::string>& others) noexcept {
  std::vector<std::string> names = others;
  names.push_back(SCRATCH_JOURNAL);
  for (const std::string& name : names) {
    // Each table has its own try block, so one that cannot be deleted does not keep the rest from
    // being dropped.
    try {
      auto table = dm.NewTable(dm.Data(), name);
      if (table->Exists()) table->DeleteTable();
    } catch (const std::exception&) {
      // Left for the next run, which makes it anew.
    }
  }
}

bool SwapInScratch(const TDM& dm, fw::TMessageSink& sink, const std::vector<TSwapPair>& pairs,
                   const std::function<void(TSwapStep)>& onStep) {
  TTableSwap swap(dm, dm.Data());
  swap.OnStep = onStep;
  std::vector<std::string> left;
  try {
    left = swap.Swap(pairs);
  } catch (const std::exception& e) {
    sink.Show(
        std::string("仕訳データを置き換えられませんでした。元のデータのままです。\n") + e.what(),
        "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  // The exchange has taken place by now, so these texts are shown as warnings and the result stays
  // true.
  for (const std::string& text : left) {
    sink.Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  }
  return true;
}

bool TJournalRenumber::Run(bool perDepartment) {
  FLines = FSlips = 0;
  korval::TKORVALDatabase& data = FDM.Data();
  try {
    Step(TRenumberStep::CreateScratch);
    auto scratch = CreateScratchJournal(FDM);
    auto journal = FDM.NewTable(data, "denpyou1");
    // This index supplies the line order on which TSlipRenumberer relies.
    journal->SetIndexName("hizuke");
    journal->Open();
    const int fields = journal->FieldCount();
    // The loop below copies fields by position, so both tables must have the same number of them.
    if (scratch->FieldCount() != fields) throw std::runtime_error("作業テーブルの形式が違います。");
    fw::TField* sno = journal->FieldByName("SNo");
    fw::TField* date = journal->FieldByName("hizuke");
    fw::TField* department = journal->FieldByName("FlgT");
    fw::TField* newSNo = scratch->FieldByName("SNo");
    fw::TField* newLine = scratch->FieldByName("Sub_No");
    TSlipRenumberer numbers(perDepartment);
    // The scratch table is written in one transaction: nobody else sees it,
    // and one flush at the end instead of one per line.
    data.StartTransaction({SCRATCH_JOURNAL});
    for (journal->First(); !journal->Eof(); journal->Next()) {
      Step(TRenumberStep::CopyLine);
      // A null department is numbered as department 0, but the copied field itself stays null.
      const auto [number, line] = numbers.Next(department->IsNull() ? 0 : department->AsInteger(),
                                               sno->AsInteger(), date->AsDateTime());
      scratch->Append();
      for (int i = 0; i < fields; ++i) {
        fw::TField* from = journal->Fields(i);
        fw::TField* to = scratch->Fields(i);
        if (from->IsNull()) {
          to->Clear();
        } else {
          to->Assign(*from);
        }
      }
      // Replaces the old numbers that the loop above has just copied.
      newSNo->SetAsInteger(number);
      newLine->SetAsInteger(line);
      scratch->Post();
      ++FLines;
    }
    data.Commit(true);
    Step(TRenumberStep::Check);
    if (scratch->RecordCount() != journal->RecordCount() || FLines != journal->RecordCount()) {
      throw std::runtime_error("書き写した行数が仕訳データの行数と一致しません。");
    }
    // Set only after the check has passed, whereas FLines grows line by line and after a failure
    // holds the lines written so far.
    FSlips = numbers.Slips();
    journal->Close();
    scratch->Close();
  } catch (const std::exception& e) {
    // The error may come before the transaction starts or after it was committed, hence the test.
    // The table objects belong to the try block and are already gone when DropScratch deletes the
    // table.
    if (data.InTransaction()) data.Rollback();
    DropScratch(FDM);
    FSink.Show(
        std::string("伝票番号を付け替えられませんでした。元のデータのままです。\n") + e.what(), "",
        fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  if (!SwapInScratch(FDM, FSink, {{SCRATCH_JOURNAL, "denpyou1"}}, OnSwapStep)) {
    DropScratch(FDM);
    return false;
  }
  return true;
}

}  // namespace app::journal
