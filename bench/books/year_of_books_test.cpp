// The year of books the benchmarks run on, made small and read back
// through the table components: every slip balanced, every account and
// sub-account on the chart, departments and ratios consistent, common
// lines as the slip writer accepts them, dates over the whole year, CP932
// descriptions, and the same books from the same seed.
#include "bench/books/year_of_books.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"

namespace bench {
namespace {

// The caller owns the returned table and must destroy it before the folder, whose destructor
// closes the data module. Declaring tables after `books` is enough, since locals are destroyed in
// reverse order.
std::unique_ptr<korval::TKORVALTable> Open(TBooksFolder& books,
                                           const korval::TKORVALDatabase& database,
                                           const std::string& name) {
  std::unique_ptr<korval::TKORVALTable> table = books.DM().NewTable(database, name);
  table->Open();
  return table;
}

// What the later checks need of a chart row: FlgA must be 0 for an account used in the journal,
// and FlgD = 1 is read as having sub-accounts.
struct TAccountRow {
  int32_t FlgA = 0;
  bool HasSubAccounts = false;
};

// The default seed is kept, so the bounds on shares and averages below are tested on the same
// books at every run.
TEST(YearOfBooksTest, SmallYearKeepsItsInvariants) {
  TBooksFolder books;
  TYearOptions options;
  options.Lines = 2000;
  options.Departments = 5;
  const TYearOfBooks made = MakeYearOfBooks(books, options);
  app::TDM& dm = books.DM();

  // The chart, its sub-accounts and the department copies.
  std::map<std::string, TAccountRow> accounts;
  {
    auto kamoku = Open(books, dm.Data(), "kamoku");
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
      accounts[kamoku->FieldByName("code")->AsString()] = {
          kamoku->FieldByName("FlgA")->AsInteger(), kamoku->FieldByName("FlgD")->AsInteger() == 1};
      EXPECT_EQ(kamoku->FieldByName("code")->AsString().size(), 5u);
    }
  }
  // The map is keyed by code, so a duplicate code would leave it smaller than the number of
  // accounts asked for.
  EXPECT_EQ(int32_t(accounts.size()), options.Accounts);
  EXPECT_EQ(made.Accounts, options.Accounts);
  std::set<std::pair<std::string, std::string>> subAccounts;
  {
    auto hojo = Open(books, dm.Data(), "hojokamoku");
    for (hojo->First(); !hojo->Eof(); hojo->Next()) {
      const std::string code = hojo->FieldByName("kamoku_CD")->AsString();
      // This must stop the test before `accounts[code]` is read, because operator[] would insert
      // an empty row for an unknown code.
      ASSERT_TRUE(accounts.count(code)) << code;
      EXPECT_TRUE(accounts[code].HasSubAccounts) << code;
      subAccounts.insert({code, hojo->FieldByName("hojo_CD")->AsString()});
    }
  }
  // A repeated pair of account and sub-account collapses in the set and shows up here as a count
  // too low.
  EXPECT_EQ(int32_t(subAccounts.size()), made.SubAccounts);
  EXPECT_GT(made.SubAccounts, 0);
  // One copy of the chart for department 0 and one for each input department: (5 + 1) * 300 = 1800
  // rows.
  EXPECT_EQ(Open(books, dm.Data(), "Mkamoku")->RecordCount(),
            (options.Departments + 1) * options.Accounts);

  // Departments 0 ... n, input departments 1 ... n, one ratio column each;
  // every ratio row totals 1000 or nothing.
  {
    auto bumon = Open(books, dm.Data(), "BUMON");
    std::vector<int32_t> codes;
    for (bumon->First(); !bumon->Eof(); bumon->Next()) {
      const int32_t code = bumon->FieldByName("code")->AsInteger();
      codes.push_back(code);
      EXPECT_EQ(bumon->FieldByName("F1")->AsInteger(), code == 0 ? 0 : 1) << code;
    }
    // Comparing vectors checks the order in which the table returns the departments as well as
    // their codes.
    EXPECT_EQ(codes, std::vector<int32_t>({0, 1, 2, 3, 4, 5}));
  }
  std::map<std::string, int32_t> ratioTotals;
  {
    auto ratios = Open(books, dm.Data(), "anbunwari");
    // Six fixed columns come before the ratio columns, so 5 departments give 11 fields and the
    // ratios are summed from index 6.
    EXPECT_EQ(ratios->FieldCount(), 6 + options.Departments);
    for (ratios->First(); !ratios->Eof(); ratios->Next()) {
      int32_t sum = 0;
      for (int i = 6; i < ratios->FieldCount(); ++i) sum += ratios->Fields(i)->AsInteger();
      const int32_t total = ratios->FieldByName("合計")->AsInteger();
      EXPECT_EQ(sum, total);
      EXPECT_TRUE(total == 0 || total == 1000) << total;
      ratioTotals[ratios->FieldByName("code")->AsString()] = total;
    }
  }
  // An account without a ratio row counts as not apportioned, just like one whose ratios are all
  // zero.
  auto apportioned = [&](const std::string& code) {
    const auto it = ratioTotals.find(code);
    return it != ratioTotals.end() && it->second == 1000;
  };

