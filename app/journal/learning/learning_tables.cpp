#include "app/journal/learning/learning_tables.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "app/journal/learning/renumber.h"
#include "app/shell/component_tables.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

struct TRow {
  int RenNo = 0;
  std::string Code;
};

// The rows of an open table (or of its range) in key order: the running
// number and the code in `codeField`.
std::vector<TRow> ReadRows(korval::TKORVALTable& table, const std::string& codeField) {
  std::vector<TRow> rows;
  for (table.First(); !table.Eof(); table.Next())
    rows.push_back(
        {table.FieldByName("renNo")->AsInteger(), table.FieldByName(codeField)->AsString()});
  return rows;
}

// Moves the row of `code` to number 1 and the rows before it one down, or,
// when no row holds `code`, every row one down and a new row in at 1 (after
// `makeRoom` had its say). `prefix` is the key part before the number.
void MoveToFront(korval::TKORVALTable& table, const std::vector<fw::Variant>& prefix,
                 const std::string& codeField, const std::string& code,
                 const std::function<void(std::vector<TRow>&)>& makeRoom,
                 const std::function<void()>& fillNew) {
  std::vector<TRow> rows = ReadRows(table, codeField);
  auto it =
      std::find_if(rows.begin(), rows.end(), [&](const TRow& row) { return row.Code == code; });
  std::vector<int> order;
  if (it != rows.end()) {
    order.push_back(it->RenNo);
    for (const TRow& row : rows)
      if (&row != &*it) order.push_back(row.RenNo);
    RenumberInOrder(table, prefix, order, "renNo");
    return;
  }
  makeRoom(rows);
  for (const TRow& row : rows) order.push_back(row.RenNo);
  RenumberInOrder(table, prefix, order, "renNo", 2);
  table.Append();
  fillNew();
  table.FieldByName("renNo")->SetAsInteger(1);
  table.Post();
}

}  // namespace

bool LearnableCode(const std::string& code) noexcept { return code.size() == LEARNED_CODE_LENGTH; }

bool TLearningTables::LearnDebit(const std::string& code) {
  if (!LearnableCode(code)) return false;
  std::unique_ptr<korval::TKORVALTable> table = NewTableOf(FWork, "WKTBL0");
  table->Open();
  InTransaction(FWork, {"WKTBL0"}, [&] {
    MoveToFront(
        *table, {}, "code1", code,
        [&](std::vector<TRow>& rows) {
          // The oldest rows make room: the table keeps at most 21 rows.
          while (int(rows.size()) >= LEARNED_DEBIT_ROWS) {
            table->FindKey({fw::Variant(int32_t(rows.back().RenNo))});
            table->Delete();
            rows.pop_back();
          }
        },
        [&] { table->FieldByName("code1")->SetAsString(code); });
  });
  return true;
}

bool TLearningTables::LearnCredit(const std::string& debitCode, const std::string& creditCode) {
  if (!LearnableCode(debitCode) || !LearnableCode(creditCode)) return false;
  std::unique_ptr<korval::TKORVALTable> table = NewTableOf(FWork, "WKTBL1");
  table->Open();
  InTransaction(FWork, {"WKTBL1"}, [&] {
    table->SetRange({fw::Variant(debitCode)}, {fw::Variant(debitCode)});
    MoveToFront(
        *table, {fw::Variant(debitCode)}, "code2", creditCode, [](std::vector<TRow>&) {},
        [&] {
          table->FieldByName("code1")->SetAsString(debitCode);
          table->FieldByName("code2")->SetAsString(creditCode);
        });
  });
  return true;
}

void TLearningTables::LearnSlip(const std::vector<TLearnedLine>& lines) {
  InTransaction(FWork, {"WKTBL0", "WKTBL1"}, [&] {
    for (const TLearnedLine& line : lines) {
      LearnDebit(line.Lcode);
      LearnCredit(line.Lcode, line.Rcode);
    }
  });
}

}  // namespace app
