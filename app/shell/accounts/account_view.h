#pragma once
// The per-department selection of accounts for display ("B00" .. "B20" of
// "kamoku": 1 selects the account for the department of that number;
// department 0 is the apportionment pseudo-department). At most 21
// department columns, whatever the number of departments.

#include <array>
#include <cstdint>
#include <memory>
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

namespace app::accounts {

class TKamokuView {
public:
  static constexpr int32_t MaxColumns = 21;

  TKamokuView(TDM& dm, fw::TMessageSink& sink);
  ~TKamokuView();

  // Labels the columns with the departments' names and finds the number
  // of columns in use.
  void Activate();
  korval::TKORVALTable& Table() const noexcept { return *FTable; }
  const std::string& Label(int32_t column) const { return FLabels.at(size_t(column)); }
  // The department columns in use (1 .. 21).
  int32_t Columns() const noexcept { return FColumns; }

  // The current account's column toggled between empty and 1, stored.
  void Toggle(int32_t column);
  // Every account, every column in use: set ("設定") or cleared
  // ("解除"). Posting accounts with "A00" 0 that are not fund accounts are
  // never selected for the pseudo-department. Asks first.
  bool SetAll(bool set);
  // One column of every account; asks first.
  bool SetColumn(int32_t column, bool set);

  // The selection file: code, 科目名, B00 .. B20.
  void ExportCsv(const std::string& fileName);
  // Updates the accounts named by the file's codes; a code missing from
  // the chart adds an account with only those columns. Every code is
  // checked first; a bad one changes nothing.
  bool ImportCsv(const std::string& fileName);
  void Close();

private:
  bool Confirm(const std::string& text);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FTable;
  std::array<std::string, MaxColumns> FLabels;
  int32_t FColumns = 1;
};

// The name of the selection column of department `column` ("B07").
std::string SelectionColumn(int32_t column);

}  // namespace app::accounts
