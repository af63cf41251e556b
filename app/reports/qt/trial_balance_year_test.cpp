// A small year end to end: two input departments, their summary, common
// lines apportioned, an internal transfer and an adjusting slip, loaded
// through the program's CSV import of the journal; the period dialog runs
// the calculators; the screen's rows and the PDF text of prints A, B and C
// are compared with figures worked out by hand for May 2025 (fiscal year
// from 1 April).
//
// Hand figures. Department 1 "本部": cash opens at 40 000, April adds
// 100 000 fees, less 8 000 course costs and its 600/1000 share 3 600 of
// the 6 000 common rent: 128 400 before May. In May: fees 50 000 and
// gifts 20 000 + 1 000 in, 7 000 + 2 000 (adjusting) course costs, 6 000
// rent share and 1 200 utilities share, the transfer 15 000 to department
// 2, 3 000 paid on account and a 1 000 refund out. Department 2 "事業"
// adds its own lines and the 400/1000 shares; the summary "全体" adds both,
// and with elimination the transfer (5300 against 1110 in department 1,
// 1110 against 4300 in department 2) drops out on both sides.
#include <QString>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/reports/description_totals.h"
#include "app/reports/print_layout.h"
#include "app/reports/qt/report_output.h"
#include "app/reports/trial_balance.h"
#include "app/reports/trial_balance_print.h"
#include "app/shell/table_copy.h"
#include "app/totals/heigou.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/report/testing/command_output.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::testing::Day;
using totals::testing::TAccountDef;

// One account row: code, name, 前残高, 借方, 貸方, 残高合計.
struct TRow {
  const char* Code;
  const char* Name;
  int64_t Before, Debit, Credit, Balance;
};
using TTable = std::vector<TRow>;

// The slips: number, line, date, debit and credit account and sub-account,
// amount, department (0 common), adjusting, internal, description.
constexpr const char* SLIPS =
    "1,1,2025/04/05,1110,,4110,,100000,1,0,0,会費／四月\n"
    "2,1,2025/04/10,5120,,1110,,6000,0,0,0,家賃\n"
    "3,1,2025/04/15,5110,001,1110,,8000,1,0,0,講座／講師謝金\n"
    "4,1,2025/05/02,1110,,4110,,50000,1,0,0,会費／五月\n"
    "5,1,2025/05/03,1110,,4120,,20000,1,0,0,寄付\n"
    "6,1,2025/05/08,5110,001,1110,,7000,1,0,0,講座／教材\n"
    "7,1,2025/05/09,5110,002,2110,,3000,1,0,0,相談\n"
    "8,1,2025/05/10,5120,,1110,,10000,0,0,0,家賃\n"
    "9,1,2025/05/12,5300,,1110,,15000,1,0,1,事業へ繰入\n"
    "9,2,2025/05/12,1110,,4300,,15000,2,0,1,本部より繰入\n"
    "10,1,2025/05/20,5110,002,1110,,2000,1,1,0,講座／調整\n"
    "11,1,2025/05/25,2110,,1110,,3000,1,0,0,未払金支払\n"
    "12,1,2025/06/05,1110,,4110,,30000,1,0,0,会費／六月\n"
    "13,1,2025/04/08,1110,,4120,,5000,2,0,0,寄付\n"
    "14,1,2025/05/04,5110,001,1110,,4000,2,0,0,講座／会場費\n"
    "15,1,2025/05/06,1110,,4110,,12000,2,0,0,会費／五月\n"
    "16,1,2025/05/18,5110,002,2110,,1500,2,0,0,相談\n"
    "17,1,2025/05/28,5120,,1110,,500,2,1,0,調整\n"
    "18,1,2025/05/30,1110,,4120,,2500,2,0,0,寄付\n"
    "19,1,2025/06/10,5110,001,1110,,1000,2,0,0,講座／六月\n"
    "20,1,2025/05/15,5120,,1110,,2000,0,0,0,光熱費\n"
    "21,1,2025/04/20,5110,001,1110,,3000,2,0,0,講座／四月\n"
    "22,1,2025/05/31,1110,,4120,,1000,1,0,0,寄付\n"
    "23,1,2025/05/21,4110,,1110,,1000,1,0,0,会費返金\n";

