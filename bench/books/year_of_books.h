#pragma once
// A realistic year of books, the one data set every application benchmark
// runs on.
//
// MakeYearOfBooks creates the program, data and work folders' tables
// through the program's own table upkeep (TMakeTable, exactly as for a
// user's new books) and fills them through the table components:
//   - "Head" with a fiscal year from 1 April to 31 March, "HeadM";
//   - a chart of `Accounts` posting accounts (assets, liabilities, net
//     assets, income, expenses; codes of 5 characters), about one in six
//     with 2 to 8 sub-accounts ("hojokamoku"), and the per-department
//     copies "Mkamoku" and "Mhojokamoku" (department 0 and every
//     department);
//   - "BUMON": the pseudo-department 0 and `Departments` input departments;
//   - "anbunwari": one ratio column per department ("bumon1" ...) and one
//     row per income or expense account, three in four totalling 1000 per
//     mille, the rest all zero;
//   - "denpyou1": `Lines` journal lines in slips of 1 to 7 lines (about 4
//     on average) numbered 1, 2, ... in the order they were entered, each
//     slip on a date drawn over the whole year (so dates do not rise with
//     the slip numbers) and balanced (debit total = credit total). A slip
//     belongs to one department; about `CommonPerMille` of the lines are
//     common lines (department 0) whose one side is an account with
//     complete ratios, as the slip writer requires. Descriptions are
//     Japanese texts, stored as CP932 of at most 40 bytes.
// The same options and seed give the same books, byte for byte in content.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/date_time.h"
#include "platform/ui/ui_services.h"

namespace app {
class TDM;
}

namespace bench {

struct TYearOptions {
  int32_t Lines = 100000;        // journal lines, 1 ... 10 000 000
  int32_t Departments = 20;      // input departments, 1 ... 100
  int32_t Accounts = 300;        // posting accounts, 20 ... 2 000
  int32_t CommonPerMille = 100;  // common lines per mille, 0 ... 1000
  int32_t FiscalYear = 2025;     // the year starts on 1 April of it
  uint64_t Seed = 20250401;
};

// What MakeYearOfBooks wrote.
struct TYearOfBooks {
  int32_t Lines = 0;
  int32_t Slips = 0;
  int32_t CommonLines = 0;
  int32_t Accounts = 0;
  int32_t SubAccounts = 0;
  int32_t Departments = 0;
  rtl::TDateTime Start = 0;  // first day of the fiscal year
  rtl::TDateTime End = 0;    // last day
};

// A message sink for unattended runs: any message is a fault, thrown as
// std::runtime_error with its text; questions are never answered.
class TThrowingSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string& caption, fw::TMsgKind kind,
                      const std::vector<fw::TMsgButton>& buttons) override;
  void Beep() override {}
};

// A temporary program folder ("prog/", with its work folder "prog/WKData/")
// and data folder ("data/") under one new folder of the system's temporary
// folder, and a data module over them with "AAA" and "WWW" pointed at them.
// The destructor closes the data module, resets the engine and removes the
// folder.
class TBooksFolder {
public:
  TBooksFolder();
  ~TBooksFolder();
  TBooksFolder(const TBooksFolder&) = delete;
  TBooksFolder& operator=(const TBooksFolder&) = delete;

  app::TDM& DM() const noexcept { return *FDM; }
  fw::TMessageSink& Sink() noexcept { return FSink; }
  // Native paths ending in "/".
  const std::string& Root() const noexcept { return FRoot; }
  std::string ProgramFolder() const { return FRoot + "prog/"; }
  std::string WorkFolder() const { return FRoot + "prog/WKData/"; }
  std::string DataFolder() const { return FRoot + "data/"; }

private:
  std::string FRoot;
  TThrowingSink FSink;
  std::unique_ptr<app::TDM> FDM;
};

// Makes the books in the data module's program, data and work folders
// (which should be empty). Throws std::invalid_argument for options out of
// range.
TYearOfBooks MakeYearOfBooks(app::TDM& dm, const TYearOptions& options = {});

// Takes "--books_lines=N" and "--books_departments=N" out of the command
// line into `options`, leaving the other arguments in argv[0, argc) for the
// benchmark library.
void TakeBooksOptions(int& argc, char** argv, TYearOptions& options);

// The same in a folder of its own.
inline TYearOfBooks MakeYearOfBooks(TBooksFolder& folder, const TYearOptions& options = {}) {
  return MakeYearOfBooks(folder.DM(), options);
}

}  // namespace bench
