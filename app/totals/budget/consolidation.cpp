/*
 * Sums the combined departments in work copies of the account tables and carries the result into
 * one department's block in the data folder. WKDataCopy has to run first, then Goukei, which reads
 * the department flags and runs TBlockConsolidation on each table of Shapes: drop blocks, sum the
 * rest by key, write blocks 0 and 1000. CopyConsolidated then compares block 0 of a work table
 * with the department's own block and writes only when both hold the same keys. Neither the
 * summing nor the copy back adds rows, so a target row must already exist.
 */
#include "app/totals/budget/consolidation.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

namespace {

using TAmount = std::optional<rtl::TCurrency>;

// The block of the combined departments' total, and the block of the total
// after elimination, which also takes the elimination block 999.
constexpr int32_t TOTAL_BLOCK = 0;
constexpr int32_t ELIMINATION_BLOCK = 999;
constexpr int32_t ELIMINATED_TOTAL_BLOCK = 1000;

// Describes one table to TBlockConsolidation. The position of a name in Sums is also its position
// in TSums::Values, so fields and sums are paired by index.
struct TTableShape {
  const char* Name;
  std::vector<const char*> Key;   // after "B_ID"
  std::vector<const char*> Sums;  // the summed columns
  bool Accounts;                  // ratio and blank-row passes
  bool ActualRatio;               // "実績比" beside "比"
};

// Static, so the reference each TBlockConsolidation keeps to its shape stays valid.
const std::vector<TTableShape>& Shapes() {
  static const std::vector<TTableShape> shapes = {
      {"Mkamoku",
       {"code"},
       {"当初予算",   "補正額１",   "補正額２", "補正額３", "補正額４",   "補正額５",    "予算",
        "前年度予算", "予算増減額", "前年実績", "期首繰越", "前残高",     "借方",        "貸方",
        "残高",       "残高合計",   "差異",     "差異２",   "次年度予算", "予算増減額２"},
       true,
       true},
      {"Mkamoku2",
       {"SNo"},
       {"当初予算", "補正額１", "補正額２", "補正額３", "補正額４", "補正額５", "予算",
        "前年度予算", "予算増減額", "期首繰越", "前残高", "借方", "貸方", "残高", "残高合計",
        "差異", "次年度予算", "予算増減額２"},
       true,
       false},
      {"Mhojokamoku",
       {"kamoku_CD", "hojo_CD"},
       {"予算", "期首繰越", "前残高", "借方", "貸方", "残高", "残高合計", "差異"},
       false,
       false},
  };
  return shapes;
}

// The columns a heading row of block 0 or 1000 never carries: the amounts,
// the ratio and both notes.
const std::vector<const char*>& BlankColumns() {
  // Used for each table with Accounts set, so a name listed here has to exist in both "Mkamoku"
  // and "Mkamoku2".
  static const std::vector<const char*> columns = {
      "当初予算",   "補正額１",   "補正額２", "補正額３",   "補正額４",     "補正額５", "予算",
      "前年度予算", "予算増減額", "期首繰越", "前残高",     "借方",         "貸方",     "残高",
      "残高合計",   "差異",       "比",       "次年度予算", "予算増減額２", "注記",     "注記２"};
  return columns;
}

// A null flag is kept apart from 0: with F11 null a block is neither dropped nor summed, with F11
// 0 it is deleted.
struct TDepartmentFlags {
  std::optional<int32_t> F1, F11;
};

std::optional<int32_t> IntOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// One key of a row: its text (for the maps) and its values (for FindKey).
struct TRowKey {
  std::string Text;
  std::vector<fw::Variant> Values;
};

TRowKey KeyOf(korval::TKORVALTable& table, const std::vector<const char*>& fields) {
  TRowKey key;
  for (const char* name : fields) {
    const fw::TField& field = *table.FieldByName(name);
    key.Text += field.AsString();
    // The separator keeps composite keys apart: "1" with "23" and "12" with "3" would otherwise
    // give the same text.
    key.Text += '\x1f';
    key.Values.push_back(field.Value());
  }
  return key;
}

// An amount stays empty until a first non-null value is added, so a column that is null in all
// rows is written back as null, not as 0.
struct TSums {
  std::vector<fw::Variant> Key;
  std::vector<TAmount> Values;
};

void Add(TSums& sums, const std::vector<fw::TField*>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->IsNull()) continue;
    TAmount& sum = sums.Values[i];
    sum = sum.value_or(rtl::TCurrency()) + fields[i]->AsCurrency();
  }
}