  // The journal.
  struct TSlip {
    // Gathered over all lines of a slip. Equal dates or departments collapse in their sets, so a
    // size of 1 later proves that the lines agree, while SubNos keeps duplicates and the reading
    // order.
    rtl::TCurrency Debit, Credit;
    std::set<double> Dates;
    std::vector<int32_t> SubNos;
    std::set<int32_t> Departments;
  };
  std::map<int32_t, TSlip> slips;
  std::set<int> months;
  int32_t lines = 0, common = 0;
  auto journal = Open(books, dm.Data(), "denpyou1");
  for (journal->First(); !journal->Eof(); journal->Next()) {
    ++lines;
    const int32_t sno = journal->FieldByName("SNo")->AsInteger();
    SCOPED_TRACE(testing::Message() << "slip " << sno);
    TSlip& slip = slips[sno];
    const rtl::TDateTime date = journal->FieldByName("hizuke")->AsDateTime();
    EXPECT_GE(date, made.Start);
    EXPECT_LE(date, made.End);
    uint16_t y = 0, m = 0, d = 0;
    rtl::DecodeDate(date, y, m, d);
    months.insert(m);
    slip.Dates.insert(date);
    slip.SubNos.push_back(journal->FieldByName("Sub_No")->AsInteger());
    const int32_t flgT = journal->FieldByName("FlgT")->AsInteger();
    EXPECT_GE(flgT, 0);
    EXPECT_LE(flgT, options.Departments);
    slip.Departments.insert(flgT);
    if (flgT == 0) ++common;
    // The side letter is the prefix of the field names, giving Lcode, Lkingaku and LHcode or their
    // R counterparts.
    for (const char* side : {"L", "R"}) {
      const std::string code = journal->FieldByName(side + std::string("code"))->AsString();
      const fw::TField& amount = *journal->FieldByName(side + std::string("kingaku"));
      const std::string sub = journal->FieldByName(side + std::string("Hcode"))->AsString();
      // A line may leave one side blank, but then account and amount must be missing together.
      EXPECT_EQ(code.empty(), amount.IsNull()) << side;
      if (code.empty()) continue;
      ASSERT_TRUE(accounts.count(code)) << code;
      EXPECT_EQ(accounts[code].FlgA, 0) << code;
      // A sub-account is required exactly when the account has some, and must be absent otherwise.
      EXPECT_EQ(accounts[code].HasSubAccounts, !sub.empty()) << code;
      if (!sub.empty()) {
        EXPECT_TRUE(subAccounts.count({code, sub})) << code << " " << sub;
      }
      (side[0] == 'L' ? slip.Debit : slip.Credit) += amount.AsCurrency();
      EXPECT_GT(amount.AsCurrency(), rtl::TCurrency());
    }
    const std::string lcode = journal->FieldByName("Lcode")->AsString();
    const std::string rcode = journal->FieldByName("Rcode")->AsString();
    if (flgT == 0 && !lcode.empty() && !rcode.empty()) {
      // Comparing the two booleans for inequality demands that exactly one side has complete
      // ratios. Common lines with a blank side are left out, having no second account to compare.
      EXPECT_NE(apportioned(lcode), apportioned(rcode)) << lcode << " " << rcode;
    }
    const std::string text = journal->FieldByName("tekiyou1")->AsString();
    rtl::AnsiString cp932;
    ASSERT_TRUE(rtl::TryUtf8ToCp932(text, cp932)) << text;
    EXPECT_LE(cp932.size(), 40u) << text;
    // ASCII takes one byte in both encodings, whereas kana and kanji take fewer bytes in CP932
    // than in UTF-8, so equal sizes would mean a text without Japanese.
    EXPECT_NE(cp932.size(), text.size()) << "not Japanese: " << text;
  }
  journal->Close();

