/*
 * Gives a range of accounts new codes and carries the change through the tables that store them.
 * Execute asks the user, Plan works out the old-to-new map from the chart alone and may refuse it,
 * and Rewrite applies the map. Rewrite builds one TColumnRewriter per code column, opens a
 * transaction on each of the two databases, and moves the codes in two passes, old to temporary
 * and temporary to new. Plan writes nothing, so a refusal needs no undoing.
 */
#include "app/shell/accounts/account_renumber.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "app/shell/accounts/account_code.h"
#include "app/shell/component_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

namespace {

// A typed field as a number; anything that is not one counts as 0.
int64_t NumberOf(const std::string& text) {
  // The whole text must be a number: "12a", a leading space or a value too large for 64 bits gives
  // 0, as does an empty field.
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The tables and columns that hold account codes.
struct TCodeColumn {
  const char* Table;
  const char* Column;
};
// A table with two code columns has one entry for each, because a rewriter handles a single
// column. A table that stores account codes must be listed here or its rows keep the old codes.
const TCodeColumn DATA_COLUMNS[] = {
    {"kamoku", "code"},    {"kamoku2", "code"},          {"hojokamoku", "kamoku_CD"},
    {"denpyou1", "Lcode"}, {"denpyou1", "Rcode"},        {"Mkamoku", "code"},
    {"Mkamoku2", "code"},  {"Mhojokamoku", "kamoku_CD"}, {"anbunwari", "code"},
    {"zaisan", "code"},    {"kariire", "kamoku_CD"},     {"yosancyuki", "code"},
};
const TCodeColumn WORK_COLUMNS[] = {
    {"TEKIYOU", "code1"}, {"TEKIYOU", "code2"}, {"WKTBL0", "code1"}, {"WKTBL1", "code1"},
    {"WKTBL1", "code2"},  {"DMem", "Lcode"},    {"DMem", "Rcode"},
};

// Rewrites one column through bound parameters. A code is first moved to a
// temporary code that no account can have (it is not all digits), so that
// a new code equal to another renumbered account's old code never meets
// it.
class TColumnRewriter {
public:
  TColumnRewriter(korval::TKORVALDatabase& database, const TCodeColumn& column)
      : FDatabase(&database), FColumn(&column) {}

  bool Exists() const { return NewTableOf(*FDatabase, FColumn->Table)->Exists(); }

  void Move(const std::vector<std::pair<std::string, std::string>>& moves) {
    // Read once, before the first update, to skip codes the column does not hold. This stays valid
    // through the loop because in either pass no target code is also a source: one side is always
    // temporary.
    const std::set<std::string> present = Present();
    korval::TKORVALQuery query;
    query.SetSessionName(FDatabase->SessionName());
    query.SetDatabaseName(FDatabase->DatabaseName());
    const std::string column = std::string("\"") + FColumn->Column + "\"";
    // Parameters can stand for values but not for table or column names, so the names are joined
    // into the text from the constant lists above.
    query.SetSQL("UPDATE \"" + std::string(FColumn->Table) + "\" SET " + column +
                 " = :NewCode WHERE " + column + " = :OldCode");
    for (const auto& [from, to] : moves) {
      if (present.count(from) == 0) continue;
      query.ParamByName("NewCode")->SetAsString(to);
      query.ParamByName("OldCode")->SetAsString(from);
      query.ExecSQL();
    }
  }

private:
  std::set<std::string> Present() const {
    std::set<std::string> codes;
    std::unique_ptr<korval::TKORVALTable> table = NewTableOf(*FDatabase, FColumn->Table);
    table->Open();
    fw::TField* field = table->FieldByName(FColumn->Column);
    for (table->First(); !table->Eof(); table->Next()) codes.insert(field->AsString());
    return codes;
  }

  // Pointers rather than references keep the class assignable, which std::erase_if in Rewrite
  // needs to close gaps in the vector. The column entry must outlive the rewriter; the static
  // arrays do.
  korval::TKORVALDatabase* FDatabase;
  const TCodeColumn* FColumn;
};

std::string Temporary(size_t i) {
  // Room for the mark, up to six digits and the terminating null. The first gives "#0001", five
  // characters like an account code.
  char text[8];
  std::snprintf(text, sizeof text, "#%04zu", i);
  return text;
}

}  // namespace

void TKamokuRenumber::Show(const std::string& text) {
  FSink.Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
}

std::optional<std::map<std::string, std::string>> TKamokuRenumber::Plan(
    const TRenumberInput& input) {
  const int64_t first = NumberOf(input.OldStart), last = NumberOf(input.OldEnd);
  const int64_t start = NumberOf(input.NewStart), step = NumberOf(input.Step);
  std::vector<std::string> codes;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = NewTableOf(FData, "kamoku");
    kamoku->Open();
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
      codes.push_back(kamoku->FieldByName("code")->AsString());
    }
  }
  const int64_t count = int64_t(codes.size());
  // An unreadable or empty start counts as 0 and is refused here, even when the chart is empty.
  if (!(count < start)) {
    Show("開始番号は最低でも" + std::to_string(count) + "以上が必要です。");
    return std::nullopt;
  }
  // Compares the typed length with that of the start plus one step for every account in the chart,
  // not just those in the range. With 300 accounts and step 10, 99000 reaches 102000, six digits
  // against five, and is refused; 10000 reaches 13000 and passes.
  if (input.NewStart.size() != std::to_string(start + step * count).size()) {
    Show("桁数が不足しています。");
    return std::nullopt;
  }
  // The range lookup goes by the number's decimal text, so a code with
  // leading zeros is never found and keeps its code.
  std::map<int64_t, std::string> found;
  for (const std::string& code : codes) {
    const int64_t value = NumberOf(code);
    if (value >= first && value <= last && std::to_string(value) == code) found[value] = code;
  }
  std::map<std::string, std::string> plan;
  // The map is ordered by number, so new codes follow the old numeric order whatever the row order
  // in the table: 20000, 20005 with start 10000 and step 10 become 10000, 10010.
  int64_t next = start;
  for (const auto& [value, code] : found) {
    plan[code] = std::to_string(next);
    next += step;
  }
  // Only codes that stay where they are can collide. A new code equal to the old code of another
  // renumbered account is allowed, since that account moves away.
  std::set<std::string> kept(codes.begin(), codes.end());
  for (const auto& [from, to] : plan) kept.erase(from);
  for (const auto& [from, to] : plan) {
    if (!IsAccountCode(to)) {
      Show(BadAccountCodeText(to));
      return std::nullopt;
    }
    if (kept.count(to) != 0) {
      Show("新しい科目コード「" + to + "」は他の科目で使われています。");
      return std::nullopt;
    }
  }
  return plan;
}