// Both raw values have the same type, so its scale cancels out: 50 of 200 gives 25.0. `whole` must
// not be 0; SetRatio tests that before the call.
double Ratio(rtl::TCurrency part, rtl::TCurrency whole) {
  return double(part.Raw()) / double(whole.Raw()) * 100.0;
}

class TBlockConsolidation {
public:
  TBlockConsolidation(korval::TKORVALTable& table, const TTableShape& shape,
                      const std::map<int32_t, TDepartmentFlags>& departments)
      : FTable(table), FShape(shape), FDepartments(departments) {}

  // Uncombined blocks go first, and both sums are complete before the first write, so a written
  // total cannot enter the other sum.
  void Run() {
    DropUncombined();
    std::map<std::string, TSums> total, eliminated;
    Sum(total, eliminated);
    Write(TOTAL_BLOCK, total);
    Write(ELIMINATED_TOTAL_BLOCK, eliminated);
  }

private:
  // Both flags must be present and 1; an unknown department or a null flag does not count as
  // combined.
  bool Combined(int32_t block) const {
    auto found = FDepartments.find(block);
    if (found == FDepartments.end()) return false;
    return found->second.F1 == 1 && found->second.F11 == 1;
  }

  // A block goes when its department is known and marked as not combined;
  // a department without a mark (or without a row) compares as unknown and
  // keeps its block, as the join of the blocks with "BUMON" does.
  bool Dropped(int32_t block) const {
    // Block 0, the elimination block and its total stay whatever "BUMON" says about them.
    if (block <= 0 || block == ELIMINATION_BLOCK || block == ELIMINATED_TOTAL_BLOCK) return false;
    auto found = FDepartments.find(block);
    if (found == FDepartments.end() || !found->second.F11) return false;
    return *found->second.F11 != 1;
  }

  void DropUncombined() {
    FTable.First();
    while (!FTable.Eof()) {
      // Delete moves on to the following row by itself; a Next after it would skip that row
      // unchecked.
      if (Dropped(FTable.FieldByName("B_ID")->AsInteger())) {
        FTable.Delete();
      } else {
        FTable.Next();
      }
    }
  }

  // One walk fills both maps. Combined departments with 100 and 200 and an elimination row of -50
  // under the same key give 300 in `total` and 250 in `eliminated`.
  void Sum(std::map<std::string, TSums>& total, std::map<std::string, TSums>& eliminated) {
    std::vector<fw::TField*> fields;
    for (const char* name : FShape.Sums) fields.push_back(FTable.FieldByName(name));
    for (FTable.First(); !FTable.Eof(); FTable.Next()) {
      const int32_t block = FTable.FieldByName("B_ID")->AsInteger();
      const bool combined = Combined(block);
      if (!combined && block != ELIMINATION_BLOCK) continue;
      const TRowKey key = KeyOf(FTable, FShape.Key);
      auto entry = [&](std::map<std::string, TSums>& sums) -> TSums& {
        TSums& s = sums[key.Text];
        // Empty Values marks an entry the map has just created; it gets its key and one empty
        // amount per field, as Add indexes them by field.
        if (s.Values.empty()) {
          s.Key = key.Values;
          s.Values.resize(fields.size());
        }
        return s;
      };
      if (combined) Add(entry(total), fields);
      Add(entry(eliminated), fields);
    }
  }

