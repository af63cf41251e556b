/*
 * Rebuilds the work table "WK05" with one row for each account of "kamoku" whose "FlgB" is 2 and
 * whose code is a number. FormShow first reads the amounts of "kamoku2" into a map keyed by "FlgC"
 * and code, then walks "kamoku" once and looks its accounts up there. Rows with "FlgA" 0 receive
 * amounts and differences; the others carry just their number, name and flags. FTable stays open
 * for Rows() until FormClose.
 */
#include "app/reports/pl_cf_check.h"

#include <map>
#include <optional>
#include <utility>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

// FormShow fills these columns by name, so a column renamed here must be renamed there too.
constexpr const char* CREATE_WK05 =
    "Create Table \"WK05\"\n"
    " (kamoku_ID Integer,\n"
    "  kamokumei Char(40),\n"
    "  FlgA Integer,\n"
    "  FlgB Integer,\n"
    "  FlgC Integer,\n"
    "  FlgH Integer,\n"
    "  kin1 Money,\n"
    "  kin2 Money,\n"
    "  kin3 Money,\n"
    "  kin4 Money,\n"
    "  kin5 Money,\n"
    "  kin6 Money,\n"
    "  Primary key(kamoku_ID)\n"
    "  )";

// Keeps an empty amount apart from 0, so that an empty source field leaves an empty cell in the
// list.
std::optional<rtl::TCurrency> Money(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsCurrency();
}

void CopyInteger(const fw::TField& from, fw::TField& to) {
  if (!from.IsNull()) to.SetAsInteger(from.AsInteger());
}

}  // namespace

Tshisanhyou_CHK::Tshisanhyou_CHK(TDM& dm) : FDM(dm), FTable(dm.NewTable(dm.Work(), "WK05")) {}

// Defined here because the header only declares TKORVALTable, and unique_ptr needs the complete
// type to delete it.
Tshisanhyou_CHK::~Tshisanhyou_CHK() = default;

void Tshisanhyou_CHK::FormShow() {
  // An earlier showing may have left the table open, and it is about to be dropped.
  FTable->Close();
  korval::TKORVALDatabase& work = FDM.Work();
  work.Execute("DROP TABLE IF EXISTS \"WK05\"");
  work.Execute(CREATE_WK05);

  // The fund-flow rows by side and code; the first of a pair found counts.
  std::map<std::pair<int32_t, std::string>,
           std::pair<std::optional<rtl::TCurrency>, std::optional<rtl::TCurrency>>>
      fundFlow;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku2 = FDM.NewTable(work, "kamoku2");
    kamoku2->SetIndexFieldNames("FlgC;code");
    kamoku2->Open();
    for (kamoku2->First(); !kamoku2->Eof(); kamoku2->Next()) {
      const auto key = std::pair(kamoku2->FieldByName("FlgC")->AsInteger(),
                                 kamoku2->FieldByName("code")->AsString());
      // try_emplace leaves an existing key untouched, which is what lets the first row win;
      // assigning would let the last one win.
      fundFlow.try_emplace(key, Money(*kamoku2->FieldByName("借方")),
                           Money(*kamoku2->FieldByName("貸方")));
    }
  }

  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(work, "kamoku");
  kamoku->Open();
  FTable->Open();
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    const fw::TField* flgB = kamoku->FieldByName("FlgB");
    if (flgB->IsNull() || flgB->AsInteger() != 2) continue;
    const std::string code = kamoku->FieldByName("code")->AsString();
    // The list is keyed by the code as a number; a code that is none has
    // no place in it.
    if (code.empty() || code.size() > 9 ||
        code.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    FTable->Append();
    // At most nine digits get here, so the largest value, 999999999, fits and stoi cannot throw.
    FTable->FieldByName("kamoku_ID")->SetAsInteger(std::stoi(code));
    FTable->FieldByName("kamokumei")->SetAsString(kamoku->FieldByName("科目名")->AsString());
    for (const char* flag : {"FlgA", "FlgB", "FlgC", "FlgH"}) {
      CopyInteger(*kamoku->FieldByName(flag), *FTable->FieldByName(flag));
    }
    const fw::TField* flgA = kamoku->FieldByName("FlgA");
    if (!flgA->IsNull() && flgA->AsInteger() == 0) {
      const std::optional<rtl::TCurrency> debit = Money(*kamoku->FieldByName("借方"));
      const std::optional<rtl::TCurrency> credit = Money(*kamoku->FieldByName("貸方"));
      std::optional<rtl::TCurrency> fundDebit, fundCredit;
      // The lookup uses the code as text, not the number stored in "kamoku_ID", so leading zeros
      // matter.
      const auto found = fundFlow.find({kamoku->FieldByName("FlgC")->AsInteger(), code});
      if (found != fundFlow.end()) std::tie(fundDebit, fundCredit) = found->second;
      // With a debit of 500, a fund debit of 300 and both credits empty, "kin1" is 500, "kin2" 300
      // and "kin3" 200, while "kin4" and "kin5" stay empty and "kin6" is 0.
      const auto set = [this](const char* name, const std::optional<rtl::TCurrency>& value) {
        if (value) FTable->FieldByName(name)->SetAsCurrency(*value);
      };
      set("kin1", debit);
      set("kin4", credit);
      set("kin2", fundDebit);
      set("kin5", fundCredit);
      // An empty amount counts as 0 in the difference.
      set("kin3", debit.value_or(rtl::TCurrency()) - fundDebit.value_or(rtl::TCurrency()));
      set("kin6", credit.value_or(rtl::TCurrency()) - fundCredit.value_or(rtl::TCurrency()));
    }
    FTable->Post();
  }
  for (const char* name : {"kin1", "kin2", "kin3", "kin4", "kin5", "kin6"}) {
    if (auto* number = dynamic_cast<fw::TNumericField*>(FTable->FindField(name))) {
      number->SetDisplayFormat("#,#");
    }
  }
  FTable->First();
}

// The table itself stays in the work database until the next FormShow drops it.
void Tshisanhyou_CHK::FormClose() { FTable->Close(); }

}  // namespace app::reports
