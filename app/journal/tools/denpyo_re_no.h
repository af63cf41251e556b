#pragma once
// "伝票の科目コードの付替": the account codes of the journal changed by a
// mapping table. The mapping is the work folder's "Conv$$" (OldCode,
// NewCode, primary index on OldCode), made anew empty each time the form
// opens; the user fills it in the grid or from a CSV file, and "変換実行"
// gives every journal line whose Lcode or Rcode is an OldCode that row's
// NewCode.
//
// Each side of a line is looked up once in the mapping, so a chain A→B,
// B→C moves A to B only and A→B with B→A exchanges the two. Sub-account
// codes stay. The mapping is checked whole before anything is written (every
// code five digits, every NewCode an account of the chart), and the lines
// change in one transaction of the data folder (TJournalChanges): a refusal
// or a failure part way leaves the journal as it was.
//
// A CSV file is checked line by line before it is loaded: a line that is
// not two account codes is named and nothing is loaded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALTable;
}
namespace app {
class TDM;
}

namespace app::journal {

namespace renumber_text {
inline constexpr const char* CAPTION = "伝票の科目コードの付替";
inline constexpr const char* ASK_RUN = "科目コードの変更を行います。";
inline constexpr const char* CSV_FILE = "科目コード変換対応表.CSV";
inline constexpr const char* OLD_LABEL = "変更前";
inline constexpr const char* NEW_LABEL = "変更後";
}  // namespace renumber_text

class TdenpyoReNo {
public:
  static constexpr const char* TABLE = "Conv$$";

  TdenpyoReNo(TDM& dm, fw::TMessageSink& sink);
  ~TdenpyoReNo();
  TdenpyoReNo(const TdenpyoReNo&) = delete;
  TdenpyoReNo& operator=(const TdenpyoReNo&) = delete;

  // The mapping table the grid edits; open between Activate and Close.
  korval::TKORVALTable& Table() noexcept { return *FTable; }

  // "Conv$$" deleted when it exists, created empty (locale 0, user major
  // version 1, index pages of 4096 bytes, BLOB blocks of 512) and opened.
  // False, with a message shown, when it cannot be made.
  bool Activate();
  // "CSV出力": every row of the mapping, headed "変更前","変更後". A
  // pending edit is posted first. False when nothing was written.
  bool ExportCsv(const std::string& fileName);
  // "CSV入力": the file's rows update or join the mapping by OldCode. A
  // pending edit is posted first. False, with the bad line named and the
  // mapping unchanged, when the file cannot be read whole.
  bool ImportCsv(const std::string& fileName);
  // "変換実行" after the question; a pending edit is posted first. True
  // when the journal was changed (or nothing needed changing), false when
  // the user declined or the change was refused or failed.
  bool Run();
  // Posts a pending edit (a failure is shown and the edit dropped) and
  // closes the mapping.
  void Close();

  // Lines changed by the last Run.
  int32_t Changed() const noexcept { return FChanged; }

  // Before each journal line is changed (tests inject failures through it).
  std::function<void(int32_t index)> OnChange;

private:
  void OpenTable();
  // Posts the grid's pending edit; an insert nothing was typed into is
  // dropped. False, with the message shown, when the row cannot be posted.
  bool PostPending();
  // The message naming the first line of `fileName` that cannot be loaded.
  std::optional<std::string> CheckCsv(const std::string& fileName) const;
  // OldCode → NewCode of every filled row; nothing, with a message shown,
  // when a row is not two account codes or a NewCode is not in the chart.
  std::optional<std::map<std::string, std::string>> ReadMapping();
  void Error(const std::string& text);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FTable;
  int32_t FChanged = 0;
};

}  // namespace app::journal
