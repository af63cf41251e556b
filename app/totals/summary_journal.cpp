/*
 * Fills the work journal for several departments in one pass over the stored journal, splitting
 * common lines by the ratio table. AppendCombinedJournal picks the way: AppendSummaryJournal for
 * input departments when BumonKind is 0, otherwise one WdenpyoMake call per department. The
 * one-pass way reads the ratios, opens both journals and lets TSummaryJournal copy line by line
 * inside a transaction. Rows are added to what the work journal holds; EmptyWorkJournal is the
 * separate step that clears it.
 */
#include "app/totals/summary_journal.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/shell/apportionment.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

// The first department column of "anbunwari" ("code", "科目名", "FlgA",
// "FlgB", "FlgC", "合計" come first).
constexpr int FIRST_RATIO_FIELD = 6;

// Maps each account code to its total and ratios. Ratios[0] comes from the first department
// column, so department n is found at index n - 1. Should a code occur twice, the later row
// replaces the earlier one.
std::map<std::string, TRatioRow> ReadRatios(const TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Data(), "anbunwari");
  table->Open();
  fw::TField* code = table->FieldByName("code");
  fw::TField* total = table->FieldByName("合計");
  std::map<std::string, TRatioRow> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    TRatioRow row;
    row.Total = total->AsInteger();
    for (int i = FIRST_RATIO_FIELD; i < table->FieldCount(); ++i) {
      row.Ratios.push_back(table->Fields(i)->AsInteger());
    }
    rows[code->AsString()] = std::move(row);
  }
  return rows;
}

bool IsBlob(fw::TFieldType type) {
  return type == fw::TFieldType::ftBlob || type == fw::TFieldType::ftGraphic ||
         type == fw::TFieldType::ftMemo;
}

// Null is handled first so that the target is cleared and no stale value stays. If either side is
// a blob the bytes are moved as they are; the remaining type pairs are left to Assign to convert.
void CopyTyped(const fw::TField& source, fw::TField& target) {
  if (source.IsNull()) {
    target.Clear();
  } else if (IsBlob(source.DataType()) || IsBlob(target.DataType())) {
    target.SetAsBytes(source.AsBytes());
  } else {
    target.Assign(source);
  }
}

// The journal's fields that the build reads or sets, of one table.
struct TJournalFields {
  fw::TField* FlgT;
  fw::TField* Lkingaku;
  fw::TField* Rkingaku;
  fw::TField* Lcode;
  fw::TField* Rcode;
  fw::TField* FlgW;
  explicit TJournalFields(korval::TKORVALTable& table)
      : FlgT(table.FieldByName("FlgT")),
        Lkingaku(table.FieldByName("Lkingaku")),
        Rkingaku(table.FieldByName("Rkingaku")),
        Lcode(table.FieldByName("Lcode")),
        Rcode(table.FieldByName("Rcode")),
        FlgW(table.FieldByName("FlgW")) {}
};

// Copies lines between two open tables, pairing fields by position, so both need the same column
// order; columns beyond the shorter table are not copied. The ratios and departments are held by
// reference and must outlive the object.
class TSummaryJournal {
public:
  TSummaryJournal(korval::TKORVALTable& source, korval::TKORVALTable& work,
                  const std::map<std::string, TRatioRow>& ratios,
                  const std::vector<int32_t>& departments)
      : FSource(source),
        FWork(work),
        FRatios(ratios),
        FDepartments(departments),
        FFrom(source),
        FTo(work),
        FFields(std::min(source.FieldCount(), work.FieldCount())) {
    // The sorted copy serves the binary search in Fill(). FDepartments keeps the caller's order,
    // which is the order in which the rows of a common line are written.
    FSorted = departments;
    std::sort(FSorted.begin(), FSorted.end());
    // Fields of the same type and size are copied in their stored form,
    // read once per line however many rows the line gives; the others
    // through their typed values.
    for (int i = 0; i < FFields; ++i) {
      const fw::TField& from = *source.Fields(i);
      const fw::TField& to = *work.Fields(i);
      const bool native = from.DataType() == to.DataType() && from.DataSize() == to.DataSize() &&
                          !IsBlob(from.DataType());
      FNative.push_back(native);
      // Fields that are not native get an empty buffer, so that the three vectors stay aligned
      // with the field numbers.
      FValues.emplace_back(native ? size_t(from.DataSize()) : 0);
      FPresent.push_back(false);
    }
  }

  // A line with a department number in FlgT is copied only if that department was chosen; a line
  // with 0 is common and gets split. Clearing FRead for each line is essential, as AppendCopy()
  // would otherwise write the values of an earlier line.
  void Fill() {
    for (FSource.First(); !FSource.Eof(); FSource.Next()) {
      FRead = false;
      const int32_t flgT = FFrom.FlgT->AsInteger();
      if (flgT != 0) {
        if (std::binary_search(FSorted.begin(), FSorted.end(), flgT)) OwnLine(flgT);
      } else {
        CommonLine();
      }
    }
  }

private:
  const TRatioRow* FindRatios(const std::string& code) const {
    const auto it = FRatios.find(code);
    return it == FRatios.end() ? nullptr : &it->second;
  }

  void ReadLine() {
    for (int i = 0; i < FFields; ++i) {
      if (FNative[size_t(i)]) FPresent[size_t(i)] = FSource.Fields(i)->GetData(FValues[size_t(i)]);
    }
    FRead = true;
  }

  // Leaves the new row unposted so that the caller can overwrite single fields and then post it.
  // The stored values are read only when a first row is needed, so a line that gives no rows skips
  // that read.
  void AppendCopy() {
    if (!FRead) ReadLine();
    FWork.Append();
    for (int i = 0; i < FFields; ++i) {
      fw::TField& to = *FWork.Fields(i);
      if (!FNative[size_t(i)]) {
        CopyTyped(*FSource.Fields(i), to);
      } else if (FPresent[size_t(i)]) {
        to.SetData(FValues[size_t(i)]);
      } else {
        to.Clear();
      }
    }
  }

