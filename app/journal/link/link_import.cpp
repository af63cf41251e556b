/*
 * Loads another edition's CSV files into work tables, keeps the links from its accounts and
 * departments to this chart, and rebuilds the journal and opening figures through those links.
 * StepTwo fills the X tables and refreshes Link and LinkBumon, LinkAccount and LinkDepartment set
 * the targets, and Import reads both link tables into maps and passes the source rows through
 * them. The tables must exist first, which CreateTables sees to. Import writes to scratch tables
 * and swaps them in near its end; FDropped and FImported carry its outcome to the caller.
 */
#include "app/journal/link/link_import.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "app/journal/journal_query.h"
#include "app/journal/tools/journal_renumber.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"
#include "platform/rtl/date_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// The strings give the columns, as groups of names followed by their type, and then the key. X
// columns describe the other edition's account, N columns the account it is linked to here.
const TSchemaTable LINK{"Link",
                        "Xkamoku_CD V5; Xkamokumei V40; Nkamoku_CD V5; Nkamokumei V40; "
                        "XFlgA XFlgB XFlgC XFlgG XFlgH NFlgA NFlgB NFlgC NFlgG NFlgH I",
                        "Xkamoku_CD"};
const TSchemaTable LINK_BUMON{"LinkBumon", "code I; bumonmei V40; P1 P2 P3 I; S1 S2 V40", "code"};
// The column order of Xdenpyou1 matters: BuildJournal copies its fields to the scratch journal by
// position, so a column moved or put in between would land in the wrong field.
const TSchemaTable X_TABLES[] = {
    {"Xkamoku",
     "code V5; 科目名 V40; FlgA FlgB FlgC FlgD FlgE FlgF FlgG FlgH FlgI FlgJ FlgK FlgL FlgAN I",
     "code"},
    {"XMkamoku",
     "BID I; code V5; 科目名 V40; FlgA FlgB FlgC FlgD FlgE FlgF FlgG FlgH FlgI FlgJ FlgK FlgL "
     "FlgAN I; "
     "期首繰越 前年実績 F",
     "BID code"},
    {"Xbumon", "code I; bumonmei V40; P1 P2 P3 I; S1 S2 V40", "code"},
    {"Xdenpyou1",
     "SNo Sub_No I; hizuke D; Lcode Rcode V5; LHcode RHcode V3; Lkingaku Rkingaku F; "
     "tekiyou1 tekiyou2 V40; LflgS RflgS FlgT FlgU FlgV FlgW I",
     "SNo Sub_No"}};

// The three lists run in parallel: entry 2 pairs NFlgC, XFlgC and FlgC. The copying loops take
// their length from FLAGS, so a flag added to one list must be added to all, at the same place.
const char* const N_FLAGS[] = {"NFlgA", "NFlgB", "NFlgC", "NFlgG", "NFlgH"};
const char* const X_FLAGS[] = {"XFlgA", "XFlgB", "XFlgC", "XFlgG", "XFlgH"};
const char* const FLAGS[] = {"FlgA", "FlgB", "FlgC", "FlgG", "FlgH"};

// Removes plain spaces only: "  52100 " gives "52100", while tabs and full-width spaces stay.
// Blank text must return early, because substr throws when its start is npos.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Codes go through here before they are compared or used as map keys, so padding in one table does
// not make equal codes differ.
std::string Text(const fw::TDataSet& table, const char* name) {
  return Trimmed(FieldText(*table.FieldByName(name)));
}

// Keeps null apart from 0. Callers that treat them alike add value_or(0); ReadLinks keeps the
// difference for XFlgC and NFlgC.
std::optional<int32_t> Integer(const fw::TDataSet& table, const char* name) {
  const fw::TField* field = table.FieldByName(name);
  if (field->IsNull()) return std::nullopt;
  return field->AsInteger();
}

void Copy(const fw::TField& from, fw::TField& to) {
  if (from.IsNull()) {
    to.Clear();
  } else {
    to.Assign(from);
  }
}

// Whole yen of a figure the converter wrote as a floating-point number.
int64_t Yen(const fw::TField& field) {
  // Rounds to the nearest yen, halves away from zero: 1234.5 gives 1235 and -1234.5 gives -1235.
  // Null counts as 0 and so adds nothing to a sum.
  return field.IsNull() ? 0 : int64_t(std::llround(field.AsFloat()));
}

}  // namespace

