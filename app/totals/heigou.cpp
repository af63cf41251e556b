/*
 * Works out which departments are combined into the current one and keeps that department's
 * display name. A rebuild reads all of BUMON into memory, derives the S codes, then the group
 * codes from them, then the F11 marks, and writes the rows back in the same order. Activating the
 * form and Button2Click both rebuild, while GridKeyPress changes the F11 of one row directly until
 * the next rebuild replaces it. Closing the form stores the name in BUMON, in the state and in the
 * work folder's Head.
 */
#include "app/totals/heigou.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

// Classes 1 to 4 use F5 to F8 for their group codes.
constexpr int MAX_CLASS = 4;

// F and S are not loaded by ReadRows; they start empty, so whatever a rebuild does not set is
// cleared in the table.
struct TDepartmentRow {
  int32_t Code = 0;
  bool Input = false;                         // "F1" 1
  int32_t Class = 0;                          // "F4", empty read as 0
  bool Include = false;                       // "F12" 1
  std::array<std::optional<int32_t>, 7> F{};  // "F5" … "F11"
  std::array<std::string, 5> S{};             // "S1" … "S5", empty = null
};

std::vector<TDepartmentRow> ReadRows(korval::TKORVALTable& bumon) {
  std::vector<TDepartmentRow> rows;
  for (bumon.First(); !bumon.Eof(); bumon.Next()) {
    TDepartmentRow row;
    row.Code = bumon.FieldByName("code")->AsInteger();
    const fw::TField* f1 = bumon.FieldByName("F1");
    row.Input = !f1->IsNull() && f1->AsInteger() == 1;
    row.Class = bumon.FieldByName("F4")->AsInteger();
    const fw::TField* f12 = bumon.FieldByName("F12");
    row.Include = !f12->IsNull() && f12->AsInteger() == 1;
    rows.push_back(row);
  }
  return rows;
}

void WriteRows(korval::TKORVALTable& bumon, const std::vector<TDepartmentRow>& rows) {
  size_t i = 0;
  // Rows are matched by position, not by code, so the table must keep the same rows in the same
  // order between ReadRows and this loop.
  for (bumon.First(); !bumon.Eof() && i < rows.size(); bumon.Next(), ++i) {
    const TDepartmentRow& row = rows[i];
    bumon.Edit();
    for (size_t f = 0; f < row.F.size(); ++f) {
      fw::TField* field = bumon.FieldByName("F" + std::to_string(5 + f));
      if (row.F[f]) {
        field->SetAsInteger(*row.F[f]);
      } else {
        field->Clear();
      }
    }
    for (size_t s = 0; s < row.S.size(); ++s) {
      fw::TField* field = bumon.FieldByName("S" + std::to_string(1 + s));
      if (row.S[s].empty()) {
        field->Clear();
      } else {
        field->SetAsString(row.S[s]);
      }
    }
    bumon.Post();
  }
}

// "F5" … "F8" of the input departments: walking down from the highest
// code, each summary of class j closes the input departments below it.
void AssignGroupCodes(std::vector<TDepartmentRow>& rows) {
  // Pass j sees only rows with an S entry for class j: summaries of that class and input
  // departments of a higher class. With summary 100 of class 1 and inputs 120, 60 and 50 of class
  // 2, pass 1 gives 60 and 50 the F5 value 100. Input 120 is met before the summary and gets
  // nothing from it.
  for (int j = 1; j <= MAX_CLASS; ++j) {
    std::optional<int32_t> summary;
    int32_t summaryClass = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      TDepartmentRow& row = *it;
      if (row.Code <= 0 || row.S[size_t(j - 1)].empty()) continue;
      if (!row.Input) {
        summary = row.Code;
        summaryClass = row.Class;
      } else if (summary && summaryClass > 0 && summaryClass <= MAX_CLASS) {
        row.F[size_t(summaryClass - 1)] = *summary;
      }
    }
  }
}

