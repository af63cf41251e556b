#pragma once
// Loading the slips of a period from another data folder's journal into
// this folder's ("伝票の読込"). The source lines are read in (hizuke, SNo,
// Sub_No) order; every change of the source's SNo begins a new slip,
// numbered on from the journal's highest number (whole numbering) or from
// the department's (per department, Journal numbering's ranges). All lines
// are written in one transaction: a failure leaves the journal as it was.
//
// The folder must exist and must not be this data folder itself (compared
// by canonical path, so "a/../data" and a link to it are refused too). Per
// department only the departments of "BUMON" are loaded; the lines of any
// other department are named in the closing message, not passed over
// silently.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal {

namespace load_text {
inline constexpr const char* CAPTION = "伝票の読込";
inline constexpr const char* ASK =
    "この処理を実行すると、読込先データから期間指定された伝票を読込ます。実行する前には必ず、バッ"
    "クアップを取ってください。実行してもよいですか。";
inline constexpr const char* DONE = "件の仕訳の読み込みが完了しました。";
inline constexpr const char* TWICE = "二度読み込みをすると、重複読込になりますのでご注意ください。";
inline constexpr const char* NO_FOLDER = "読込先のデータフォルダが見つかりません。";
inline constexpr const char* OWN_FOLDER =
    "読込先に現在のデータフォルダは指定できません。別のデータフォルダを指定してください。";
}  // namespace load_text

// What the loader shows again next time, kept in the program folder's
// "Regist" row 220: the source folder ("S1") and the period ("D1", "D2").
struct TLoadSettings {
  static constexpr int32_t ID = 220;

  std::string Folder;
  std::optional<rtl::TDateTime> From, To;

  // The stored folder and period when the row holds a start date; else no
  // folder and `today` to `today`.
  static TLoadSettings Read(TDM& dm, rtl::TDateTime today);
  // Edits the row, or appends it; a date that is not given keeps the
  // stored one. Throws the engine's error.
  void Save(TDM& dm) const;
};

class TJournalLoad {
public:
  TJournalLoad(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // Loads the lines dated `from`..`to` of the journal in `folder`; false,
  // with a message and nothing written, when refused or failed.
  bool Run(const std::string& folder, rtl::TDateTime from, rtl::TDateTime to);

  int32_t Loaded() const noexcept { return FLoaded; }
  // "SNo-Sub_No" of the source lines left out (departments past "BUMON").
  const std::vector<std::string>& Skipped() const noexcept { return FSkipped; }

  // Before each line is written (tests inject failures through it).
  std::function<void(int32_t)> OnLine;

private:
  void Refuse(const std::string& text);

  TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FLoaded = 0;
  std::vector<std::string> FSkipped;
};

}  // namespace app::journal
