#pragma once
// The journal lines that the slip print and the journal book read: one
// journal table ("denpyou1" of the data or the work folder), limited to a
// period or a range of slip numbers and to a department, with the names of
// the accounts and sub-accounts from the same folder's chart and the name
// of each line's department from the books' "BUMON".
//
// Lines come in the order the printouts need: by date, slip, line and
// department ("hizuke", "SNo", "Sub_No", "FlgT"), or by slip, line and
// department for a range of numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}

namespace app::journal::print {

// A small-integer column: empty when null.
using TSmall = std::optional<int16_t>;

struct TPrintLine {
  int32_t SNo = 0;
  int32_t SubNo = 0;
  rtl::TDateTime Hizuke = 0;
  std::string Lcode, Rcode, LHcode, RHcode;
  // Account names with full-width blanks made half-width and trimmed.
  std::string Lkamoku, Rkamoku, LHkamoku, RHkamoku;
  rtl::TCurrency Lkingaku, Rkingaku;
  std::string Tekiyou1, Tekiyou2;
  // The department's name without blanks; "自動按分" for department 0.
  std::string Bumonmei;
  TSmall LflgS, RflgS, FlgT, FlgU, FlgV, FlgW;
};

// Which lines to read.
struct TLineQuery {
  enum class TFolder : uint8_t { Data, Work };
  enum class TDepartment : uint8_t {
    Any,      // every line
    NotZero,  // "FlgT" other than 0 (the departments' rows of a summary)
    Only,     // "FlgT" equal to Department
  };
  TFolder Folder = TFolder::Work;
  TDepartment Filter = TDepartment::Any;
  int32_t Department = 0;
  // By date (From, To inclusive) or by slip number (FirstNo, LastNo).
  bool ByNumber = false;
  rtl::TDateTime From = 0, To = 0;
  int32_t FirstNo = 0, LastNo = 0;
};

std::vector<TPrintLine> ReadPrintLines(const TDM& dm, const TLineQuery& query);

// Drops every line whose slip and line number equal those of the line
// before it and whose department is not 0: the department shares of a
// common line, which then prints once as its combined row.
void DropApportionedCopies(std::vector<TPrintLine>& lines);

}  // namespace app::journal::print