  // Each sum goes into the row of its own key in the target block; a key
  // the block lacks is left out rather than written into a neighbour.
  void Write(int32_t target, const std::map<std::string, TSums>& sums) {
    std::vector<fw::TField*> fields;
    for (const char* name : FShape.Sums) fields.push_back(FTable.FieldByName(name));
    for (const auto& [text, s] : sums) {
      std::vector<fw::Variant> key{fw::Variant(int16_t(target))};
      key.insert(key.end(), s.Key.begin(), s.Key.end());
      // `FindKey` needs the values in primary key order: the block first, then the shape's own key
      // fields.
      if (!FTable.FindKey(key)) continue;
      FTable.Edit();
      for (size_t i = 0; i < fields.size(); ++i) {
        if (s.Values[i]) {
          fields[i]->SetAsCurrency(*s.Values[i]);
        } else {
          fields[i]->Clear();
        }
      }
      // Cleared beforehand because SetRatio leaves the ratio as it is when the divisor is 0; an
      // old percentage would otherwise remain beside the new sums.
      if (FShape.ActualRatio) {
        FTable.FieldByName("比")->Clear();
        FTable.FieldByName("実績比")->Clear();
      }
      FTable.Post();
    }
    // Runs after all sums are posted, since the ratios are computed from the stored amounts. It
    // covers the whole block, also rows that received no sum.
    if (FShape.Accounts) RatiosAndBlanks(target);
  }

  // The equal bounds give just the block number, which selects all of its rows.
  void RatiosAndBlanks(int32_t target) {
    const fw::Variant block{int16_t(target)};
    FTable.SetRange({block}, {block});
    for (FTable.First(); !FTable.Eof(); FTable.Next()) {
      const std::optional<int32_t> flgA = IntOf(*FTable.FieldByName("FlgA"));
      const std::optional<int32_t> flgB = IntOf(*FTable.FieldByName("FlgB"));
      FTable.Edit();
      if (flgB == 2 && flgA != 5) {
        SetRatio("比", "予算");
        if (FShape.ActualRatio) SetRatio("実績比", "前年実績");
      }
      // Has to follow the ratios: a row without a level passes the test above, gets a "比" and
      // loses it again here.
      if (!flgA || *flgA == 9) {
        for (const char* name : BlankColumns()) FTable.FieldByName(name)->Clear();
      }
      FTable.Post();
    }
    // Run writes block 1000 after block 0 through the same table, so the range must not remain.
    FTable.CancelRange();
  }

  // Ratios above 1000 % say nothing useful and are left empty.
  void SetRatio(const char* ratioName, const char* divisorName) {
    const rtl::TCurrency divisor = FTable.FieldByName(divisorName)->AsCurrency();
    fw::TField& ratio = *FTable.FieldByName(ratioName);
    // The percentage is "残高合計" over the divisor. A balance of 1100 on a budget of 100 gives 1100
    // and is cleared below, while exactly 1000 stays; there is no lower limit for negative ratios.
    if (divisor != rtl::TCurrency()) {
      ratio.SetAsFloat(Ratio(FTable.FieldByName("残高合計")->AsCurrency(), divisor));
    }
    if (!ratio.IsNull() && ratio.AsFloat() > 1000.0) ratio.Clear();
  }

  korval::TKORVALTable& FTable;
  const TTableShape& FShape;
  const std::map<int32_t, TDepartmentFlags>& FDepartments;
};

// Both maps share the key text. Keys serves the comparison of two blocks and the search for a row;
// Values holds the amounts in the order of copy.Columns.
struct TBlockRows {
  std::map<std::string, std::vector<fw::Variant>> Keys;  // key text to key values
  std::map<std::string, std::vector<fw::Variant>> Values;
};

TBlockRows ReadBlock(korval::TKORVALTable& table, int32_t block,
                     const std::vector<const char*>& keyFields, const TConsolidatedCopy& copy) {
  TBlockRows rows;
  const fw::Variant id{int16_t(block)};
  table.SetRange({id}, {id});
  for (table.First(); !table.Eof(); table.Next()) {
    // Statement 0 takes the rows of every statement; any other number limits both the comparison
    // and the copy to that one.
    if (copy.Statement != 0 && table.FieldByName("FlgB")->AsInteger() != copy.Statement) continue;
    const TRowKey key = KeyOf(table, keyFields);
    std::vector<fw::Variant> values;
    for (const std::string& name : copy.Columns) values.push_back(table.FieldByName(name)->Value());
    rows.Keys[key.Text] = key.Values;
    rows.Values[key.Text] = std::move(values);
  }
  table.CancelRange();
  return rows;
}

}  // namespace

