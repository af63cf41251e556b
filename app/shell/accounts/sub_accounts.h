#pragma once
// The sub-account list of one account ("hojokamoku") and the
// department-specific names of its sub-accounts ("Mhojokamoku").

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval
namespace app {
class TDM;
}

namespace app::accounts {

class THojokamokuList {
public:
  // `chart`: the database of the sub-accounts; null for the books.
  THojokamokuList(TDM& dm, std::string account, fw::TMessageSink& sink,
                  korval::TKORVALDatabase* chart = nullptr);
  ~THojokamokuList();

  // The account's sub-accounts in code order, open.
  korval::TKORVALTable& Table() const noexcept { return *FTable; }
  const std::string& Account() const noexcept { return FAccount; }

  // A code typed into the code column as it is kept: empty unless it is a
  // three-digit code from "001" to "999".
  static std::string NormalizeCode(std::string_view typed);
  // The code column left with `typed`: kept when sound, else emptied (the
  // row then cannot be stored).
  void SetCode(std::string_view typed);
  // Every sub-account of the account replaced by `count` (1-999) rows
  // "001" .. with empty names; false for any other count.
  bool CreateRows(int32_t count);
  void DeleteCurrent();
  // Stores pending edits.
  void Close();

private:
  TDM& FDM;
  std::string FAccount;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALTable> FTable;
};

class TKamokuHojo {
public:
  TKamokuHojo(TDM& dm, std::string account);
  ~TKamokuHojo();

  // The names of every department in table order (entry = department
  // code); with no current department, department 1 becomes current.
  void Activate();
  const std::vector<std::string>& Departments() const noexcept { return FDepartments; }
  // The entry of the current department.
  int32_t Current() const;
  // Makes department `index` current and shows its rows.
  void Choose(int32_t index);
  // The current department's rows of the account; rows cannot be added.
  korval::TKORVALTable& Table() const noexcept { return *FTable; }
  void Close();

private:
  void ShowRows();

  TDM& FDM;
  std::string FAccount;
  std::vector<std::string> FDepartments;
  std::unique_ptr<korval::TKORVALTable> FTable;
};

}  // namespace app::accounts
