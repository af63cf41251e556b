#pragma once
// What happens after a slip was written: the learning tables take the
// accounts of its lines. The learning module implements it; the writer
// calls it once per committed slip, never for a refused or rolled-back one.

#include "app/journal/slip_line.h"

namespace app::journal {

class ISlipWriteObserver {
public:
  virtual ~ISlipWriteObserver() = default;
  // `stored`: the lines written, in line order (debit and credit codes of
  // every line, SuB_No their stored line numbers).
  virtual void SlipWritten(const TSlipLines& stored) = 0;
};

}  // namespace app::journal
