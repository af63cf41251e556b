// A small year end to end for one input department, fiscal year from
// 1 April 2025: ten slips loaded through the program's CSV import of the
// journal, the openings, the budget with its corrections and the prior
// year's actuals typed through their screens' models; then the figures of
// those screens, the PDF text of their prints and the monthly report's two
// views (which start from the openings) against figures worked out by hand.
//
// Hand figures. Openings: cash 50 000 and bank 100 000 on the debit side,
// 30 000 unpaid and 120 000 net assets brought forward on the credit side.
// The slips (April to June): fees 50 000, 30 000, 4 000 and gifts 20 000,
// 7 000 into cash; project costs 8 000, 5 000 and 9 000 paid in cash and
// 12 000 owed in May, 10 000 of it paid in June. Cash moves by 62 000 in
// April, 25 000 in May and -8 000 in June.
// Budget: fees 100 000 + 20 000 (correction 1) - 5 000 (correction 2),
// gifts 30 000 + 10 000 (correction 2), costs 80 000 + 5 000 + 3 000; last
// year's budget 90 000, 25 000 and 70 000. Prior year's actuals: fees
// 88 000, gifts 26 000, costs 71 000.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/reports/budget/budget_prints.h"
#include "app/reports/budget/qt/print_dialogs.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/shell/table_copy.h"
#include "app/totals/budget/budget_entry.h"
#include "app/totals/budget/openings.h"
#include "app/totals/budget/prior_year.h"
#include "app/totals/monthly/testing/monthly_fixture.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::TAmount;
using totals::TBudgetField;
using totals::testing::Day;
using totals::testing::TMonths;
using totals::testing::Yen;
constexpr std::nullopt_t E = std::nullopt;

// The slips: number, line, date, debit and credit account, amount,
// department, adjusting, internal, description.
constexpr const char* SLIPS =
    "1,1,2025/04/05,11100,,41100,,50000,1,0,0,会費／四月\n"
    "2,1,2025/04/12,11100,,41200,,20000,1,0,0,寄付\n"
    "3,1,2025/04/20,51100,,11100,,8000,1,0,0,講座\n"
    "4,1,2025/05/08,11100,,41100,,30000,1,0,0,会費／五月\n"
    "5,1,2025/05/15,51100,,21100,,12000,1,0,0,会場費／未払\n"
    "6,1,2025/05/28,51100,,11100,,5000,1,0,0,教材\n"
    "7,1,2025/06/03,11100,,41200,,7000,1,0,0,寄付\n"
    "8,1,2025/06/10,21100,,11100,,10000,1,0,0,会場費／支払\n"
    "9,1,2025/06/20,51100,,11100,,9000,1,0,0,講座\n"
    "10,1,2025/06/25,11100,,41100,,4000,1,0,0,会費／六月\n";

std::optional<int64_t> Whole(const TAmount& amount) {
  if (!amount) return std::nullopt;
  return amount->Raw() / rtl::TCurrency::Scale;
}

std::string Amount(int64_t yen) {
  std::string digits = std::to_string(yen < 0 ? -yen : yen);
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
  return (yen < 0 ? "-" : "") + digits;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

// Text lines with every run of blanks made one blank, leading blanks gone.
std::vector<std::string> Normalised(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string out;
    for (char c : line) {
      if (c == ' ' || c == '\f') {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty()) lines.push_back(out);
  }
  return lines;
}

bool HasText(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A printed row: its name, then its figures, whatever indents the name.
bool HasRow(const std::vector<std::string>& lines, const std::string& name,
            const std::vector<int64_t>& figures) {
  std::string row = name;
  for (int64_t yen : figures) row += " " + Amount(yen);
  for (const std::string& line : lines) {
    const size_t at = line.find(row);
    if (at != std::string::npos && at + row.size() == line.size() &&
        (at == 0 || line[at - 1] == ' ')) {
      return true;
    }
  }
  return false;
}

template <typename TRow>
size_t IndexOf(const std::vector<TRow>& rows, const std::string& code,
               const std::string& (*codeOf)(const TRow&)) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (codeOf(rows[i]) == code) return i;
  }
  ADD_FAILURE() << "no row " << code;
  return rows.size();
}
const std::string& CodeOfBudget(const totals::TBudgetRow& row) { return row.Row.Code; }
const std::string& CodeOfAccount(const totals::TAccountRow& row) { return row.Code; }

class BudgetYearTest : public totals::testing::TMonthlyFixture {
protected:
  void SetUp() override {
    TMonthlyFixture::SetUp();
    // The department screens need a department beside the input one.
    AddDepartment(0, "法人全体", false, 0);
    ImportSlips();
    TypeOpenings();
    TypeBudget();
    TypePriorYear();
    ASSERT_TRUE(FSink.Shown.empty()) << FSink.Shown[0];
  }

