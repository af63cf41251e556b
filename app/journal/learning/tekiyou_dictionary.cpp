/*
 * Keeps the descriptions of an account pair as a list numbered from 1, in which a chosen text
 * moves to the top. Activate must run first, because the other operations rely on the pair, the
 * department and the open table range it sets. Search fills a separate query, and the searching
 * flag then decides whether Choose takes its text from that result or from the table. Choosing,
 * inserting and deleting change rows inside a transaction and finish by renumbering the pair,
 * which leaves the table on the pair's first visible row.
 */
#include "app/journal/learning/tekiyou_dictionary.h"

#include <algorithm>
#include <vector>

#include "app/journal/learning/renumber.h"
#include "app/shell/component_tables.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr const char* SLASH = "／";

// A byte that is no valid lead byte counts as one character, so the result is at least 1.
size_t Utf8CharLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The description as the form's 40-byte field holds it.
std::string FieldText(const std::string& text) {
  // The limit counts CP932 bytes, so the text is converted before it is cut: a kanji takes 2 bytes
  // there but 3 in UTF-8, and 40 bytes hold 20 of them.
  const rtl::AnsiString stored = rtl::Utf8ToCp932(text);
  return rtl::Cp932ToUtf8(rtl::LeftStrMbcs(stored, TEKIYOU_BYTES));
}

constexpr const char* SEARCH_PER_BUMON =
    "Select * From tekiyou  Where BMNFlg=:PM1 and code1=:PM2 and code2=:PM3 and [摘要名] like "
    ":PM4 escape '!' Order By RenNo ";
constexpr const char* SEARCH_ALL =
    "Select * From tekiyou  Where code1=:PM2 and code2=:PM3 and [摘要名] like :PM4 escape '!' "
    "Order By RenNo ";

}  // namespace

// Keeps the text up to the first full-width slash plus one character after it: "abc／def" becomes
// "abc／d". The final min covers a multi-byte character that is cut short at the end of the text.
std::string CutAfterSlash(const std::string& text) {
  const size_t slash = text.find(SLASH);
  if (slash == std::string::npos) return text;
  size_t end = slash + std::char_traits<char>::length(SLASH);
  if (end < text.size()) end += Utf8CharLength(static_cast<unsigned char>(text[end]));
  return text.substr(0, std::min(end, text.size()));
}

// Makes the typed text match literally under the queries' escape '!' clause: "50%" becomes "50!%".
// The '!' itself is doubled, or it would swallow the character after it.
std::string LikeEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '!') escaped += '!';
    escaped += c;
  }
  return escaped;
}

TTekiyouDictionary::TTekiyouDictionary(const korval::TKORVALDatabase& work,
                                       const korval::TKORVALDatabase& program,
                                       fw::TMessageSink& sink)
    : FSink(sink),
      FHeadM(NewTableOf(program, "HeadM")),
      FTable(NewTableOf(work, "TEKIYOU")),
      FResults(std::make_unique<korval::TKORVALQuery>()) {
  FHeadM->SetReadOnly(true);
  FTable->SetIndexName("");  // code1, code2, RenNo
  // Renumbering posts through this table too, so its rows also pass the check.
  FTable->BeforePost = [this](fw::TDataSet& dataSet) { CheckRow(dataSet); };
  FResults->SetSessionName(work.SessionName());
  FResults->SetDatabaseName(work.DatabaseName());
}

TTekiyouDictionary::~TTekiyouDictionary() = default;

