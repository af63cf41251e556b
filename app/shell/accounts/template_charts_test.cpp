// The template charts built from the shipped sources into the program
// folder, and a failed build that keeps the old folder whole.
#include "app/shell/accounts/template_charts.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell/accounts/account_code.h"
#include "app/shell/accounts/testing/accounts_fixture.h"
#include "app/shell/table_copy.h"

namespace app::accounts {
namespace {

using testing::AccountsFixture;

class TemplateChartsTest : public AccountsFixture {
protected:
  // Opens a built chart through a database of its own, separate from those of the data module.
  // FOwner keeps it until the test object is destroyed.
  korval::TKORVALDatabase& Template(int number) {
    auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(FOwner);
    database->SetSessionName(FDM->Session().SessionName());
    // The running count keeps the names apart when a template is opened twice in the session:
    // "T10", "T21" and "T32" in the loop, then further numbers for the second look at 2 and 3.
    database->SetDatabaseName("T" + std::to_string(number) + std::to_string(FCount++));
    database->SetDirectory(FRoot + "prog/KM/Data" + std::to_string(number) + "/");
    return *database;
  }
  // A missing file reads as an empty string, so a caller comparing contents has to rule that out
  // first.
  std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fw::TComponent FOwner;
  int FCount = 0;
};

// A source that hands over the shipped files, or damaged ones.
class TDamagedFetch : public TTemplateFetch {
public:
  // Appends one account with a four-digit code to an otherwise sound chart, so the build gets
  // through the fetch and fails at the code check.
  bool Fetch(int number, const std::string& folder) override {
    if (!TShippedTemplates().Fetch(number, folder)) return false;
    std::ofstream(folder + "kamoku.csv", std::ios::app)
        << "\"1234\",\"壊れた科目\",0,1,0,0,0,,0,0\r\n";
    return true;
  }
};

TEST_F(TemplateChartsTest, ShippedChartsAreBuiltWithSoundCodesAndRoles) {
  TShippedTemplates shipped;
  ASSERT_TRUE(BuildTemplateCharts(FRoot + "prog/", FDM->Session().SessionName(), shipped, FSink));
  for (int number = 1; number <= TemplateCount; ++number) {
    SCOPED_TRACE(number);
    korval::TKORVALDatabase& database = Template(number);
    // A row reads like "11200|0|1|1|0". With a five-digit code and one-digit flags, FlgA is at
    // position 6, FlgB at 8 and FlgD at 10; the searches below count on these places.
    const auto accounts = Rows(database, "kamoku", {"code", "FlgA", "FlgB", "FlgD", "FlgG"});
    ASSERT_GT(accounts.size(), 80u);
    bool balancing = false, net = false, end = false;
    for (const std::string& row : accounts) {
      EXPECT_TRUE(IsAccountCode(row.substr(0, 5))) << row;
      // Only the last column can match here, so this asks for an account with FlgG 110.
      balancing |= row.ends_with("|110");
      net |= row.find("|8|2|") != std::string::npos;
      // A match starting at 7 means FlgB is 3, the bar at 7 being the one after a one-digit FlgA.
      end |= row.find("|3|") == 7 && row.starts_with("99999");
    }
    EXPECT_TRUE(balancing && net && end);
    // Every sub-account belongs to an account with "FlgD" 1.
    for (const std::string& sub : Rows(database, "hojokamoku", {"kamoku_CD"})) {
      bool found = false;
      // The prefix asks for FlgA 0. The search starts at 9, the bar before FlgD, so a 1 in FlgB is
      // passed over, and FlgG cannot match as no bar follows it.
      for (const std::string& row : accounts)
        found |= row.starts_with(sub + "|0|") && row.find("|1|", 9) != std::string::npos;
      EXPECT_TRUE(found) << sub;
    }
    database.Close();
  }
  // Template 3 is template 2 until it has its own sources.
  EXPECT_EQ(Rows(Template(3), "kamoku", {"code", "科目名"}),
            Rows(Template(2), "kamoku", {"code", "科目名"}));
  // A successful build has moved its ".new" folder to the final name.
  EXPECT_FALSE(std::filesystem::exists(FRoot + "prog/KM/Data1.new"));
}

TEST_F(TemplateChartsTest, InstalledSourcesAreFoundBesideTheExecutableElseTheBuiltInOnes) {
  // An installed tree: <prefix>/bin/mitsubachi, <prefix>/share/mitsubachi/templates/2/.
  const std::string prefix = FRoot + "usr/";
  std::filesystem::create_directories(prefix + "bin");
  std::filesystem::create_directories(prefix + "share/mitsubachi/templates/2");
  const std::string executable = prefix + "bin/mitsubachi";
  const std::string installed = "../share/mitsubachi/templates";
  // The folder exists but has no kamoku.csv yet, and the directory alone is not enough to be
  // chosen.
  EXPECT_EQ(ShippedTemplateFolder(executable, installed, "/built/in"), "/built/in");
  std::ofstream(prefix + "share/mitsubachi/templates/2/kamoku.csv") << "code\n";
  // The "bin/.." part is gone from the result because the path is normalised.
  EXPECT_EQ(ShippedTemplateFolder(executable, installed, "/built/in"),
            prefix + "share/mitsubachi/templates");
  // An unknown executable gives the built-in folder even though the installed sources now exist.
  EXPECT_EQ(ShippedTemplateFolder("", installed, "/built/in"), "/built/in");
  // The running test program is not installed: the source tree's sources.
  TShippedTemplates shipped;
  const std::string folder = FRoot + "fetched/";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(shipped.Fetch(1, folder));
  EXPECT_TRUE(std::filesystem::exists(folder + "kamoku.csv"));
}

TEST_F(TemplateChartsTest, FailedBuildKeepsBothFilesOfTheOldChart) {
  TShippedTemplates shipped;
  const std::string folder = FRoot + "prog/";
  ASSERT_TRUE(BuildTemplateCharts(folder, FDM->Session().SessionName(), shipped, FSink));
  const std::string dat = Bytes(folder + "KM/Data1/kamoku.dat");
  const std::string idx = Bytes(folder + "KM/Data1/kamoku.idx");
  // Keeps the comparisons below from passing on two empty strings.
  ASSERT_FALSE(dat.empty());
  TDamagedFetch damaged;
  // Drops messages from the first build, so the count below belongs to the damaged one.
  FSink.Shown.clear();
  EXPECT_FALSE(BuildTemplateCharts(folder, FDM->Session().SessionName(), damaged, FSink));
  // One message for each template: a failure in the first does not stop the others.
  ASSERT_EQ(FSink.Shown.size(), 3u);
  // The message carries the offending code, which shows that the code check stopped the build and
  // not a later step.
  EXPECT_NE(FSink.Shown[0].find("「1234」"), std::string::npos);
  EXPECT_EQ(Bytes(folder + "KM/Data1/kamoku.dat"), dat);
  EXPECT_EQ(Bytes(folder + "KM/Data1/kamoku.idx"), idx);
  // A rebuild from sound sources replaces the folder whole.
  ASSERT_TRUE(BuildTemplateCharts(folder, FDM->Session().SessionName(), shipped, FSink));
  // By now the target exists, so this build goes through the exchange and not the plain rename of
  // the first one.
  EXPECT_TRUE(std::filesystem::exists(folder + "KM/Data1/kamoku.idx"));
  EXPECT_FALSE(std::filesystem::exists(folder + "KM/Data1/kamoku.csv"));
}

}  // namespace
}  // namespace app::accounts
