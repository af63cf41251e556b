/*
 * Reads journal lines from one folder and joins the account, sub-account and department names to
 * them. ReadPrintLines first loads the names into maps, then walks the journal through an index
 * range, filters by department and sorts the result. That order puts the row of department 0 ahead
 * of the department rows of the same line, which DropApportionedCopies relies on when it thins the
 * list afterwards.
 */
#include "app/journal/print/print_lines.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "app/controls/lib_text_utils.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace app::journal::print {

namespace {

using TNames = std::map<std::string, std::string>;

// The field pointers are fetched once and read whichever row the table stands on, so they serve
// the whole loop. Should a code occur twice, the later row's name wins.
TNames AccountNames(const TDM& dm, const korval::TKORVALDatabase& folder) {
  TNames names;
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(folder, "kamoku");
  kamoku->Open();
  const fw::TField* code = kamoku->FieldByName("code");
  const fw::TField* name = kamoku->FieldByName("科目名");
  for (; !kamoku->Eof(); kamoku->Next()) {
    names[code->AsString()] = NormalizeSpacesTrim(name->AsString());
  }
  return names;
}

// Key: account code, a tab, sub-account code.
TNames SubAccountNames(const TDM& dm, const korval::TKORVALDatabase& folder) {
  TNames names;
  std::unique_ptr<korval::TKORVALTable> hojo = dm.NewTable(folder, "hojokamoku");
  hojo->Open();
  const fw::TField* account = hojo->FieldByName("kamoku_CD");
  const fw::TField* code = hojo->FieldByName("hojo_CD");
  const fw::TField* name = hojo->FieldByName("補助科目名");
  for (; !hojo->Eof(); hojo->Next()) {
    // The tab keeps pairs apart that would otherwise run together: account "1" with sub-account
    // "11" and account "11" with "1" would both give "111".
    names[account->AsString() + '\t' + code->AsString()] = NormalizeSpacesTrim(name->AsString());
  }
  return names;
}

// Reads from the data folder even when the journal comes from the work folder.
std::map<int32_t, std::string> DepartmentNames(const TDM& dm) {
  std::map<int32_t, std::string> names;
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  const fw::TField* code = bumon->FieldByName("code");
  const fw::TField* name = bumon->FieldByName("Bumonmei");
  for (; !bumon->Eof(); bumon->Next()) names[code->AsInteger()] = StripSpaces(name->AsString());
  return names;
}

// An unknown code gives an empty name instead of failing, so a line whose account isn't in the
// chart is still printed.
std::string Find(const TNames& names, const std::string& key) {
  const auto it = names.find(key);
  return it == names.end() ? std::string() : it->second;
}

TSmall Small(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return static_cast<int16_t>(field.AsInteger());
}

// The journal's columns, looked up once per read.
struct TColumns {
  // Holds plain pointers to fields of the table, so it must not be used after the table is gone.
  explicit TColumns(const fw::TDataSet& table)
      : SNo(table.FieldByName("SNo")),
        SubNo(table.FieldByName("Sub_No")),
        Hizuke(table.FieldByName("hizuke")),
        Lcode(table.FieldByName("Lcode")),
        Rcode(table.FieldByName("Rcode")),
        LHcode(table.FieldByName("LHcode")),
        RHcode(table.FieldByName("RHcode")),
        Lkingaku(table.FieldByName("Lkingaku")),
        Rkingaku(table.FieldByName("Rkingaku")),
        Tekiyou1(table.FieldByName("tekiyou1")),
        Tekiyou2(table.FieldByName("tekiyou2")),
        LflgS(table.FieldByName("LflgS")),
        RflgS(table.FieldByName("RflgS")),
        FlgT(table.FieldByName("FlgT")),
        FlgU(table.FieldByName("FlgU")),
        FlgV(table.FieldByName("FlgV")),
        FlgW(table.FieldByName("FlgW")) {}
  const fw::TField *SNo, *SubNo, *Hizuke, *Lcode, *Rcode, *LHcode, *RHcode, *Lkingaku, *Rkingaku,
      *Tekiyou1, *Tekiyou2, *LflgS, *RflgS, *FlgT, *FlgU, *FlgV, *FlgW;
};

bool Wanted(const TLineQuery& query, const TSmall& flgT) {
  // A null department counts as 0: NotZero leaves such a line out, and Only takes it when
  // Department is 0.
  const int32_t department = flgT.value_or(0);
  switch (query.Filter) {
    case TLineQuery::TDepartment::Any:
      return true;
    case TLineQuery::TDepartment::NotZero:
      return department != 0;
    case TLineQuery::TDepartment::Only:
      return department == query.Department;
  }
  return true;
}

}  // namespace