void TKamokuRenumber::Rewrite(const std::map<std::string, std::string>& codes) {
  std::vector<std::pair<std::string, std::string>> toTemporary, toNew;
  size_t i = 0;
  for (const auto& [from, to] : codes) {
    const std::string temporary = Temporary(++i);
    toTemporary.emplace_back(from, temporary);
    toNew.emplace_back(temporary, to);
  }
  struct TFolder {
    korval::TKORVALDatabase& Database;
    std::vector<TColumnRewriter> Columns;
  };
  std::vector<TFolder> folders;
  // The order matters: index 0 is the books and index 1 the work folder, and the lines below rely
  // on it.
  folders.push_back({FData, {}});
  folders.push_back({FWork, {}});
  for (const TCodeColumn& column : DATA_COLUMNS) folders[0].Columns.emplace_back(FData, column);
  for (const TCodeColumn& column : WORK_COLUMNS) folders[1].Columns.emplace_back(FWork, column);
  for (TFolder& folder : folders) {
    // Columns of tables that a folder does not have are dropped before any transaction starts, so
    // Move can open its table without asking.
    std::erase_if(folder.Columns, [](const TColumnRewriter& c) { return !c.Exists(); });
  }
  for (TFolder& folder : folders) folder.Database.StartTransaction();
  try {
    for (TFolder& folder : folders) {
      // A column must have all its old codes parked before any new one is written. For 10000 ->
      // 10010 and 10010 -> 10020, direct updates would turn the first account into 10010 and then
      // carry both to 10020.
      for (TColumnRewriter& column : folder.Columns) column.Move(toTemporary);
      for (TColumnRewriter& column : folder.Columns) column.Move(toNew);
    }
    // The work folder's copies are rebuilt from the books, so the books
    // are committed last.
    folders[1].Database.Commit();
    folders[0].Database.Commit();
  } catch (...) {
    for (TFolder& folder : folders) {
      // If the commit of the books fails, the work folder is already committed and no longer in a
      // transaction, so only the books are rolled back.
      if (folder.Database.InTransaction()) folder.Database.Rollback();
    }
    throw;
  }
}

bool TKamokuRenumber::Execute(const TRenumberInput& input) {
  const fw::TMsgButton answer =
      FSink.Show("実行してもよいですか。", "", fw::TMsgKind::Confirmation,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel});
  if (answer != fw::TMsgButton::Yes) return false;
  const std::optional<std::map<std::string, std::string>> plan = Plan(input);
  if (!plan) return false;
  // A range that matches no account is not a refusal: nothing is written and the result is still
  // true.
  if (!plan->empty()) Rewrite(*plan);
  return true;
}

}  // namespace app::accounts