  void OwnLine(int32_t department) {
    AppendCopy();
    FTo.FlgT->SetAsInteger(department);
    FWork.Post();
  }

  // A common line: one row per department whose share moves, then the
  // row "FlgT" 0 with the sum of those shares.
  void CommonLine() {
    const TCurrency left = FFrom.Lkingaku->AsCurrency();
    const TCurrency right = FFrom.Rkingaku->AsCurrency();
    const TRatioRow* row =
        ChooseRatios(FindRatios(FFrom.Lcode->AsString()), FindRatios(FFrom.Rcode->AsString()));
    std::vector<TCurrency> leftShares, rightShares;
    if (row != nullptr) {
      leftShares = Apportion(left, row->Ratios);
      rightShares = Apportion(right, row->Ratios);
    }
    auto shareOf = [](const std::vector<TCurrency>& shares, int32_t department) {
      // Departments count from 1, so department 3 reads shares[2]. One beyond the ratio columns
      // gets zero and so no row. A 0 must not come here, as the index would wrap;
      // AppendCombinedJournal passes on positive numbers only.
      return size_t(department) <= shares.size() ? shares[size_t(department - 1)] : TCurrency();
    };
    TCurrency leftSum, rightSum;
    bool anyMoves = false;
    for (const int32_t department : FDepartments) {
      const TCurrency l = row != nullptr ? shareOf(leftShares, department) : left;
      const TCurrency r = row != nullptr ? shareOf(rightShares, department) : right;
      // Both sides must be zero for the department to be left out; a share on one side alone still
      // makes a row.
      if (l == TCurrency() && r == TCurrency()) continue;
      AppendCopy();
      if (row != nullptr) {
        FTo.Lkingaku->SetAsCurrency(l);
        FTo.Rkingaku->SetAsCurrency(r);
        FTo.FlgW->SetAsInteger(0);
      }
      FTo.FlgT->SetAsInteger(department);
      FWork.Post();
      leftSum += l;
      rightSum += r;
      anyMoves = true;
    }
    // Without this a line in which no share moves would still leave a row with FlgT 0 and zero
    // amounts.
    if (!anyMoves) return;
    AppendCopy();
    FTo.FlgT->SetAsInteger(0);
    FTo.Lkingaku->SetAsCurrency(leftSum);
    FTo.Rkingaku->SetAsCurrency(rightSum);
    FWork.Post();
  }

  korval::TKORVALTable& FSource;
  korval::TKORVALTable& FWork;
  const std::map<std::string, TRatioRow>& FRatios;
  const std::vector<int32_t>& FDepartments;
  std::vector<int32_t> FSorted;
  TJournalFields FFrom;
  TJournalFields FTo;
  int FFields;
  std::vector<bool> FNative;
  // The current line's stored values of the native fields, and whether
  // each holds one (not null); read on the line's first row.
  std::vector<std::vector<uint8_t>> FValues;
  std::vector<bool> FPresent;
  bool FRead = false;
};

}  // namespace

// When the first statement throws, the rows are deleted with plain SQL instead; an error from that
// second statement goes on to the caller.
void EmptyWorkJournal(TDM& dm) {
  try {
    dm.Work().Execute("EMPTY TABLE \"denpyou1\"");
  } catch (const std::exception&) {
    dm.Work().Execute("DELETE FROM \"denpyou1\"");
  }
}

void AppendSummaryJournal(TDM& dm, const std::vector<int32_t>& departments) {
  const std::map<std::string, TRatioRow> ratios = ReadRatios(dm);
  std::unique_ptr<korval::TKORVALTable> source = dm.NewTable(dm.Data(), "denpyou1");
  // Lines are read in slip order, so the rows are also appended to the work journal in that order.
  source->SetIndexFieldNames("SNo;Sub_No");
  std::unique_ptr<korval::TKORVALTable> work = dm.NewTable(dm.Work(), "denpyou1");
  source->Open();
  korval::TKORVALDatabase& folder = dm.Work();
  folder.Open();
  // If the caller already has a transaction open, the rows join it and the commit or rollback is
  // left to the caller. Otherwise this function starts its own and must end it on both paths.
  const bool ownTransaction = !folder.InTransaction();
  if (ownTransaction) folder.StartTransaction({"denpyou1"});
  try {
    work->Open();
    // Both tables have to be open by now, because the constructor looks up their fields and
    // compares types and sizes.
    TSummaryJournal(*source, *work, ratios, departments).Fill();
    work->Close();
    if (ownTransaction) folder.Commit();
  } catch (...) {
    // Takes back the rows appended so far, so a failure halfway does not leave part of the journal
    // behind; the exception still reaches the caller.
    if (ownTransaction) folder.Rollback();
    throw;
  }
}

void AppendCombinedJournal(TDM& dm, const std::vector<int32_t>& departments) {
  TAppState& state = dm.State();
  const bool inputCodes =
      std::all_of(departments.begin(), departments.end(), [](int32_t d) { return d > 0; });
  if (inputCodes && state.BumonKind == 0) {
    AppendSummaryJournal(dm, departments);
    return;
  }
  // WdenpyoMake() takes no department argument, so the current one is set in the shared state
  // before each call. The state is left on the last department of the list, and a caller that
  // needs the earlier choice has to restore it.
  for (const int32_t department : departments) {
    state.BumonNo = department;
    state.BumonCode = std::to_string(department);
    dm.WdenpyoMake();
  }
}

}  // namespace app::totals
