#include "app/journal/print/print_source.h"

#include "app/shell/data_module.h"

namespace app::journal::print {

namespace {

constexpr int32_t SUMMARY = 0;
constexpr int32_t APPORTIONMENT = 999;
// "Head"."PM1": every department's slips share one numbering.
constexpr int32_t ONE_NUMBERING = 2;

}  // namespace

std::vector<TPrintLine> ReadSourceLines(TDM& dm, TLineQuery range, const TSourceChoice& choice) {
  const TAppState& state = dm.State();
  const int32_t kind = state.BumonKind;
  if (kind != SUMMARY && (kind != APPORTIONMENT || choice.SlipPrint)) {
    dm.WkhojoCopy();
    dm.WdenpyoMake();
  }
  if (kind == SUMMARY) {
    range.Folder = TLineQuery::TFolder::Work;
    range.Filter = TLineQuery::TDepartment::NotZero;
  } else if (kind == APPORTIONMENT) {
    range.Folder = TLineQuery::TFolder::Data;
    range.Filter = TLineQuery::TDepartment::Only;
    range.Department = 0;
  } else {
    range.Folder = TLineQuery::TFolder::Work;
    range.Filter = TLineQuery::TDepartment::Only;
    range.Department = state.BumonNo;
  }
  // One numbering for all departments prints a slip's lines whatever their
  // department; a summary's combined journal still prints each common line
  // once, as its departments' shares, never also as its combined row.
  if (choice.SlipPrint && state.BumonMode == ONE_NUMBERING && kind != SUMMARY) {
    range.Filter = TLineQuery::TDepartment::Any;
  }
  if (choice.WithoutShares) range.Filter = TLineQuery::TDepartment::Any;
  std::vector<TPrintLine> lines = ReadPrintLines(dm, range);
  if (choice.WithoutShares) DropApportionedCopies(lines);
  return lines;
}

}  // namespace app::journal::print