  EXPECT_EQ(lines, options.Lines);
  EXPECT_EQ(made.Lines, options.Lines);
  EXPECT_EQ(int32_t(slips.size()), made.Slips);
  // With 2000 lines the slips must number 334 to 665, that is, between about 3 and 6 lines each on
  // average.
  EXPECT_GT(made.Slips, options.Lines / 6);
  EXPECT_LT(made.Slips, options.Lines / 3);
  EXPECT_EQ(common, made.CommonLines);
  // The default of 100 per mille makes about 200 of 2000 lines common; anything from 101 to 299
  // passes.
  EXPECT_GT(common, options.Lines / 20);
  EXPECT_LT(common, options.Lines * 3 / 20);
  EXPECT_EQ(months.size(), 12u);
  int32_t previous = 0, backwards = 0, sno = 0;
  for (const auto& [number, slip] : slips) {
    SCOPED_TRACE(testing::Message() << "slip " << number);
    // The map iterates in ascending order, so counting along proves the numbers run from 1 without
    // gaps.
    EXPECT_EQ(number, ++sno);
    // Only the slip as a whole has to balance, since a single line may carry just one side.
    EXPECT_EQ(slip.Debit.Raw(), slip.Credit.Raw());
    EXPECT_EQ(slip.Dates.size(), 1u);
    EXPECT_EQ(slip.Departments.size(), 1u);
    for (size_t i = 0; i < slip.SubNos.size(); ++i) EXPECT_EQ(slip.SubNos[i], int32_t(i) + 1);
    const int32_t day = int32_t(*slip.Dates.begin());
    // Only a strictly earlier day counts as a step back; two slips on the same day do not.
    if (day < previous) ++backwards;
    previous = day;
  }
  // Dates do not follow the slip numbers: about half of the steps go back.
  EXPECT_GT(backwards, made.Slips / 4);

  // The data module takes the books as they are: an input department is
  // chosen and its work journal built.
  if (!dm.BumonTB().Active()) dm.BumonTB().Open();
  // The department must be the current record of BUMON before BumonChk and WdenpyoMake are called.
  ASSERT_TRUE(dm.BumonTB().Locate("code", fw::Variant(int32_t(3)), {}));
  ASSERT_TRUE(dm.BumonChk(true));
  dm.WdenpyoMake();
  dm.BumonTB().Close();
  auto work = Open(books, dm.Work(), "denpyou1");
  // Without this an empty work journal would pass the loop below unchecked.
  EXPECT_GT(work->RecordCount(), 0);
  for (work->First(); !work->Eof(); work->Next()) {
    ASSERT_EQ(work->FieldByName("FlgT")->AsInteger(), 3);
  }
}

// Every journal line as one text.
std::vector<std::string> JournalText(const TYearOptions& options) {
  // Each call builds in a new folder, so a second run cannot see tables left by the first.
  TBooksFolder books;
  MakeYearOfBooks(books, options);
  std::vector<std::string> rows;
  auto journal = Open(books, books.DM().Data(), "denpyou1");
  for (journal->First(); !journal->Eof(); journal->Next()) {
    std::string row;
    for (int i = 0; i < journal->FieldCount(); ++i) {
      // The "~" keeps a null field distinct from an empty string, which would otherwise give the
      // same text.
      row += journal->Fields(i)->AsString() + (journal->Fields(i)->IsNull() ? "~|" : "|");
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(YearOfBooksTest, TheSeedDecidesTheBooks) {
  TYearOptions options;
  options.Lines = 300;
  options.Departments = 3;
  options.Accounts = 40;
  const std::vector<std::string> first = JournalText(options);
  // Rules out that the comparison below succeeds on two empty journals.
  ASSERT_EQ(first.size(), 300u);
  EXPECT_EQ(JournalText(options), first);
  options.Seed += 1;
  EXPECT_NE(JournalText(options), first);
}

TEST(YearOfBooksTest, OptionsOutOfRangeAreRefused) {
  // Each case moves one option just past its limit and leaves the others at their defaults, so
  // only that option can cause the refusal.
  const std::vector<std::pair<const char*, void (*)(TYearOptions&)>> cases = {
      {"no lines", [](TYearOptions& o) { o.Lines = 0; }},
      {"no departments", [](TYearOptions& o) { o.Departments = 0; }},
      {"101 departments", [](TYearOptions& o) { o.Departments = 101; }},
      {"19 accounts", [](TYearOptions& o) { o.Accounts = 19; }},
      {"common share over 1000", [](TYearOptions& o) { o.CommonPerMille = 1001; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    TBooksFolder books;
    TYearOptions options;
    change(options);
    EXPECT_THROW(MakeYearOfBooks(books, options), std::invalid_argument);
    // The refusal must come before the journal table is created, leaving no half-made books
    // behind.
    EXPECT_FALSE(books.DM().NewTable(books.DM().Data(), "denpyou1")->Exists());
  }
}

}  // namespace
}  // namespace bench