void TLinkImport::Show(const std::string& text, bool error) {
  FSink.Show(text, link_text::HEADER, error ? fw::TMsgKind::Error : fw::TMsgKind::Information,
             {fw::TMsgButton::Ok});
}

bool TLinkImport::Ask(const std::string& text) {
  // No and Cancel both count as a refusal, so callers only have to stop on false.
  return FSink.Show(text, link_text::HEADER, fw::TMsgKind::Warning,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) ==
         fw::TMsgButton::Yes;
}

void TLinkImport::CreateTables() {
  for (const TSchemaTable* table : {&LINK, &LINK_BUMON}) {
    for (const std::string& statement : CreateStatements(*table)) FDM.Data().Execute(statement);
  }
  for (const TSchemaTable& table : X_TABLES) {
    for (const std::string& statement : CreateStatements(table)) FDM.Work().Execute(statement);
  }
}

void TLinkImport::StepOne() { Show(link_text::CONVERTER_UNAVAILABLE, false); }

// Works in three stages: check that all files are there, load them into the X tables, then bring
// the links into line with them. Only the last stage runs in the transaction opened here.
bool TLinkImport::StepTwo(const std::string& folder) {
  std::string missing;
  for (const TLinkFile& file : LINK_FILES) {
    if (!std::filesystem::is_regular_file(folder + file.FileName)) {
      missing += std::string("\n　") + file.FileName;
    }
  }
  if (!missing.empty()) {
    Show("変換したファイルが見つかりませんので、読み込みを中止します。" + missing);
    return false;
  }
  for (const TLinkFile& file : LINK_FILES) {
    auto table = FDM.NewTable(FDM.Work(), file.Table);
    // The link tables have not been touched yet, so a failed load leaves the links as they were; X
    // tables loaded before it are not put back.
    if (!ImportCsvToTable(folder + file.FileName, *table, 0, FSink)) return false;
  }
  korval::TKORVALDatabase& data = FDM.Data();
  std::vector<std::string> unknown;
  try {
    data.Open();
    // One transaction covers both link tables, so a failure among the accounts also undoes the
    // departments.
    data.StartTransaction({"Link", "LinkBumon"});
    // Departments: rows refreshed from the file, links kept, rows gone
    // from the file deleted.
    {
      auto source = FDM.NewTable(FDM.Work(), "Xbumon");
      auto links = FDM.NewTable(data, "LinkBumon");
      source->Open();
      links->Open();
      std::set<int32_t> codes;
      for (; !source->Eof(); source->Next()) {
        const int32_t code = source->FieldByName("code")->AsInteger();
        codes.insert(code);
        // An existing row gets only its name and P1 replaced; P3 and S1, which hold the link, are
        // left alone.
        if (links->FindKey({fw::Variant(code)})) {
          links->Edit();
        } else {
          links->Append();
          links->FieldByName("code")->SetAsInteger(code);
        }
        Copy(*source->FieldByName("bumonmei"), *links->FieldByName("bumonmei"));
        Copy(*source->FieldByName("P1"), *links->FieldByName("P1"));
        links->Post();
      }
      // Delete leaves the cursor on the following row, so Next runs only when the row stays;
      // calling it in both cases would skip a row.
      for (links->First(); !links->Eof();) {
        if (codes.count(links->FieldByName("code")->AsInteger()) == 0) {
          links->Delete();
        } else {
          links->Next();
        }
      }
    }
    {
      auto source = FDM.NewTable(FDM.Work(), "Xkamoku");
      auto links = FDM.NewTable(data, "Link");
      auto kamoku = FDM.NewTable(data, "kamoku");
      source->Open();
      links->Open();
      kamoku->Open();
      std::set<std::string> codes;
      for (; !source->Eof(); source->Next()) {
        const std::string code = Text(*source, "code");
        codes.insert(code);
        // Same scheme as for the departments: the X columns are refreshed from the file, and this
        // loop does not write the N columns.
        if (links->FindKey({fw::Variant(code)})) {
          links->Edit();
        } else {
          links->Append();
          links->FieldByName("Xkamoku_CD")->SetAsString(code);
        }
        Copy(*source->FieldByName("科目名"), *links->FieldByName("Xkamokumei"));
        for (size_t i = 0; i < std::size(FLAGS); ++i) {
          Copy(*source->FieldByName(FLAGS[i]), *links->FieldByName(X_FLAGS[i]));
        }
        links->Post();
      }
      for (links->First(); !links->Eof();) {
        if (codes.count(Text(*links, "Xkamoku_CD")) == 0) {
          links->Delete();
          continue;
        }
        const std::string linked = Text(*links, "Nkamoku_CD");
        // The chart may have changed since the link was made, so the name is read again. If the
        // account is gone, Nkamoku_CD stays, the name is cleared and a message is put aside.
        if (!linked.empty()) {
          links->Edit();
          if (kamoku->FindKey({fw::Variant(linked)})) {
            Copy(*kamoku->FieldByName("科目名"), *links->FieldByName("Nkamokumei"));
          } else {
            links->FieldByName("Nkamokumei")->Clear();
            unknown.push_back("社福コード" + Text(*links, "Xkamoku_CD") +
                              "に連結しているNPOコード" + linked +
                              "は存在しませんのでご確認ください。");
          }
          links->Post();
        }
        links->Next();
      }
    }
    data.Commit(true);
  } catch (const std::exception& e) {
    // Open or StartTransaction may be what failed, in which case there is nothing to roll back.
    if (data.InTransaction()) data.Rollback();
    Show(std::string("連結表を更新できませんでした。\n") + e.what());
    return false;
  }
  // Shown after the commit, so no dialog holds the transaction open and no message speaks of a
  // refresh that was undone. The step still counts as successful.
  for (const std::string& text : unknown) Show(text, false);
  return true;
}