void MarkCombinedDepartments(std::vector<TDepartmentRow>& rows, int32_t current) {
  if (current < 0) return;  // no department chosen: nothing is combined
  std::vector<TDepartmentRow*> walk;
  // A positive code collects its subordinates downwards from itself, code 0 upwards through the
  // higher codes.
  if (current > 0) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (it->Code <= current) walk.push_back(&*it);
  } else {
    for (TDepartmentRow& row : rows)
      if (row.Code >= current) walk.push_back(&row);
  }
  // The walk starts at the current department; without its row nothing
  // is combined.
  if (walk.empty() || walk.front()->Code != current) return;
  // F[6] is F11. The current department is marked without regard to its F12.
  walk.front()->F[6] = 1;
  const int32_t level = walk.front()->Class;
  for (size_t i = 1; i < walk.size(); ++i) {
    // The first row of the same or a lower class ends the group. From 100 (class 1) the walk takes
    // 60 and 50 (class 2) and stops at 40 (class 1); a row without F12 is passed over but does not
    // end it.
    if (walk[i]->Class <= level) break;
    if (walk[i]->Include) walk[i]->F[6] = 1;
  }
}

}  // namespace

std::string NormalizeSpacesTrim(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size();) {
    // These three bytes are the full-width space in UTF-8. Other bytes are copied one at a time,
    // which keeps multi-byte characters intact; spaces inside the text remain.
    if (text.compare(i, 3, "\xE3\x80\x80") == 0) {
      result += ' ';
      i += 3;
    } else {
      result += text[i++];
    }
  }
  const size_t first = result.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return result.substr(first, result.find_last_not_of(" \t\r\n") - first + 1);
}

void THeigou::FormActivate() {
  std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
  bumon->Open();
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    bumon->Edit();
    bumon->FieldByName("F11")->Clear();
    bumon->Post();
  }
  const int32_t current = FDM.State().BumonNo;
  // Without a chosen department, or when its row is not found, the name falls back to the label
  // for the total.
  Name = current >= 0 && bumon->FindKey({fw::Variant(current)})
             ? bumon->FieldByName("Bumonmei")->AsString()
             : std::string("合　計");
  // Closed here because RebuildCombination opens BUMON through a table of its own.
  bumon->Close();
  RebuildCombination();
}

void THeigou::Button2Click() {
  RebuildCombination();
  HeigouC = 0;
}

void THeigou::RebuildCombination() {
  std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
  bumon->Open();
  std::vector<TDepartmentRow> rows = ReadRows(*bumon);
  for (TDepartmentRow& row : rows) {
    const int32_t k = row.Class;
    // A summary of class 3 gets S3 "30", and an input department of class 3 gets "1" in S1 and S2.
    // An input department of class 0 or 1 gets no entry and so joins no group.
    if (!row.Input && k > 0 && k <= MAX_CLASS) row.S[size_t(k - 1)] = std::to_string(k * 10);
    if (row.Input) {
      for (int32_t s = 1; s <= k - 1 && s <= 5; ++s) row.S[size_t(s - 1)] = "1";
    }
  }
  AssignGroupCodes(rows);
  MarkCombinedDepartments(rows, FDM.State().BumonNo);
  WriteRows(*bumon, rows);
}

void THeigou::GridKeyPress(int32_t code) {
  std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
  bumon->Open();
  // An unknown code leaves the table unchanged.
  if (!bumon->FindKey({fw::Variant(code)})) return;
  bumon->Edit();
  if (bumon->FieldByName("F12")->IsNull()) {
    bumon->FieldByName("F11")->Clear();
  } else {
    bumon->FieldByName("F11")->SetAsInteger(1);
  }
  bumon->Post();
}

void THeigou::FormClose() {
  TAppState& state = FDM.State();
  {
    std::unique_ptr<korval::TKORVALTable> bumon = FDM.NewTable(FDM.Data(), "BUMON");
    bumon->Open();
    // With no department chosen BUMON is not touched, but the state and Head still receive the
    // name.
    if (state.BumonNo >= 0 && bumon->FindKey({fw::Variant(state.BumonNo)})) {
      bumon->Edit();
      bumon->FieldByName("Bumonmei")->SetAsString(Name);
      bumon->Post();
    }
  }
  state.BumonName = Name;
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->Open();
  head->First();
  // The first row of Head is reused, and one is added only when the table is empty. Only this copy
  // of the name is normalized; BUMON and the state keep it as entered.
  if (head->Eof()) {
    head->Append();
  } else {
    head->Edit();
  }
  head->FieldByName("施設名")->SetAsString(NormalizeSpacesTrim(Name));
  head->Post();
}

}  // namespace app::totals
