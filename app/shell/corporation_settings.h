#pragma once
// The settings that describe the organisation and how its books are kept:
// TSetUphoujinmei asks for the corporation name once, Thead edits the
// fiscal-year start, the seal texts and images, the calendar of prints,
// the tax method, the lines per slip and the program folder's passwords.
// Both are models the windows drive.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALTable;
}

namespace app {

class TDM;

// `text` without its half- and full-width blanks.
std::string WithoutBlanks(std::string_view text);

class TSetUphoujinmei {
public:
  explicit TSetUphoujinmei(TDM& dm) : FDM(dm) {}
  // "OK": an empty name (blanks only) keeps the dialog open (false).
  // "法人名" keeps the text as typed, `Houjinmei` holds it without blanks.
  bool Ok(const std::string& typed);

private:
  TDM& FDM;
};

class Thead {
public:
  static constexpr const char* SealDeleteQuestion = "印影を削除します。";
  static constexpr const char* NotBitmapText = "印影ファイルはbmp形式のファイルを選んでください。";
  static constexpr const char* BadDateText =
      "会計期首の日付が正しくありません。年/月/日で入力してください。";
  static constexpr const char* LinesChoiceText =
      "１頁の最大仕訳数を選択できますが、通常は２０仕訳を選択してください。\r"
      "１度９９仕訳を選択してしまうと２０仕訳に戻すことは出来ません。";
  static constexpr const char* LinesLockedText =
      "現在１伝票９９仕訳を選択されていますので、２０仕訳に戻すことはできません。\r"
      "変更の必要がある場合は当社までご連絡ください。";
  static constexpr int SealCount = 5;

  Thead(TDM& dm, fw::TMessageSink& sink);
  ~Thead();

  // Reads the books' header and "headM"; a user password stored as
  // "60871" becomes "8065".
  void FormShow();
  // "読込": the seal `n` (1-5) from a BMP file, stored as the file's bytes.
  bool LoadSeal(int n, const std::string& fileName);
  // "削除": empties seal `n` after the question.
  bool DeleteSeal(int n);
  const std::vector<uint8_t>& Seal(int n) const { return FSeals[size_t(n - 1)]; }
  // Shows the lines-per-slip group; false when it is locked at 99 lines.
  bool ShowLinesPerSlip();
  // Stores everything and refreshes the shared state and the work header;
  // false, with a message and nothing stored, when the fiscal start is not
  // a date.
  bool FormClose();

  std::string KisyuText;  // "会計期首" as "yyyy/mm/dd"
  std::array<std::string, SealCount> SealTexts;
  int32_t Calendar = 0;      // "PM2"
  int32_t TaxMethod = 0;     // "PM3"
  int32_t Elimination = 0;   // "PM4"
  int32_t LinesPerSlip = 0;  // "PM5": 0 twenty, 1 ninety-nine
  std::string UserPassword;  // "headM"."PM5"
  std::string ViewPassword;  // "headM"."PM4"

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
  std::array<std::vector<uint8_t>, SealCount> FSeals;
  int32_t FStoredLines = 0;
};

}  // namespace app
