#pragma once
// The journal's two CSV forms.
//
// TCSV_Out writes the lines of a slip-number range, all departments, as
// "Denpyo.CSV" (the 17 columns of "denpyou1" in table order, titles first)
// and reads such a file back: mode 0 overwrites the lines with the same
// slip and line numbers and adds the others, mode 1 adds every slip under
// a new number from the slip numbering. TCSV_denpyo reads a simpler file of
// one entry per line (department, date, debit, credit, description) into
// one department, a new slip at each change of date.
//
// Both read and check the whole file before writing, and write in one
// transaction: a line that cannot be taken is named, and nothing is
// written.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal {

// Asks for a file; empty when the user cancelled.
using TFileChooser = std::function<std::string()>;

class TCSV_Out {
public:
  static constexpr int32_t OVERWRITE = 0;
  static constexpr int32_t APPEND = 1;

  TCSV_Out(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

  // The department the import belongs to (filled by the opener).
  std::string aBID;
  int32_t aBBID = 0;
  std::string aBumonmei;

  // Reads the import mode from the program folder's settings (row 501,
  // made with mode 1 when missing); FormClose stores it back.
  void FormActivate();
  void FormClose();
  int32_t Mode = APPEND;
  // Whether the books number slips per department (the department name
  // is shown then).
  bool PerDepartment() const;

  // "CSV出力の実行": the two number fields' texts and the save dialog.
  // False when a field is not a number, the dialog was cancelled or the
  // file could not be written.
  bool Export(const std::string& fromText, const std::string& toText,
              const TFileChooser& chooseFile);
  // "ＣＳＶ入力": false when cancelled or refused (nothing written).
  bool Import(const TFileChooser& chooseFile);

  // Called before the n-th line (from 0) is written; tests throw.
  std::function<void(int32_t)> OnBeforeWrite;

private:
  void Show(const std::string& text) const;

  TDM& FDM;
  fw::TMessageSink& FSink;
};

class TCSV_denpyo {
public:
  TCSV_denpyo(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

  // The department list: "bumonmei" of every department in code order
  // (item i is department i); the item to start on.
  std::vector<std::string> Departments() const;
  int32_t FormShow();
  // The file the open dialog proposes: the corporation's name + ".CSV".
  std::string ProposedFileName() const;

  // "実　　行" with the chosen item: false when cancelled or refused.
  bool Import(int32_t department, const TFileChooser& chooseFile);

  std::function<void(int32_t)> OnBeforeWrite;

private:
  void Show(const std::string& text) const;

  TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::journal