const TTable DEPARTMENT_1 = {
    {"1110", "現金", 128400, 71000, 35200, 164200},
    {"1900", "資産合計", 128400, 71000, 35200, 164200},
    {"2110", "未払金", 0, 3000, 3000, 0},
    {"2900", "負債合計", 0, 3000, 3000, 0},
    {"3110", "正味財産", 40000, 0, 0, 40000},
    {"4110", "受取会費", 100000, 1000, 50000, 149000},
    {"4120", "寄付金", 0, 0, 21000, 21000},
    {"4300", "他部門からの繰入", 0, 0, 0, 0},
    {"4900", "経常収益計", 100000, 1000, 71000, 170000},
    {"5110", "事業費", 8000, 12000, 0, 20000},
    {"5120", "管理費", 3600, 7200, 0, 10800},
    {"5300", "他部門への繰入", 0, 15000, 0, 15000},
    {"5900", "経常費用計", 11600, 34200, 0, 45800},
};
// 整理伝票を除く: the adjusting 2 000 of course costs is left out.
const TTable DEPARTMENT_1_NO_ADJUSTING = {
    {"1110", "現金", 128400, 71000, 33200, 166200},
    {"5110", "事業費", 8000, 10000, 0, 18000},
    {"5900", "経常費用計", 11600, 32200, 0, 43800},
};
const TTable SUMMARY = {
    {"1110", "現金", 138000, 100500, 44500, 194000},
    {"1900", "資産合計", 138000, 100500, 44500, 194000},
    {"2110", "未払金", 0, 3000, 4500, 1500},
    {"3110", "正味財産", 50000, 0, 0, 50000},
    {"4110", "受取会費", 100000, 1000, 62000, 161000},
    {"4120", "寄付金", 5000, 0, 23500, 28500},
    {"4300", "他部門からの繰入", 0, 0, 15000, 15000},
    {"4900", "経常収益計", 105000, 1000, 100500, 204500},
    {"5110", "事業費", 11000, 17500, 0, 28500},
    {"5120", "管理費", 6000, 12500, 0, 18500},
    {"5300", "他部門への繰入", 0, 15000, 0, 15000},
    {"5900", "経常費用計", 17000, 45000, 0, 62000},
};
const TTable SUMMARY_ELIMINATED = {
    {"1110", "現金", 138000, 85500, 29500, 194000},
    {"1900", "資産合計", 138000, 85500, 29500, 194000},
    {"4300", "他部門からの繰入", 0, 0, 0, 0},
    {"4900", "経常収益計", 105000, 1000, 85500, 189500},
    {"5300", "他部門への繰入", 0, 0, 0, 0},
    {"5900", "経常費用計", 17000, 30000, 0, 47000},
};

std::string Amount(int64_t yen) {
  std::string digits = std::to_string(yen < 0 ? -yen : yen);
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
  return (yen < 0 ? "-" : "") + digits;
}

// Text lines with every run of blanks made one blank.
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

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

