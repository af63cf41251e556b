#pragma once
// Tzaisan: the inventory of assets ("財産目録"), kept in the data folder's
// table "zaisan" so that the notes ("注記") and the lines the user adds
// survive from one opening to the next. Every opening refreshes it from the
// balance-sheet accounts below "30000" of the work table "kamoku":
//
//   1. "zaisan" is created when missing; a table that cannot be opened or
//      lacks a column stops the refresh with a message before anything
//      changes.
//   2. The net-assets lines ("正味財産" on a code that is no account) are
//      taken out, their first note kept for the new one.
//   3. Lines whose code is a number of 30000 or more go. A code that is no
//      number (stored by an older edition) is left alone.
//   4. Each account's line is updated or added: code, name, FlgA, FlgB,
//      FlgC and the balance ("残高"), which also goes to kin1 for level 3,
//      kin2 for level 4 and kin0 otherwise; notes are never touched. The
//      last level-4 account of each side gives the asset total (FlgC 0) and
//      the liability total (FlgC 1).
//   5. Lines without a note whose code is not in the chart go.
//   6. The net-assets line is appended after the highest numeric code (code
//      + 1; "29999" in an empty table) with assets less liabilities in
//      "残高" and kin2.
//
// While the grid edits it, a line's code must be digits ("コード" refused
// with a message otherwise).
//
// Use: `Tzaisan form(dm, sink); if (form.FormShow()) { grid on Table() }
// ... form.FormClose();`

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/currency.h"

namespace fw {
class TMessageSink;
}

namespace korval {
class TKORVALTable;
}

namespace app {
class TDM;
}

namespace app::reports {

class Tzaisan {
public:
  static constexpr const char* TableName = "zaisan";
  static constexpr const char* NetAssetsName = "正味財産";
  static constexpr const char* EmptyNetAssetsCode = "29999";
  static constexpr const char* BadCodeText = "コードは数字で入力してください。";

  Tzaisan(TDM& dm, fw::TMessageSink& sink);
  ~Tzaisan();
  Tzaisan(const Tzaisan&) = delete;
  Tzaisan& operator=(const Tzaisan&) = delete;

  // The refresh; the table is then open on its first line. False, after the
  // message, when "zaisan" is damaged (nothing changed, the table closed).
  bool FormShow();
  void FormClose();

  // The grid's table, in code order.
  korval::TKORVALTable& Table() const noexcept { return *FTable; }
  rtl::TCurrency NetAssets() const noexcept { return FNetAssets; }

  // Whether `code` may be stored as a line's code: one to five digits.
  static bool IsCode(const std::string& code);

private:
  bool OpenChecked();
  void Refresh();

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FTable;
  rtl::TCurrency FNetAssets;
  // The refresh writes the chart's codes as they are.
  bool FRefreshing = false;
};

}  // namespace app::reports
