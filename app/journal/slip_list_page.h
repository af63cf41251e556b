#pragma once
// TSlipListPage: the page "仕訳一覧表", one grid over the journal lines
// with the names of their accounts and sub-accounts, all of them ordered by
// slip or by date ("すべての一覧表"), or those of one day ("当日絞込");
// only the screen's department's with numbering per department. The grid
// binds to Query(); each move there makes the current line's slip the one
// the entry page opens.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALQuery;
}
namespace app {
class TDM;
}

namespace app::journal {

enum class TListOrder : uint8_t { BySlip, ByDate };

class TSlipListPage {
public:
  TSlipListPage(TDM& dm, fw::TMessageSink& sink);
  ~TSlipListPage();
  TSlipListPage(const TSlipListPage&) = delete;
  TSlipListPage& operator=(const TSlipListPage&) = delete;

  // `bumonCode` < 0: every department. The query stands on the line it
  // stood on, else on the first line of `date`, else on the last line.
  void OpenAll(TListOrder order, int32_t bumonCode, rtl::TDateTime date);
  // The lines of the day typed in the entry page's date fields; false (with
  // a message, the list unchanged) when they are not a date.
  bool OpenDay(const std::string& year, const std::string& month, const std::string& day,
               int32_t bumonCode);

  korval::TKORVALQuery& Query() const noexcept { return *FQuery; }
  // The current line's slip number and department; 0 and -1 when none.
  int32_t CurrentSlip() const;
  int32_t CurrentDepartment() const;

private:
  void Run(const std::string& where, const std::string& order, int32_t bumonCode,
           rtl::TDateTime day);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<korval::TKORVALQuery> FQuery;
};

}  // namespace app::journal