void TTekiyouDictionary::CheckRow(fw::TDataSet& dataSet) {
  fw::TField* code1 = dataSet.FieldByName("code1");
  fw::TField* code2 = dataSet.FieldByName("code2");
  // One code is enough; only a row with neither is refused, and the abort stops the post.
  if (code1->AsString().empty() && code2->AsString().empty()) {
    FSink.Show(tekiyou_text::NO_ACCOUNTS, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    fw::Abort();
  }
  fw::TField* text = dataSet.FieldByName("摘要名");
  // The slash rule comes first and the byte limit second, so the stored text meets both.
  const std::string kept = FieldText(CutAfterSlash(text->AsString()));
  if (kept != text->AsString()) text->SetAsString(kept);
}

void TTekiyouDictionary::Activate(const std::string& code1, const std::string& code2, int bumonNo) {
  FCode1 = code1;
  FCode2 = code2;
  FBumonNo = bumonNo;
  FHeadM->Open();
  FHeadM->First();
  // Without a header row the dictionary is not split by department.
  FPerBumon = !FHeadM->IsEmpty() && FHeadM->FieldByName("PM15")->AsInteger() == 1;
  FHeadM->Close();
  FSearching = false;
  FResults->Close();
  // The filter text is set in either case but takes effect only when the dictionary is kept per
  // department.
  FTable->SetFilter("BMNFlg=" + std::to_string(FBumonNo));
  FTable->SetFilteredValue(FPerBumon);
  if (!FTable->Active()) FTable->Open();
  SetPairRange();
}

void TTekiyouDictionary::SetPairRange() {
  // Equal bounds on the two leading key columns take in every number of the pair, and First then
  // lands on the lowest.
  FTable->SetRange({fw::Variant(FCode1), fw::Variant(FCode2)},
                   {fw::Variant(FCode1), fw::Variant(FCode2)});
  FTable->First();
}

// `first` is the number of the row to bring to the top, or 0 to keep the present order and just
// close gaps. For rows 1, 2, 3 and first 3, the order becomes 3, 1, 2.
void TTekiyouDictionary::RenumberPair(int first) {
  // The key has no department column, so departments share one number sequence per pair. Rows
  // hidden by the filter must be counted, or new numbers would collide with theirs.
  FTable->SetFilteredValue(false);
  SetPairRange();
  std::vector<int> present;
  if (first != 0) present.push_back(first);
  for (; !FTable->Eof(); FTable->Next()) {
    const int renNo = FTable->FieldByName("RenNo")->AsInteger();
    if (renNo != first || first == 0) present.push_back(renNo);
  }
  RenumberInOrder(*FTable, {fw::Variant(FCode1), fw::Variant(FCode2)}, present, "RenNo");
  FTable->SetFilteredValue(FPerBumon);
  SetPairRange();
}

// Leaves the table on the row that matches the search result, adding it again if it is gone, so
// that Choose can read its number next.
std::string TTekiyouDictionary::WriteBackResult() {
  const int renNo = FResults->FieldByName("RenNo")->AsInteger();
  const std::string text = FResults->FieldByName("摘要名")->AsString();
  FTable->SetFilteredValue(false);
  SetPairRange();
  if (FTable->FindKey({fw::Variant(FCode1), fw::Variant(FCode2), fw::Variant(int32_t(renNo))})) {
    if (FTable->FieldByName("摘要名")->AsString() != text) {
      FTable->Edit();
      FTable->FieldByName("摘要名")->SetAsString(text);
      FTable->Post();
    }
  } else {
    FTable->Append();
    FTable->FieldByName("code1")->SetAsString(FCode1);
    FTable->FieldByName("code2")->SetAsString(FCode2);
    FTable->FieldByName("RenNo")->SetAsInteger(renNo);
    FTable->FieldByName("摘要名")->SetAsString(text);
    FTable->FieldByName("BMNFlg")->SetAsInteger(FBumonNo);
    FTable->Post();
  }
  // Read back from the table because the check before posting may have shortened the text.
  return FTable->FieldByName("摘要名")->AsString();
}

std::string TTekiyouDictionary::Choose() {
  korval::TKORVALDatabase& work = *FTable->Database();
  std::string chosen;
  InTransaction(work, {"TEKIYOU"}, [&] {
    if (FSearching) {
      // Leaves only the lambda: the search still ends below and the caller gets an empty string.
      if (FResults->IsEmpty()) return;
      // The result row itself is the choice: the dictionary row it came
      // from moves to the top, not whatever row the dictionary was on.
      chosen = WriteBackResult();
    } else {
      if (FTable->IsEmpty()) return;
      // A row without its department or code takes them from the current pair before it is posted.
      if (FTable->FieldByName("BMNFlg")->IsNull() || FTable->FieldByName("code1")->IsNull()) {
        if (FTable->State() == fw::TDataSetState::dsBrowse) FTable->Edit();
        if (FTable->FieldByName("BMNFlg")->IsNull())
          FTable->FieldByName("BMNFlg")->SetAsInteger(FBumonNo);
        FTable->FieldByName("code1")->SetAsString(FCode1);
        FTable->FieldByName("code2")->SetAsString(FCode2);
      }
      // A pending edit is posted before the text is read, so the caller receives it as the check
      // cut it.
      if (FTable->State() != fw::TDataSetState::dsBrowse) FTable->Post();
      chosen = FTable->FieldByName("摘要名")->AsString();
    }
    RenumberPair(FTable->FieldByName("RenNo")->AsInteger());
  });
  EndSearch();
  return chosen;
}

void TTekiyouDictionary::Insert() {
  korval::TKORVALDatabase& work = *FTable->Database();
  EndSearch();
  InTransaction(work, {"TEKIYOU"}, [&] {
    FTable->SetFilteredValue(false);
    SetPairRange();
    FTable->Append();
    FTable->FieldByName("BMNFlg")->SetAsInteger(FBumonNo);
    FTable->FieldByName("code1")->SetAsString(FCode1);
    FTable->FieldByName("code2")->SetAsString(FCode2);
    // Renumbering starts at 1, so 0 is free and sorts ahead of the rest: rows 0, 1, 2 then become
    // 1, 2, 3.
    FTable->FieldByName("RenNo")->SetAsInteger(0);
    FTable->Post();
    RenumberPair(0);
  });
  // The new row is now number 1 and stays in edit state, outside the transaction, until a later
  // post.
  FTable->First();
  FTable->Edit();
}

void TTekiyouDictionary::Search(const std::string& text) {
  FResults->Close();
  FResults->SetSQL(FPerBumon ? SEARCH_PER_BUMON : SEARCH_ALL);
  // PM1 occurs only in the per-department query, so it is bound under the same condition that
  // chose the text.
  if (FPerBumon) FResults->ParamByName("PM1")->SetAsInteger(FBumonNo);
  FResults->ParamByName("PM2")->SetAsString(FCode1);
  FResults->ParamByName("PM3")->SetAsString(FCode2);
  FResults->ParamByName("PM4")->SetAsString("%" + LikeEscaped(text) + "%");
  FResults->Open();
  FSearching = true;
}

void TTekiyouDictionary::EndSearch() {
  FResults->Close();
  FSearching = false;
}

void TTekiyouDictionary::DeleteCurrent() {
  if (FTable->IsEmpty()) return;
  korval::TKORVALDatabase& work = *FTable->Database();
  InTransaction(work, {"TEKIYOU"}, [&] {
    FTable->Delete();
    // Closes the gap: after deleting 2 from 1, 2, 3, row 3 becomes 2.
    RenumberPair(0);
  });
}

}  // namespace app
