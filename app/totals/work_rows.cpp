/*
 * Copies a work account table into memory, lets callers change the rows there, and writes the
 * changed ones back. Load resolves the field pointers through TFieldMap, fills Rows, indexes them
 * by key text for Find and keeps a second copy in FLoaded. Save walks the table again in step with
 * Rows, skips each row equal to its FLoaded copy and checks the key of the others before editing.
 * Position alone links a row to its record, so Rows must keep its length and order between the two
 * calls.
 */
#include "app/totals/work_rows.h"

#include <stdexcept>

#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

// Indexed by TMoney, so the order must follow the enum exactly; swapping two names would send
// amounts to the wrong column without an error.
constexpr const char* MONEY_NAMES[MONEY_COUNT] = {
    "当初予算",   "補正額１", "補正額２", "補正額３", "補正額４",   "補正額５",    "前年度予算",
    "予算増減額", "期首繰越", "予算",     "前残高",   "借方",       "貸方",        "残高",
    "残高合計",   "差異",     "前年実績", "差異２",   "次年度予算", "予算増減額２"};

// The fields of one table that a row image maps, looked up once.
struct TFieldMap {
  fw::TField* Code = nullptr;
  fw::TField* HojoCode = nullptr;
  fw::TField* SNo = nullptr;
  fw::TField* Name = nullptr;
  std::array<fw::TField*, 7> Flags{};
  std::array<fw::TField*, MONEY_COUNT> Money{};
  fw::TField* Hi = nullptr;
  fw::TField* JissekiHi = nullptr;

  TFieldMap(korval::TKORVALTable& table, TWorkTableKind kind) {
    const bool sub = kind == TWorkTableKind::SubAccounts;
    Code = table.FindField(sub ? "kamoku_CD" : "code");
    HojoCode = sub ? table.FindField("hojo_CD") : nullptr;
    SNo = kind == TWorkTableKind::FundFlow ? table.FindField("SNo") : nullptr;
    Name = table.FindField(sub ? "補助科目名" : "科目名");
    const char* flags[7] = {"FlgA", "FlgB", "FlgC", "FlgD", "FlgE", "FlgG", "FlgH"};
    for (size_t i = 0; i < 7; ++i) Flags[i] = sub ? nullptr : table.FindField(flags[i]);
    for (size_t i = 0; i < MONEY_COUNT; ++i) Money[i] = table.FindField(MONEY_NAMES[i]);
    Hi = table.FindField("比");
    JissekiHi = table.FindField("実績比");
    // Other columns may stay null and are then skipped on read and write, but without its key a
    // record could not be matched to its row in Save.
    if (Code == nullptr || (sub && HojoCode == nullptr) ||
        (kind == TWorkTableKind::FundFlow && SNo == nullptr)) {
      throw std::runtime_error("work table " + table.TableName() + " lacks its key fields");
    }
  }
};

// The order must match the flag names in TFieldMap, since Load and Save pair the two arrays by
// index. The pointers lead into the row and live only as long as it does.
std::array<std::optional<int32_t>*, 7> FlagsOf(TWorkRow& row) {
  return {&row.FlgA, &row.FlgB, &row.FlgC, &row.FlgD, &row.FlgE, &row.FlgG, &row.FlgH};
}

std::optional<int32_t> ReadInt(const fw::TField* field) {
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsInteger();
}

void WriteInt(fw::TField* field, const std::optional<int32_t>& value) {
  if (field == nullptr) return;
  if (value) {
    field->SetAsInteger(*value);
  } else {
    field->Clear();
  }
}

// The tab keeps the parts apart: codes 1 and 23 give a different text from 12 and 3.
std::string KeyText(const std::string& code, const std::string& hojoCode) {
  return code + '\t' + hojoCode;
}

}  // namespace

const char* MoneyFieldName(TMoney column) noexcept { return MONEY_NAMES[size_t(column)]; }

TWorkRows TWorkRows::Load(korval::TKORVALTable& table, TWorkTableKind kind) {
  if (!table.Active()) table.Open();
  TFieldMap map(table, kind);
  TWorkRows result;
  result.FKind = kind;
  for (table.First(); !table.Eof(); table.Next()) {
    TWorkRow row;
    row.Code = map.Code->AsString();
    if (map.HojoCode != nullptr) row.HojoCode = map.HojoCode->AsString();
    if (map.SNo != nullptr) row.SNo = map.SNo->AsInteger();
    if (map.Name != nullptr) row.Name = map.Name->AsString();
    const auto flags = FlagsOf(row);
    for (size_t i = 0; i < 7; ++i) *flags[i] = ReadInt(map.Flags[i]);
    for (size_t i = 0; i < MONEY_COUNT; ++i) {
      if (map.Money[i] != nullptr && !map.Money[i]->IsNull()) {
        row.Money[i] = map.Money[i]->AsCurrency();
      }
    }
    if (map.Hi != nullptr && !map.Hi->IsNull()) row.Hi = map.Hi->AsFloat();
    if (map.JissekiHi != nullptr && !map.JissekiHi->IsNull()) {
      row.JissekiHi = map.JissekiHi->AsFloat();
    }
    // The first row of a code wins, as a key lookup would find it.
    result.FPositions.emplace(KeyText(row.Code, row.HojoCode), result.Rows.size());
    result.Rows.push_back(std::move(row));
  }
  result.FLoaded = result.Rows;
  return result;
}

void TWorkRows::Save(korval::TKORVALTable& table) const {
  if (!table.Active()) table.Open();
  TFieldMap map(table, FKind);
  size_t i = 0;
  for (table.First(); !table.Eof() && i < Rows.size(); table.Next(), ++i) {
    const TWorkRow& row = Rows[i];
    if (row == FLoaded[i]) continue;
    // Compared before Edit, so a record that no longer matches is not overwritten. Rows posted
    // earlier in the loop are undone only if the caller's transaction rolls back.
    const bool sameKey = map.Code->AsString() == row.Code &&
                         (map.HojoCode == nullptr || map.HojoCode->AsString() == row.HojoCode) &&
                         (map.SNo == nullptr || map.SNo->AsInteger() == row.SNo);
    if (!sameKey) {
      throw std::runtime_error("work table " + table.TableName() + " changed during a run");
    }
    table.Edit();
    if (map.Name != nullptr) map.Name->SetAsString(row.Name);
    // FlagsOf hands out mutable pointers and row is const here, so the flags are read from a copy.
    TWorkRow copy = row;
    const auto flags = FlagsOf(copy);
    for (size_t f = 0; f < 7; ++f) WriteInt(map.Flags[f], *flags[f]);
    for (size_t m = 0; m < MONEY_COUNT; ++m) {
      if (map.Money[m] == nullptr) continue;
      if (row.Money[m]) {
        map.Money[m]->SetAsCurrency(*row.Money[m]);
      } else {
        map.Money[m]->Clear();
      }
    }
    auto writeRatio = [](fw::TField* field, const std::optional<double>& value) {
      if (field == nullptr) return;
      if (value) {
        field->SetAsFloat(*value);
      } else {
        field->Clear();
      }
    };
    writeRatio(map.Hi, row.Hi);
    writeRatio(map.JissekiHi, row.JissekiHi);
    table.Post();
  }
}

// The pointer leads into Rows and becomes invalid once that vector reallocates. For accounts the
// second argument stays empty, matching the empty HojoCode that Load leaves there.
TWorkRow* TWorkRows::Find(const std::string& code, const std::string& hojoCode) {
  const auto it = FPositions.find(KeyText(code, hojoCode));
  return it == FPositions.end() ? nullptr : &Rows[it->second];
}

}  // namespace app::totals