  void ImportSlips() {
    const std::string file = FRoot + "slips.csv";
    {
      std::ofstream out(file, std::ios::binary);
      out << "\xEF\xBB\xBF\"SNo\",\"Sub_No\",\"hizuke\",\"Lcode\",\"LHcode\",\"Rcode\",\"RHcode\","
             "\"Lkingaku\",\"FlgT\",\"FlgU\",\"FlgW\",\"tekiyou1\"\r\n";
      std::istringstream in(SLIPS);
      for (std::string line; std::getline(in, line);) out << line << "\r\n";
    }
    auto journal = Open(FDM->Data(), "denpyou1");
    ASSERT_TRUE(ImportCsvToTable(file, *journal, 0, FSink))
        << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
    if (!journal->Active()) journal->Open();
    // Both sides of a line carry its amount; the file gives it once.
    for (journal->First(); !journal->Eof(); journal->Next()) {
      journal->Edit();
      journal->FieldByName("Rkingaku")
          ->SetAsCurrency(journal->FieldByName("Lkingaku")->AsCurrency());
      journal->FieldByName("FlgV")->SetAsInteger(0);
      journal->Post();
    }
    ASSERT_EQ(journal->RecordCount(), 10);
  }

  // The opening-balance screen: the amounts typed over the chart's own,
  // then "再計算".
  void TypeOpenings() {
    totals::Tkurikoshi screen(*FDM, FSink);
    ASSERT_TRUE(screen.DepartmentChange(1));
    for (const auto& [code, yen] : std::vector<std::pair<std::string, int64_t>>{
             {"11100", 50000}, {"11200", 100000}, {"21100", 30000}, {"31100", 120000}}) {
      const size_t row = IndexOf(screen.Rows(), code, CodeOfAccount);
      ASSERT_TRUE(screen.SetAmount(row, Yen(yen))) << code;
    }
    screen.Enter();
    ASSERT_TRUE(screen.Recalculate());
    FOpeningRows = screen.Rows();
    FOpeningTotals = screen.Totals();
  }

  // The budget screen's first page: initial budget, corrections 1 and 2 and
  // last year's budget, each row entered; every correction included.
  void TypeBudget() {
    totals::Tyosan screen(*FDM, FSink);
    screen.FormShow();
    struct TTyped {
      const char* Code;
      int64_t Initial, First, Second, Prior;
    };
    for (const TTyped& t :
         {TTyped{"41100", 100000, 20000, -5000, 90000}, TTyped{"41200", 30000, 0, 10000, 25000},
          TTyped{"51100", 80000, 5000, 3000, 70000}}) {
      const size_t row = IndexOf(screen.Rows(), t.Code, CodeOfBudget);
      ASSERT_TRUE(screen.SetAmount(row, TBudgetField::Initial, Yen(t.Initial))) << t.Code;
      if (t.First != 0) {
        ASSERT_TRUE(screen.SetAmount(row, TBudgetField::Correction1, Yen(t.First)));
      }
      ASSERT_TRUE(screen.SetAmount(row, TBudgetField::Correction2, Yen(t.Second)));
      ASSERT_TRUE(screen.SetAmount(row, TBudgetField::Prior, Yen(t.Prior)));
      screen.Enter(row);
    }
    // A total row takes no amount.
    EXPECT_FALSE(screen.SetAmount(IndexOf(screen.Rows(), "41900", CodeOfBudget),
                                  TBudgetField::Initial, Yen(1)));
    ASSERT_TRUE(screen.ChooseDepartment(1));  // 再計算
    FBudgetRows = screen.Rows();
    screen.FormClose();
  }

  void TypePriorYear() {
    totals::Tzenjitu screen(*FDM, FSink);
    ASSERT_TRUE(screen.DepartmentChange(1));
    for (const auto& [code, yen] : std::vector<std::pair<std::string, int64_t>>{
             {"41100", 88000}, {"41200", 26000}, {"51100", 71000}}) {
      const size_t row = IndexOf(screen.Rows(), code, CodeOfAccount);
      ASSERT_TRUE(screen.SetAmount(row, Yen(yen))) << code;
    }
    screen.CalcB();
    FPriorRows = screen.Rows();
  }