class TrialBalanceYearTest : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    FDM->State().TitleBS = "貸借対照表";
    FDM->State().TitlePL = "活動計算書";
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
    AddDepartment(0, "共通", false, 0);
    AddDepartment(1, "本部", true, 2, 1);
    AddDepartment(2, "事業", true, 2, 1);
    AddDepartment(3, "全体", false, 1);
    std::vector<TAccountDef> chart = {
        {"1000", "資産の部", 9, 1, 0},
        {"1110", "現金", 0, 1, 0},
        {"1900", "資産合計", 4, 1, 0},
        {"2110", "未払金", 0, 1, 1},
        {"2900", "負債合計", 3, 1, 1},
        {"3110", "正味財産", 0, 1, 1},
        {"3120", "当期正味財産増減額", 0, 1, 1, 110},
        {"3800", "正味財産合計", 3, 1, 1, 140},
        {"3900", "負債及び正味財産合計", 4, 1, 1},
        {"4000", "経常収益", 9, 2, 1},
        {"4110", "受取会費", 0, 2, 1},
        {"4120", "寄付金", 0, 2, 1},
        {"4300", "他部門からの繰入", 0, 2, 1},
        {"4900", "経常収益計", 3, 2, 1},
        {"5110", "事業費", 0, 2, 0},
        {"5120", "管理費", 0, 2, 0},
        {"5300", "他部門への繰入", 0, 2, 0},
        {"5900", "経常費用計", 3, 2, 0},
        {"6900", "当期正味財産増減額", 6, 2, 0},
    };
    AddAccounts({0}, chart);
    for (int32_t department : {1, 2}) {
      std::vector<TAccountDef> own = chart;
      own[1].Opening = own[5].Opening = department == 1 ? 40000 : 10000;
      AddAccounts({department}, own);
    }
    for (int32_t department : {0, 1, 2}) {
      AddSubAccount(department, "5110", "001");
      AddSubAccount(department, "5110", "002");
    }
    AddRatios({{"5120", {600, 400}}});
    ImportSlips();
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
    ASSERT_EQ(journal->RecordCount(), 24);
  }

  // The period dialog's run for May over department `code` (a summary
  // after its combined-department choice was executed).
  void Run(int32_t code, int32_t seiri = 0, int32_t naitori = 0) {
    const bool summary = code == 3;
    SelectDepartment(code, summary ? 0 : 1);
    FDM->State().BumonName = summary ? "全体" : "本部";
    if (summary) {
      totals::THeigou heigou(*FDM);
      heigou.FormActivate();
      heigou.Button2Click();
      heigou.FormClose();
    }
    totals::TCalculatorRun calculators(*FDM);
    totals::TKikan1B period(*FDM, FSink, calculators);
    period.Activate();
    period.From = {2025, 5, 1};
    period.To = {2025, 5, 31};
    period.Seiri = seiri;
    period.Naitori = naitori;
    ASSERT_TRUE(period.Execute()) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
    period.Close();
  }

  // The screen's rows of both statements: code to its four figures.
  std::map<std::string, std::array<int64_t, 4>> Screen() {
    Tshisanhyou1 screen(*FDM, FSink);
    screen.FormActivate();
    std::map<std::string, std::array<int64_t, 4>> rows;
    for (int page : {0, 1}) {
      korval::TKORVALQuery& query = screen.Page(page);
      for (query.First(); !query.Eof(); query.Next()) {
        std::array<int64_t, 4>& row = rows[query.FieldByName("code")->AsString()];
        const char* fields[4] = {"前残高", "借方", "貸方", "残高合計"};
        for (size_t i = 0; i < 4; ++i) {
          row[i] = totals::testing::YenOf(*query.FieldByName(fields[i])).value_or(-1);
        }
      }
    }
    screen.FormClose();
    return rows;
  }

  // The PDF text of a print, every amount shown (zeros too).
  std::vector<std::string> Printed(TTrialBalancePrint print, int32_t kind) {
    Tshisanhyou1PForm form(*FDM, FSink);
    form.ReportKind = kind;
    form.ZeroAccounts = 0;
    form.ZeroDisplay = 0;
    std::unique_ptr<TPrintedReport> report = form.Print(print);
    EXPECT_NE(report, nullptr);
    if (!report) return {};
    const std::string pdf = fw::testing::TempFileName("trial_balance_year", ".pdf");
    WritePrintedReportPdf(*report, QString::fromStdString(pdf), {});
    const std::string text = fw::testing::CommandOutput("pdftotext -layout '" + pdf + "' -");
    if (const char* folder = std::getenv("TRIAL_BALANCE_SHOTS"); folder && *folder) {
      std::filesystem::copy_file(pdf,
                                 std::string(folder) + "/year_" + std::to_string(int(print)) + "_" +
                                     std::to_string(kind) + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove(pdf);
    return Normalised(text);
  }

  // The screen and print A of both statements hold `table`.
  void ExpectTable(const TTable& table) {
    const auto screen = Screen();
    const std::vector<std::string> sheet = Printed(TTrialBalancePrint::A, 0);
    const std::vector<std::string> statement = Printed(TTrialBalancePrint::A, 1);
    for (const TRow& row : table) {
      ASSERT_TRUE(screen.count(row.Code)) << row.Code;
      EXPECT_EQ(screen.at(row.Code),
                (std::array<int64_t, 4>{row.Before, row.Debit, row.Credit, row.Balance}))
          << row.Code;
      const std::string figures = Amount(row.Before) + " " + Amount(row.Debit) + " " +
                                  Amount(row.Credit) + " " + Amount(row.Balance);
      // The balance sheet prints from the accounts starting "1" to "3";
      // the statement puts the prior year's figure (none here) first.
      if (row.Code[0] <= '3') {
        EXPECT_TRUE(HasLineStarting(sheet, std::string(row.Code) + " " + row.Name + " " + figures))
            << row.Code << " " << figures;
      } else {
        EXPECT_TRUE(
            HasLineStarting(statement, std::string(row.Code) + " " + row.Name + " 0 " + figures))
            << row.Code << " " << figures;
      }
    }
  }
};

TEST_F(TrialBalanceYearTest, InputDepartmentWithItsShareOfTheCommonLines) {
  Run(1);
  ExpectTable(DEPARTMENT_1);
  // Print B: the course costs by sub-account (a sub-account's empty
  // amount prints blank).
  const std::vector<std::string> b = Printed(TTrialBalancePrint::B, 1);
  EXPECT_TRUE(HasLineStarting(b, "補助001 8,000 7,000 15,000"));
  EXPECT_TRUE(HasLineStarting(b, "補助002 5,000 5,000"));
  // Print C: the course costs by description, April carried, May's lines.
  const std::vector<std::string> c = Printed(TTrialBalancePrint::C, 1);
  EXPECT_TRUE(HasLineStarting(c, "5110 事業費 8,000 12,000 0 20,000"));
  EXPECT_TRUE(HasLineStarting(c, "講座 8,000 9,000 0 17,000 9,000 3件"));
  EXPECT_TRUE(HasLineStarting(c, "相談 0 3,000 0 3,000 3,000 1件"));
}

TEST_F(TrialBalanceYearTest, SummaryWithoutElimination) {
  Run(3);
  ExpectTable(SUMMARY);
  const std::vector<std::string> b = Printed(TTrialBalancePrint::B, 1);
  EXPECT_TRUE(HasLineStarting(b, "補助001 11,000 11,000 22,000"));
  // The summary adds its departments' openings: 0 rather than empty.
  EXPECT_TRUE(HasLineStarting(b, "補助002 0 6,500 6,500"));
  // The description drill-down of a common account counts each share once,
  // as the trial balance does: April's 6 000 rent, May's 10 000 rent,
  // 2 000 utilities and department 2's adjusting 500.
  Tshisanhyou3 rent(*FDM);
  rent.Shisanhyou3Code = "5120";
  rent.FormShow();
  EXPECT_EQ(rent.Sums()[0], totals::testing::Yen(6000));
  EXPECT_EQ(rent.Sums()[1], totals::testing::Yen(12500));
  EXPECT_EQ(rent.Sums()[3], totals::testing::Yen(18500));
  rent.FormClose();
}

TEST_F(TrialBalanceYearTest, SummaryWithTheInternalTransferEliminated) {
  Run(3, 0, 1);
  ExpectTable(SUMMARY_ELIMINATED);
}

TEST_F(TrialBalanceYearTest, AdjustingSlipsLeftOut) {
  Run(1, 1);
  ExpectTable(DEPARTMENT_1_NO_ADJUSTING);
  const std::vector<std::string> a = Printed(TTrialBalancePrint::A, 0);
  EXPECT_TRUE(HasLineStarting(a, "貸借対照表 【整理伝票を除く】"));
  const std::vector<std::string> c = Printed(TTrialBalancePrint::C, 1);
  EXPECT_TRUE(HasLineStarting(c, "講座 8,000 7,000 0 15,000 7,000 2件"));
}

}  // namespace
}  // namespace app::reports