std::vector<TPrintLine> ReadPrintLines(const TDM& dm, const TLineQuery& query) {
  const korval::TKORVALDatabase& folder =
      query.Folder == TLineQuery::TFolder::Data ? dm.Data() : dm.Work();
  const TNames accounts = AccountNames(dm, folder);
  const TNames subAccounts = SubAccountNames(dm, folder);
  const std::map<int32_t, std::string> departments = DepartmentNames(dm);

  std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(folder, "denpyou1");
  if (query.ByNumber) {
    journal->SetIndexFieldNames("SNo;Sub_No");
    journal->Open();
    // Only the slip number is bounded, the first of the two index columns, so slips from FirstNo
    // to LastNo come with all their line numbers.
    journal->SetRange({fw::Variant(query.FirstNo)}, {fw::Variant(query.LastNo)});
  } else {
    journal->SetIndexName("hizuke");
    journal->Open();
    journal->SetRange({fw::Variant::FromDate(query.From)}, {fw::Variant::FromDate(query.To)});
  }
  const TColumns c(*journal);
  std::vector<TPrintLine> lines;
  for (journal->First(); !journal->Eof(); journal->Next()) {
    TSmall flgT = Small(*c.FlgT);
    // Tested before a line is added, so rejected rows leave no empty entry behind.
    if (!Wanted(query, flgT)) continue;
    TPrintLine& line = lines.emplace_back();
    line.SNo = c.SNo->AsInteger();
    line.SubNo = c.SubNo->AsInteger();
    line.Hizuke = c.Hizuke->AsDateTime();
    line.Lcode = c.Lcode->AsString();
    line.Rcode = c.Rcode->AsString();
    line.LHcode = c.LHcode->AsString();
    line.RHcode = c.RHcode->AsString();
    line.Lkamoku = Find(accounts, line.Lcode);
    line.Rkamoku = Find(accounts, line.Rcode);
    line.LHkamoku = Find(subAccounts, line.Lcode + '\t' + line.LHcode);
    line.RHkamoku = Find(subAccounts, line.Rcode + '\t' + line.RHcode);
    line.Lkingaku = c.Lkingaku->AsCurrency();
    line.Rkingaku = c.Rkingaku->AsCurrency();
    line.Tekiyou1 = c.Tekiyou1->AsString();
    line.Tekiyou2 = c.Tekiyou2->AsString();
    line.LflgS = Small(*c.LflgS);
    line.RflgS = Small(*c.RflgS);
    line.FlgT = flgT;
    line.FlgU = Small(*c.FlgU);
    line.FlgV = Small(*c.FlgV);
    line.FlgW = Small(*c.FlgW);
    const int32_t department = flgT.value_or(0);
    // Null and 0 both get the fixed text. A code that isn't in "BUMON" leaves the name empty.
    if (department == 0) {
      line.Bumonmei = "自動按分";
    } else if (const auto it = departments.find(department); it != departments.end()) {
      line.Bumonmei = it->second;
    }
  }
  // The index gives date, slip and line; the department copies of a line
  // (the work journal's third key column) follow in department order.
  const auto key = [&](const TPrintLine& l) {
    return std::make_tuple(query.ByNumber ? 0.0 : l.Hizuke, l.SNo, l.SubNo, l.FlgT.value_or(0));
  };
  // Stable, so lines with equal keys keep the order in which the index delivered them.
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const TPrintLine& a, const TPrintLine& b) { return key(a) < key(b); });
  return lines;
}

void DropApportionedCopies(std::vector<TPrintLine>& lines) {
  size_t kept = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Compares with the last line kept, not the last one read, so a whole run of copies falls
    // away. If a run has no row of department 0, its first row stays and stands for the line.
    const bool copy = kept > 0 && lines[i].SNo == lines[kept - 1].SNo &&
                      lines[i].SubNo == lines[kept - 1].SubNo && lines[i].FlgT.value_or(0) != 0;
    if (copy) continue;
    // Skipped while nothing has been dropped yet, which avoids moving a line onto itself.
    if (kept != i) lines[kept] = std::move(lines[i]);
    ++kept;
  }
  // Cuts off the tail, whose entries were either dropped or moved forward.
  lines.resize(kept);
}

}  // namespace app::journal::print