  std::vector<std::string> Pdf(TStatementReport& report, const char* name) {
    const std::unique_ptr<fw::TRenderedDocument> document = RenderStatement(report);
    const std::string path = FRoot + name + ".pdf";
    const fw::TReportFonts fonts;
    fw::TReportPdfWriter::Write(*document, QString::fromStdString(path), fonts);
    if (const char* folder = std::getenv("BUDGET_SHOTS")) {
      std::filesystem::copy_file(path, std::string(folder) + "/year_" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return Normalised(CommandOutput("pdftotext -layout '" + path + "' -"));
  }

  // The rows a monthly page shows: code to its month cells and "計".
  static std::map<std::string, TMonths> Shown(korval::TKORVALQuery& page) {
    std::map<std::string, TMonths> rows;
    for (page.First(); !page.Eof(); page.Next()) {
      TMonths months;
      for (int i = totals::TukiStartCol; i < page.FieldCount(); ++i) {
        months.push_back(totals::testing::YenOf(*page.Fields(i)));
      }
      rows[page.FieldByName("code")->AsString()] = months;
    }
    return rows;
  }

  std::vector<totals::TAccountRow> FOpeningRows, FPriorRows;
  totals::TSideTotals FOpeningTotals;
  std::vector<totals::TBudgetRow> FBudgetRows;
};

// The budget screen's rows and the budget statement: 予算, 前年度予算 and
// their difference, the totals on their own side, the result net.
TEST_F(BudgetYearTest, BudgetStatement) {
  struct TRow {
    const char* Code;
    const char* Name;
    int64_t Budget, Prior, Change;
  };
  const TRow rows[] = {
      {"41100", "受取会費", 115000, 90000, 25000},
      {"41200", "寄付金", 40000, 25000, 15000},
      {"41900", "経常収益計", 155000, 115000, 40000},
      {"51100", "事業費", 88000, 70000, 18000},
      {"51900", "経常費用計", 88000, 70000, 18000},
      {"69500", "当期正味財産増減額", 67000, 45000, 22000},
  };
  for (const TRow& r : rows) {
    const totals::TAccountRow& row = FBudgetRows[IndexOf(FBudgetRows, r.Code, CodeOfBudget)].Row;
    EXPECT_EQ(Whole(row.Amounts[totals::bcBudget]), r.Budget) << r.Code;
    EXPECT_EQ(Whole(row.Amounts[totals::bcPrior]), r.Prior) << r.Code;
    EXPECT_EQ(Whole(row.Amounts[totals::bcChange]), r.Change) << r.Code;
  }
  // The corrections stay as typed beside the budget they make.
  const totals::TAccountRow& fees = FBudgetRows[IndexOf(FBudgetRows, "41100", CodeOfBudget)].Row;
  EXPECT_EQ(Whole(fees.Amounts[totals::bcCorrection2]), -5000);

  TyosanPForm form(*FDM, FSink);
  form.FormShow();
  form.Options.Choice = 0;
  std::unique_ptr<TStatementReport> report = form.PrintA();
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> text = Pdf(*report, "budget");
  EXPECT_TRUE(HasText(text, "活 動 予 算 書")) << ::testing::PrintToString(text);
  for (const TRow& r : rows) {
    EXPECT_TRUE(HasRow(text, r.Name, {r.Budget, r.Prior, r.Change}))
        << r.Name << "\n"
        << ::testing::PrintToString(text);
  }
  EXPECT_TRUE(FSink.Shown.empty());
}

// The supplementary budget of correction 2: the budget before it (initial
// and correction 1), the correction, and the budget after it.
TEST_F(BudgetYearTest, SupplementaryBudgetOfTheSecondCorrection) {
  TyosanPForm2 form(*FDM, FSink);
  form.FormShow();
  form.Options.Choice = 1;
  std::unique_ptr<TStatementReport> report = form.Print();
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> text = Pdf(*report, "correction2");
  struct TRow {
    const char* Name;
    int64_t Before, Correction, After;
  };
  const TRow rows[] = {
      {"受取会費", 120000, -5000, 115000},  {"寄付金", 30000, 10000, 40000},
      {"経常収益計", 150000, 5000, 155000}, {"事業費", 85000, 3000, 88000},
      {"経常費用計", 85000, 3000, 88000},   {"当期正味財産増減額", 65000, 2000, 67000},
  };
  EXPECT_TRUE(HasText(text, "２次補正予算書")) << ::testing::PrintToString(text);
  for (const TRow& r : rows) {
    EXPECT_TRUE(HasRow(text, r.Name, {r.Before, r.Correction, r.After}))
        << r.Name << "\n"
        << ::testing::PrintToString(text);
  }
  // The work table holds the same figures, numbered in code order.
  const std::vector<TPrintRow> work = form.MakeWorkTable();
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(work.front().SNo, 1);
  EXPECT_EQ(work.back().SNo, int32_t(work.size()));
}

// The opening-balance screen and the two-sided balance sheet: each side's
// rows in code order, zero rows left out.
TEST_F(BudgetYearTest, OpeningBalanceSheet) {
  EXPECT_EQ(FOpeningTotals.Debit, Yen(150000));
  EXPECT_EQ(FOpeningTotals.Credit, Yen(150000));
  const std::map<std::string, std::optional<int64_t>> screen = {
      {"11100", 50000},  {"11200", 100000}, {"11900", 150000}, {"19000", 150000},
      {"21100", 30000},  {"21900", 30000},  {"31100", 120000}, {"31200", 0},
      {"39000", 120000}, {"39900", 150000}, {"10000", E},
  };
  for (const auto& [code, yen] : screen) {
    EXPECT_EQ(Whole(FOpeningRows[IndexOf(FOpeningRows, code, CodeOfAccount)].Amounts[0]), yen)
        << code;
  }

  TkurikoshiPForm form(*FDM, FSink);
  form.FormShow();
  std::unique_ptr<TStatementReport> report = form.Print();
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> text = Pdf(*report, "openings");
  const std::vector<std::string> expected = {
      "現金 50,000 未払金 30,000",
      "普通預金 100,000 負債合計 30,000",
      "流動資産合計 150,000 前期繰越正味財産 120,000",
      "資産合計 150,000 正味財産合計 120,000",
      "負債及び正味財産合計 150,000",
  };
  for (const std::string& line : expected) {
    EXPECT_TRUE(HasRow(text, line, {})) << line << "\n" << ::testing::PrintToString(text);
  }
}

// The prior year's actuals: income plus, expense minus into the totals,
// each total on its own side, the result net.
TEST_F(BudgetYearTest, PriorYearActuals) {
  struct TRow {
    const char* Code;
    const char* Name;
    int64_t Amount;
  };
  const TRow rows[] = {
      {"41100", "受取会費", 88000},    {"41200", "寄付金", 26000},
      {"41900", "経常収益計", 114000}, {"51100", "事業費", 71000},
      {"51900", "経常費用計", 71000},  {"69500", "当期正味財産増減額", 43000},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(Whole(FPriorRows[IndexOf(FPriorRows, r.Code, CodeOfAccount)].Amounts[0]), r.Amount)
        << r.Code;
  }
  std::unique_ptr<TStatementReport> report = PriorYearReport(*FDM, FPriorRows);
  const std::vector<std::string> text = Pdf(*report, "prior_year");
  for (const TRow& r : rows) {
    EXPECT_TRUE(HasRow(text, r.Name, {r.Amount})) << r.Name << "\n"
                                                  << ::testing::PrintToString(text);
  }
}

// The monthly report of April to June from the typed openings: the
// changes of each month, then the balances at each month's end.
TEST_F(BudgetYearTest, MonthlyFiguresInBothViews) {
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30))) << (FSink.Shown.empty() ? "" : FSink.Shown[0]);
  Ttukibetu screen(*FDM, FSink);
  screen.FormShow();
  ASSERT_EQ(screen.TukiCount(), 3);
  const std::map<std::string, TMonths> changes = {
      {"11100", {62000, 25000, -8000, 79000}}, {"11900", {62000, 25000, -8000, 79000}},
      {"19000", {62000, 25000, -8000, 79000}}, {"21100", {E, 12000, -10000, 2000}},
      {"21900", {E, 12000, -10000, 2000}},     {"31200", {62000, 13000, 2000, 77000}},
      {"39900", {62000, 25000, -8000, 79000}}, {"41100", {50000, 30000, 4000, 84000}},
      {"41200", {20000, E, 7000, 27000}},      {"41900", {70000, 30000, 11000, 111000}},
      {"51100", {8000, 17000, 9000, 34000}},   {"51900", {8000, 17000, 9000, 34000}},
      {"69500", {62000, 13000, 2000, 77000}},
  };
  const std::map<std::string, TMonths> cumulative = {
      {"11100", {112000, 137000, 129000, E}}, {"19000", {212000, 237000, 229000, E}},
      {"21100", {30000, 42000, 32000, E}},    {"41100", {50000, 80000, 84000, E}},
      {"51900", {8000, 25000, 34000, E}},
  };
  std::map<std::string, TMonths> all = Shown(screen.Page(0));
  for (const auto& [code, months] : Shown(screen.Page(1))) all[code] = months;
  for (const auto& [code, months] : changes) {
    ASSERT_TRUE(all.count(code)) << code;
    EXPECT_EQ(all.at(code), months) << code;
  }
  screen.RadioGroup1Click(1);
  all = Shown(screen.Page(0));
  for (const auto& [code, months] : Shown(screen.Page(1))) all[code] = months;
  for (const auto& [code, months] : cumulative) {
    ASSERT_TRUE(all.count(code)) << code;
    EXPECT_EQ(all.at(code), months) << code;
  }
  screen.FormClose();
  EXPECT_TRUE(FSink.Shown.empty()) << FSink.Shown[0];
}

}  // namespace
}  // namespace app::reports
