#pragma once
// TTableUses (TDataTable::Uses()): how many opens of the table object are
// in use, in all and by remote clients; the last use to go closes the files.

#include <cstdint>

namespace korval {

class TTableUses {
public:
  void IncUseCount() noexcept { ++FUseCount; }
  void DecUseCount() noexcept {
    if (FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() noexcept { ++FClientUseCount; }
  void DecClientUseCount() noexcept {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  uint16_t UseCount() const noexcept { return FUseCount; }
  uint16_t ClientUseCount() const noexcept { return FClientUseCount; }
  // Forgets every use (the table is being destroyed).
  void Reset() noexcept { FUseCount = 0; }

private:
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
};

}  // namespace korval