// Stores the account's name and flags beside its code, so ReadLinks gets both sides of the link
// from one row. An ncode that is unknown or a total, or an unknown xcode, returns false without a
// message; a totalling xcode shows one.
bool TLinkImport::LinkAccount(const std::string& xcode, const std::string& ncode) {
  auto kamoku = FDM.NewTable(FDM.Data(), "kamoku");
  auto links = FDM.NewTable(FDM.Data(), "Link");
  kamoku->Open();
  links->Open();
  if (!kamoku->FindKey({fw::Variant(ncode)}) || Integer(*kamoku, "FlgA").value_or(0) != 0) {
    return false;
  }
  if (!links->FindKey({fw::Variant(xcode)})) return false;
  if (Integer(*links, "XFlgA").value_or(0) != 0) {
    Show(link_text::NO_LINK_NEEDED, false);
    return false;
  }
  links->Edit();
  links->FieldByName("Nkamoku_CD")->SetAsString(ncode);
  Copy(*kamoku->FieldByName("科目名"), *links->FieldByName("Nkamokumei"));
  for (size_t i = 0; i < std::size(FLAGS); ++i) {
    Copy(*kamoku->FieldByName(FLAGS[i]), *links->FieldByName(N_FLAGS[i]));
  }
  links->Post();
  return true;
}

// The target must have F1 = 1 and the source P1 = 1; null fails either test. Code 0 is refused as
// well: BuildJournal reads 0 as a line without a department and looks up no link for it.
bool TLinkImport::LinkDepartment(int32_t code, int32_t bumonCode) {
  auto bumon = FDM.NewTable(FDM.Data(), "BUMON");
  auto links = FDM.NewTable(FDM.Data(), "LinkBumon");
  bumon->Open();
  links->Open();
  if (!bumon->FindKey({fw::Variant(bumonCode)}) || Integer(*bumon, "F1").value_or(0) != 1) {
    return false;
  }
  if (!links->FindKey({fw::Variant(code)})) return false;
  if (code == 0 || Integer(*links, "P1").value_or(0) != 1) {
    Show(link_text::NO_DEPARTMENT_LINK_NEEDED, false);
    return false;
  }
  links->Edit();
  links->FieldByName("P3")->SetAsInteger(bumonCode);
  Copy(*bumon->FieldByName("Bumonmei"), *links->FieldByName("S1"));
  links->Post();
  return true;
}

void TLinkImport::LinkNDel(const std::string& xcode) {
  auto links = FDM.NewTable(FDM.Data(), "Link");
  links->Open();
  // Acts only on a row whose code is already empty, so a link still in force cannot be cleared by
  // this call.
  if (!links->FindKey({fw::Variant(xcode)}) || !Text(*links, "Nkamoku_CD").empty()) return;
  links->Edit();
  links->FieldByName("Nkamoku_CD")->Clear();
  links->FieldByName("Nkamokumei")->Clear();
  for (const char* name : N_FLAGS) links->FieldByName(name)->Clear();
  links->Post();
}