// "BUMON" is copied along with the account tables because Goukei reads the department flags from
// the work database.
void TCalc5Consolidation::WKDataCopy() {
  // One statement per table on the work database reading the data folder's
  // table: the work table's fields are the leading fields of the data
  // folder's, in the same order.
  for (const char* name : {"Mkamoku", "Mkamoku2", "BUMON", "Mhojokamoku"}) {
    std::unique_ptr<korval::TKORVALTable> target = FDM.NewTable(FDM.Work(), name);
    target->Open();
    std::string columns;
    for (int i = 0; i < target->FieldCount(); ++i) {
      if (i > 0) columns += ", ";
      columns += QuoteName(target->Fields(i)->FieldName());
    }
    // The open table was needed only for its field names; it is closed before the statements
    // replace its rows.
    target->Close();
    // Emptying the table first removes the totals of an earlier run and brings back rows that
    // DropUncombined had deleted from the copy.
    FDM.Work().Execute(std::string("DELETE FROM \"") + name + "\"");
    FDM.Work().Execute(std::string("INSERT INTO \"") + name + "\" (" + columns + ") SELECT " +
                       columns + " FROM " + QuoteName(FDM.State().DataPathName + name));
  }
}

void TCalc5Consolidation::Goukei() {
  std::map<int32_t, TDepartmentFlags> departments;
  {
    std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Work(), "BUMON");
    bumon->Open();
    for (bumon->First(); !bumon->Eof(); bumon->Next()) {
      departments[bumon->FieldByName("code")->AsInteger()] = {IntOf(*bumon->FieldByName("F1")),
                                                              IntOf(*bumon->FieldByName("F11"))};
    }
  }
  for (const TTableShape& shape : Shapes()) {
    std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Work(), shape.Name);
    table->Open();
    TBlockConsolidation(*table, shape, departments).Run();
  }
}

bool CopyConsolidated(TDM& dm, fw::TMessageSink& sink, int32_t department,
                      const TConsolidatedCopy& copy) {
  // Any table other than "Mhojokamoku" is taken to have "code" as its key after the block number,
  // so "Mkamoku2" with its "SNo" does not fit here.
  const std::vector<const char*> keyFields = copy.Table == "Mhojokamoku"
                                                 ? std::vector<const char*>{"kamoku_CD", "hojo_CD"}
                                                 : std::vector<const char*>{"code"};
  std::unique_ptr<korval::TKORVALTable> work = dm.NewTable(dm.Work(), copy.Table);
  std::unique_ptr<korval::TKORVALTable> data = dm.NewTable(dm.Data(), copy.Table);
  work->Open();
  data->Open();
  const TBlockRows consolidated = ReadBlock(*work, TOTAL_BLOCK, keyFields, copy);
  const TBlockRows own = ReadBlock(*data, department, keyFields, copy);
  // Equal counts plus every consolidated key found in the department's block mean that the two key
  // sets are identical.
  bool same = consolidated.Keys.size() == own.Keys.size();
  for (auto it = consolidated.Keys.begin(); same && it != consolidated.Keys.end(); ++it) {
    same = own.Keys.count(it->first) == 1;
  }
  // Decided before the first write, so a mismatch leaves the data folder's table as it was.
  if (!same) {
    sink.Show(copy.Mismatch, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  for (const auto& [text, values] : consolidated.Values) {
    // Rows that already agree are not posted. The lookups by `text` cannot fail, because the key
    // sets were found equal above.
    if (values == own.Values.at(text)) continue;
    std::vector<fw::Variant> key{fw::Variant(int16_t(department))};
    const std::vector<fw::Variant>& rest = own.Keys.at(text);
    key.insert(key.end(), rest.begin(), rest.end());
    if (!data->FindKey(key)) continue;
    data->Edit();
    for (size_t i = 0; i < copy.Columns.size(); ++i) {
      data->FieldByName(copy.Columns[i])->SetValue(values[i]);
    }
    data->Post();
  }
  return true;
}

}  // namespace app::totals
