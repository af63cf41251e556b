#pragma once
// TSlipWriter: checks the slip in the edit buffer and writes it into the
// journal "denpyou1" in one transaction. The checks, in order (the first
// that fails shows its message and nothing is written): the date, the
// sub-accounts and the accounts, completeness, the accounts of common
// lines, single entries on common lines, the balance. Then, in the
// transaction: a new slip takes its number (refused when outside its
// department's range or held by a line), a corrected slip's old lines are
// deleted, the stored lines are inserted and the whole is committed with a
// forced flush. After a failure the transaction is rolled back and the
// buffer and the screen keep what was typed for another try.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/journal/slip_line.h"

namespace app::journal {

class TSlipBuffer;
class ISlipWriteObserver;

class TSlipWriter {
public:
  // `observer` (may be null) learns every committed slip.
  explicit TSlipWriter(TSlipBuffer& buffer, ISlipWriteObserver* observer = nullptr) noexcept
      : FBuffer(buffer), FObserver(observer) {}

  // The write command: true when the slip was written (the buffer then
  // shows the next new slip, or the corrected slip read back).
  bool DataPut();

  // Called before the n-th line (from 0) is inserted; tests throw from it.
  std::function<void(int32_t)> OnBeforeInsert;

private:
  bool ReadDate();
  bool CheckAccounts();
  bool CheckComplete();
  bool CheckCommonLines();
  bool CheckBalance();
  bool Save();
  void Refuse(const std::string& text, bool errorDialog = false);

  TSlipBuffer& FBuffer;
  ISlipWriteObserver* FObserver;
};

// A description as the journal stores it: at most 40 bytes in CP932, one
// fewer when the 40th would split a double-byte character. Throws
// EConvertError for a character CP932 cannot hold.
std::string StoredDescription(std::string_view utf8);

}  // namespace app::journal