// Clears the N columns of every account in one statement; the department links in LinkBumon stay.
bool TLinkImport::RemoveLinks() {
  if (!Ask(link_text::ASK_REMOVE)) return false;
  NewQuery(FDM, FDM.Data(),
           "UPDATE Link SET Nkamoku_CD = NULL, Nkamokumei = NULL, NFlgA = NULL, NFlgB = NULL, "
           "NFlgC = NULL, NFlgG = NULL, NFlgH = NULL")
      ->ExecSQL();
  return true;
}

std::vector<TLinkRow> TLinkImport::LinkRows() const {
  std::vector<TLinkRow> rows;
  auto links = FDM.NewTable(FDM.Data(), "Link");
  links->Open();
  for (; !links->Eof(); links->Next()) {
    rows.push_back({Text(*links, "Xkamoku_CD"), Text(*links, "Xkamokumei"),
                    Text(*links, "Nkamoku_CD"), Text(*links, "Nkamokumei"),
                    Integer(*links, "XFlgA").value_or(0) != 0,
                    Integer(*links, "XFlgA").value_or(0)});
  }
  return rows;
}

std::vector<TChartRow> TLinkImport::ChartRows() const {
  std::vector<TChartRow> rows;
  auto kamoku = FDM.NewTable(FDM.Data(), "kamoku");
  kamoku->Open();
  for (; !kamoku->Eof(); kamoku->Next()) {
    rows.push_back({Text(*kamoku, "code"), Text(*kamoku, "科目名"),
                    Integer(*kamoku, "FlgA").value_or(0) != 0});
  }
  return rows;
}

std::vector<TChartRow> TLinkImport::DepartmentRows() const {
  std::vector<TChartRow> rows;
  auto bumon = FDM.NewTable(FDM.Data(), "BUMON");
  bumon->Open();
  for (; !bumon->Eof(); bumon->Next()) {
    // The mark is set when F1 is not 1, which covers the departments LinkDepartment refuses as a
    // target.
    rows.push_back(
        {Text(*bumon, "code"), Text(*bumon, "Bumonmei"), Integer(*bumon, "F1").value_or(0) != 1});
  }
  return rows;
}

std::vector<TDepartmentLinkRow> TLinkImport::DepartmentLinkRows() const {
  std::vector<TDepartmentLinkRow> rows;
  auto links = FDM.NewTable(FDM.Data(), "LinkBumon");
  links->Open();
  for (; !links->Eof(); links->Next()) {
    rows.push_back({links->FieldByName("code")->AsInteger(), Text(*links, "bumonmei"),
                    Integer(*links, "P1").value_or(0), Text(*links, "P3"), Text(*links, "S1")});
  }
  return rows;
}

// Accounts without a link are included with an empty NCode, so a reader has to test for a missing
// entry and for an empty NCode.
std::map<std::string, TLinkImport::TAccountLink> TLinkImport::ReadLinks() const {
  std::map<std::string, TAccountLink> links;
  auto table = FDM.NewTable(FDM.Data(), "Link");
  table->Open();
  for (; !table->Eof(); table->Next()) {
    links[Text(*table, "Xkamoku_CD")] = {Text(*table, "Nkamoku_CD"),
                                         Integer(*table, "XFlgA").value_or(0),
                                         Integer(*table, "XFlgC"), Integer(*table, "NFlgC")};
  }
  return links;
}

std::map<int32_t, int32_t> TLinkImport::ReadDepartmentLinks() const {
  std::map<int32_t, int32_t> departments;
  auto table = FDM.NewTable(FDM.Data(), "LinkBumon");
  table->Open();
  for (; !table->Eof(); table->Next()) {
    // Null and 0 in P3 mean no link. Such departments are left out, so a key found in this map has
    // a target.
    const int32_t target = Integer(*table, "P3").value_or(0);
    if (target > 0) departments[table->FieldByName("code")->AsInteger()] = target;
  }
  return departments;
}

