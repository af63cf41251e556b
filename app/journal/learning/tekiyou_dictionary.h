#pragma once
// The description dictionary "TEKIYOU" of the work folder: descriptions per
// pair of debit and credit account (code1, code2), RenNo 1 the one used
// last, optionally kept per department (BMNFlg; "HeadM".PM15 = 1 shows only
// the current department's rows). The dialog's model: choosing a row moves
// it to RenNo 1 and answers its text; inserting adds an empty row at the
// top for the user to type into; searching lists the pair's rows whose
// text contains what was typed, matched literally ("%", "_" and "'" are
// plain characters); deleting a row closes the gap in the numbers.
//
// Every row posted keeps a description to 40 bytes and only the character
// after the first "／" ("水道代／６月分" keeps "水道代／６"); a row with
// neither account is refused.

#include <memory>
#include <string>

#include "platform/dataset/component.h"

namespace fw {
class TDataSet;
class TMessageSink;
}  // namespace fw
namespace korval {
class TKORVALDatabase;
class TKORVALQuery;
class TKORVALTable;
}  // namespace korval

namespace app {

namespace tekiyou_text {
inline constexpr const char* HINT = "摘要の選択はエンターキーを押してください。";
inline constexpr const char* HELP =
    "○　新しい摘要名の登録は空白欄までカーソルを移動するか、[挿入]を\r\n"
    "　　押して挿入してください。\r\n"
    "○　水道代／６月分と登録すると、[／] までが記憶されます。\r\n"
    "○　摘要名は半角３０文字（全角15文字）以内です。";
inline constexpr const char* NO_ACCOUNTS = "エンターキーを押してください。";
inline constexpr const char* INSERT_BUTTON = "挿　　入";
inline constexpr const char* DELETE_BUTTON = "不要な摘要名の削除";
inline constexpr const char* SEARCH_LABEL = "検索";
}  // namespace tekiyou_text

// The bytes (CP932) a description keeps.
inline constexpr size_t TEKIYOU_BYTES = 40;

// `text` up to the character after its first "／"; unchanged without one.
std::string CutAfterSlash(const std::string& text);
// `text` for a LIKE pattern with "!" as the escape character.
std::string LikeEscaped(const std::string& text);

class TTekiyouDictionary {
public:
  // `work` holds "TEKIYOU", `program` holds "HeadM".
  TTekiyouDictionary(const korval::TKORVALDatabase& work, const korval::TKORVALDatabase& program,
                     fw::TMessageSink& sink);
  ~TTekiyouDictionary();

  korval::TKORVALTable& Table() noexcept { return *FTable; }
  korval::TKORVALQuery& Results() noexcept { return *FResults; }
  bool Searching() const noexcept { return FSearching; }
  bool PerBumon() const noexcept { return FPerBumon; }

  // The dialog is shown for the pair; `bumonNo` is the current department.
  void Activate(const std::string& code1, const std::string& code2, int bumonNo);
  // Enter in the grid: the current row (or search result) moves to RenNo 1
  // of its pair and its text is the answer.
  std::string Choose();
  // "挿　　入": a new empty row at RenNo 1, open for typing.
  void Insert();
  // "検索": the pair's rows whose text contains `text`.
  void Search(const std::string& text);
  // Back from the search results to the dictionary.
  void EndSearch();
  // "不要な摘要名の削除".
  void DeleteCurrent();

private:
  void CheckRow(fw::TDataSet& dataSet);
  void SetPairRange();
  // The pair's rows, department filter off, renumbered with the row
  // numbered `first` (0: none) at the top.
  void RenumberPair(int first);
  std::string WriteBackResult();

  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FHeadM;
  std::unique_ptr<korval::TKORVALTable> FTable;
  std::unique_ptr<korval::TKORVALQuery> FResults;
  std::string FCode1, FCode2;
  int FBumonNo = 0;
  bool FPerBumon = false;
  bool FSearching = false;
};

}  // namespace app
