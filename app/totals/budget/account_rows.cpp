/*
 * Reads the account rows of one department and statement into memory, writes the changed ones
 * back, and parses typed yen amounts. Each row keeps a copy of its amounts as read, and the writer
 * compares against it to leave unchanged records alone. Null amounts are carried through as empty
 * values, distinct from 0. Reading and writing must use the same column list in the same order.
 */
#include "app/totals/budget/account_rows.h"

#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"

namespace app::totals {

namespace {

// A table without the field and a field that is null both give an empty result, so callers need no
// separate check for older or narrower tables.
std::optional<int32_t> FlagOf(korval::TKORVALTable& table, const char* name) {
  const fw::TField* field = table.FindField(name);
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsInteger();
}

TAmount AmountOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsCurrency();
}

void SetAmount(fw::TField& field, const TAmount& amount) {
  if (amount) {
    field.SetAsCurrency(*amount);
  } else {
    field.Clear();
  }
}

}  // namespace

std::vector<TAccountRow> ReadAccountRows(korval::TKORVALTable& table, int32_t department,
                                         int32_t statement,
                                         const std::vector<std::string>& columns) {
  const fw::Variant block{int16_t(department)};
  // The range holds the cursor to one department's records; it is lifted after the loop so that
  // later users of the table see all of it.
  table.SetRange({block}, {block});
  std::vector<fw::TField*> fields;
  for (const std::string& name : columns) fields.push_back(table.FieldByName(name));
  std::vector<TAccountRow> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    TAccountRow row;
    row.FlgB = FlagOf(table, "FlgB");
    // A record whose "FlgB" is missing or null belongs to no statement and is left out.
    if (!row.FlgB || *row.FlgB != statement) continue;
    row.Code = table.FieldByName("code")->AsString();
    row.Name = table.FieldByName("科目名")->AsString();
    row.FlgA = FlagOf(table, "FlgA");
    row.FlgC = FlagOf(table, "FlgC");
    row.FlgD = FlagOf(table, "FlgD");
    row.FlgE = FlagOf(table, "FlgE");
    row.FlgG = FlagOf(table, "FlgG");
    for (const fw::TField* field : fields) row.Amounts.push_back(AmountOf(*field));
    row.Stored = row.Amounts;
    rows.push_back(std::move(row));
  }
  table.CancelRange();
  return rows;
}

void WriteAccountRows(korval::TKORVALTable& table, int32_t department,
                      const std::vector<std::string>& columns,
                      const std::vector<TAccountRow>& rows) {
  std::vector<fw::TField*> fields;
  for (const std::string& name : columns) fields.push_back(table.FieldByName(name));
  for (const TAccountRow& row : rows) {
    if (row.Amounts == row.Stored) continue;
    if (!table.FindKey({fw::Variant(int16_t(department)), fw::Variant(row.Code)})) {
      // Rows posted before the missing one stay written.
      throw rtl::Exception("科目 " + row.Code + " が見つかりません。");
    }
    table.Edit();
    // Amounts are matched to fields by position, so a row needs at least as many amounts as there
    // are columns.
    for (size_t i = 0; i < fields.size(); ++i) SetAmount(*fields[i], row.Amounts[i]);
    table.Post();
  }
}

}  // namespace app::totals

namespace app::totals {

// Accepts ASCII and full-width digits, spaces, commas after the first digit and one leading minus.
// Text without digits clears the amount, but a lone minus is refused. On false the caller's amount
// is unchanged.
bool ParseAmountText(const std::string& text, TAmount& amount) {
  std::string digits;
  bool negative = false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      digits += char(c);
      ++i;
    } else if (c == 0xEF && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0xBC &&
               static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
               static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      digits += char('0' + (static_cast<unsigned char>(text[i + 2]) - 0x90));  // "０"-"９"
      i += 3;
    } else if (c == '-' && digits.empty() && !negative) {
      negative = true;
      ++i;
    } else if ((c == ',' && !digits.empty()) || c == ' ') {
      ++i;
    } else {
      return false;
    }
  }
  if (digits.empty()) {
    if (negative) return false;
    amount.reset();
    return true;
  }
  // Beyond 15 digits a yen amount leaves the currency's range.
  if (digits.size() > 15) return false;
  const int64_t yen = std::stoll(digits);
  rtl::TCurrency value;
  if (!rtl::TCurrency::TryFromInt(negative ? -yen : yen, value)) return false;
  amount = value;
  return true;
}

}  // namespace app::totals