// Goes through Xdenpyou1 once; each line is either listed in FDropped with a reason or written to
// the scratch journal under its new codes and number. Failures are thrown to Import.
void TLinkImport::BuildJournal(const std::map<std::string, TAccountLink>& links,
                               const std::map<int32_t, int32_t>& departments) {
  Step(TLinkStep::BuildJournal);
  korval::TKORVALDatabase& data = FDM.Data();
  auto scratch = CreateScratchJournal(FDM);
  auto source = FDM.NewTable(FDM.Work(), "Xdenpyou1");
  source->Open();
  const int fields = std::min(source->FieldCount(), scratch->FieldCount());
  // An account missing from the links and one without a target both give an empty text.
  auto linked = [&](const std::string& code) {
    auto found = links.find(code);
    return found == links.end() ? std::string() : found->second.NCode;
  };
  TSlipRenumberer numbers(false);
  data.StartTransaction({SCRATCH_JOURNAL});
  for (; !source->Eof(); source->Next()) {
    const int32_t department = Integer(*source, "FlgT").value_or(0);
    const std::string xl = Text(*source, "Lcode"), xr = Text(*source, "Rcode");
    const std::string l = linked(xl), r = linked(xr);
    const double lk = source->FieldByName("Lkingaku")->AsFloat();
    const double rk = source->FieldByName("Rkingaku")->AsFloat();
    std::string reason;
    int32_t target = 0;
    // Department 0 or null needs no link and is written as 0.
    if (department != 0) {
      auto found = departments.find(department);
      if (found == departments.end()) {
        reason = "部門 " + std::to_string(department) + " が連結されていません";
      } else {
        target = found->second;
      }
    }
    // Equal amounts need a linked account on both sides: 5000 and 5000 with one side empty is
    // dropped. Unequal amounts, such as 5000 and 0, pass, and code() below clears the empty side.
    // A department reason found earlier is kept.
    if (reason.empty() && lk == rk && (l.empty() || r.empty())) {
      reason = "科目 " + (l.empty() ? xl : xr) + " が連結されていません";
    }
    const int32_t sno = source->FieldByName("SNo")->AsInteger();
    const rtl::TDateTime date = source->FieldByName("hizuke")->AsDateTime();
    if (!reason.empty()) {
      FDropped.push_back({sno, source->FieldByName("Sub_No")->AsInteger(),
                          rtl::FormatDateTime("yyyy/mm/dd", date), xl, xr,
                          FieldText(*source->FieldByName("Lkingaku")),
                          FieldText(*source->FieldByName("Rkingaku")), reason});
      continue;
    }
    // Asked only for lines that are carried over, so a dropped line does not reach the numbering.
    const auto [number, line] = numbers.Next(0, sno, date);
    scratch->Append();
    // Must come before the assignments below, which replace the other edition's number, department
    // and account codes; copied later, the old values would overwrite the new ones.
    for (int i = 0; i < fields; ++i) Copy(*source->Fields(i), *scratch->Fields(i));
    scratch->FieldByName("SNo")->SetAsInteger(number);
    scratch->FieldByName("Sub_No")->SetAsInteger(line);
    scratch->FieldByName("FlgT")->SetAsInteger(target);
    auto code = [&](const char* name, const std::string& value) {
      if (value.empty()) {
        scratch->FieldByName(name)->Clear();
      } else {
        scratch->FieldByName(name)->SetAsString(value);
      }
    };
    code("Lcode", l);
    code("Rcode", r);
    scratch->Post();
    ++FImported;
  }
  data.Commit(true);
  // Thrown after the commit, so there is nothing left to roll back; "denpyou1" is unchanged
  // because only the scratch table was written.
  if (scratch->RecordCount() != FImported) {
    throw std::runtime_error("新しい仕訳データの行数が一致しません。");
  }
}

// Adds up the source figures in memory, then writes the sums into the rows of a copy of "Mkamoku".
void TLinkImport::BuildFigures(const std::map<std::string, TAccountLink>& links,
                               const std::map<int32_t, int32_t>& departments) {
  Step(TLinkStep::BuildFigures);
  // (department, account) → opening balance and prior-year actual, in yen.
  std::map<std::pair<int32_t, std::string>, std::pair<int64_t, int64_t>> sums;
  {
    auto source = FDM.NewTable(FDM.Work(), "XMkamoku");
    source->Open();
    for (; !source->Eof(); source->Next()) {
      // A null BID counts as 0, and 0 needs a department link here like any other number. Rows
      // without a linked department or account are passed over and not listed in FDropped.
      auto department = departments.find(Integer(*source, "BID").value_or(0));
      if (department == departments.end()) continue;
      auto link = links.find(Text(*source, "code"));
      if (link == links.end() || link->second.NCode.empty()) continue;
      // The sign turns when FlgC differs between the two accounts: with XFlgC 1 and NFlgC 0, 1000
      // is added as -1000. Two nulls count as equal, null and 0 do not.
      const int64_t sign = link->second.XFlgC == link->second.NFlgC ? 1 : -1;
      // Several source accounts or departments can share one target, so amounts are added: 300 and
      // 200 with matching flags make 500. A new entry starts at 0.
      auto& sum = sums[{department->second, link->second.NCode}];
      sum.first += sign * Yen(*source->FieldByName("期首繰越"));
      sum.second += sign * Yen(*source->FieldByName("前年実績"));
    }
  }
  korval::TKORVALDatabase& data = FDM.Data();
  auto scratch = FDM.NewTable(data, SCRATCH_FIGURES);
  // A copy left from an earlier run is removed, so the work starts from the current "Mkamoku".
  if (scratch->Exists()) scratch->DeleteTable();
  FDM.NewTable(data, "Mkamoku")->Maintenance().CopyTable("", SCRATCH_FIGURES, true);
  scratch->Open();
  // The figures from 当初予算 through SNo are the books'; the attributes
  // before them and the flags added after SNo stay.
  const int first = scratch->FieldByName("当初予算")->Index();
  const int last = scratch->FieldByName("SNo")->Index();
  data.StartTransaction({SCRATCH_FIGURES});
  for (; !scratch->Eof(); scratch->Next()) {
    scratch->Edit();
    for (int i = first; i <= last; ++i) scratch->Fields(i)->Clear();
    // Read after the clearing, so B_ID and code must lie outside the cleared range. A row without
    // a sum keeps its figures empty, and a sum without a row adds none.
    auto sum = sums.find({Integer(*scratch, "B_ID").value_or(0), Text(*scratch, "code")});
    if (sum != sums.end()) {
      scratch->FieldByName("期首繰越")->SetAsCurrency(rtl::TCurrency::FromInt(sum->second.first));
      scratch->FieldByName("前年実績")->SetAsCurrency(rtl::TCurrency::FromInt(sum->second.second));
    }
    scratch->Post();
  }
  data.Commit(true);
}

// The order is: ask, read and check the links, build both scratch tables, confirm the dropped
// lines, swap, update the header. Every exit before the swap returns false with the books
// unchanged.
bool TLinkImport::Import(
    const std::function<bool(const std::vector<TDroppedLine>&)>& confirmDropped) {
  FImported = 0;
  // Emptied before the question, so a cancelled run does not leave the list of the run before.
  FDropped.clear();
  if (!Ask(link_text::ASK_IMPORT)) return false;
  std::map<std::string, TAccountLink> links;
  std::map<int32_t, int32_t> departments;
  try {
    links = ReadLinks();
    departments = ReadDepartmentLinks();
  } catch (const std::exception& e) {
    Show(std::string("連結表を読めませんでした。\n") + e.what());
    return false;
  }
  for (const auto& [code, link] : links) {
    // LinkAccount refuses totals, but StepTwo refreshes XFlgA and keeps the link, so an account
    // linked earlier may have become a total. The first one found stops the import before anything
    // is built.
    if (link.XFlgA != 0 && !link.NCode.empty()) {
      Show(code + link_text::TOTAL_LINKED);
      return false;
    }
  }
  korval::TKORVALDatabase& data = FDM.Data();
  try {
    data.Open();
    BuildJournal(links, departments);
    BuildFigures(links, departments);
  } catch (const std::exception& e) {
    // Each builder commits its own transaction, so one may be open or not when the failure arrives
    // here; the journal may already be committed when the figures fail.
    if (data.InTransaction()) data.Rollback();
    DropScratch(FDM, {SCRATCH_FIGURES});
    FImported = 0;
    Show(std::string("取込みができませんでした。元のデータのままです。\n") + e.what());
    return false;
  }
  // Without a callback the import goes on as if confirmed.
  if (!FDropped.empty() && confirmDropped && !confirmDropped(FDropped)) {
    DropScratch(FDM, {SCRATCH_FIGURES});
    return false;
  }
  if (!SwapInScratch(FDM, FSink, {{SCRATCH_JOURNAL, "denpyou1"}, {SCRATCH_FIGURES, "Mkamoku"}},
                     OnSwapStep)) {
    DropScratch(FDM, {SCRATCH_FIGURES});
    return false;
  }
  // The new journal is numbered whole.
  try {
    // The tables are already exchanged, so a failure here is shown but the import still returns
    // true.
    NewQuery(FDM, data, "UPDATE Head SET PM1 = 0")->ExecSQL();
  } catch (const std::exception& e) {
    Show(std::string("ヘッダーの番号の付け方を書き込めませんでした。\n") + e.what());
  }
  FDM.State().BumonMode = 0;
  Show(std::to_string(FImported) + " 行の仕訳を取り込みました。", false);
  return true;
}

}  // namespace app::journal
