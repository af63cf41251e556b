// The data module on real tables in a temporary program and data folder:
// the work journal with common lines apportioned, the choice of the current
// department, the tax constants, the date texts, the ratio conversion and
// the remembered form settings.
#include "app/shell/data_module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/shell/date_display.h"
#include "app/shell/form_settings.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_text.h"

namespace app {
namespace {

using korval::TKORVALTable;

// A currency's raw value counts Scale units to the yen, so whole yen are multiplied up here and
// WorkJournal divides by the same Scale on the way back.
rtl::TCurrency Yen(int64_t yen) { return rtl::TCurrency::FromRaw(yen * rtl::TCurrency::Scale); }

// Gives a test its own folder tree, data module and freshly made tables. The helpers write the
// books through one table component and close over nothing, so a test fills the books first, then
// chooses a department, runs a routine of the module and reopens the result to compare it.
class DataModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, so the pattern is a
    // writable string and holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "app_dm_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Paths below are made by plain concatenation, and the module expects its program folder to
    // end in "/".
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    std::filesystem::create_directories(FRoot + "prior");
    // The "tmp/" folder is deliberately not among those created above: the module makes its
    // private folder itself.
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    TAppState& state = FDM->State();
    // Both paths have to be in the state before DataPath runs, because DataPath points "AAA" and
    // "WWW" at whatever they hold. The prior-year database is not covered by that call and gets
    // its folder separately.
    state.DataPathName = FRoot + "data/";
    state.WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    FDM->PriorYear().SetDirectory(FRoot + "prior/");
    // The table maker works through the module's databases, so it comes after their folders are
    // set; otherwise the tables would not land in the temporary tree.
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
  }
  void TearDown() override {
    // The module goes first, since it owns the session and databases that use the engine and the
    // files removed below.
    FDM.reset();
    // The engine registry is reached through a global accessor and outlives the fixture, so it is
    // put back to inactive and default settings for the next test.
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(FRoot, ignored);
  }

  // The caller owns the opened table. Tests often hold it in an inner block so that it is gone
  // before the module works on the same table.
  std::unique_ptr<TKORVALTable> Open(korval::TKORVALDatabase& database, const std::string& name) {
    std::unique_ptr<TKORVALTable> table = FDM->NewTable(database, name);
    table->Open();
    return table;
  }

  // Departments: 0 the pseudo-department, 1-3 input, 4 totalling.
  void AddDepartments() {
    std::unique_ptr<TKORVALTable> bumon = Open(FDM->Data(), "BUMON");
    // The full-width spaces around the name of department 1 are intended: BumonChk is later
    // expected to yield the bare name. F1 is 1 on the departments expected to give BumonKind 1,
    // and 0 on department 4, expected to give kind 0.
    const std::tuple<int, const char*, int, int> rows[] = {{0, "自動按分", 0, 0},
                                                           {1, "　本部　", 1, 1},
                                                           {2, "事業A", 1, 1},
                                                           {3, "事業B", 1, 1},
                                                           {4, "全体", 0, 2}};
    for (const auto& [code, name, f1, f4] : rows) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(name);
      bumon->FieldByName("F1")->SetAsInteger(f1);
      bumon->FieldByName("F4")->SetAsInteger(f4);
      bumon->Post();
    }
  }

  // The apportionment table with department columns 1..3 added behind "合計".
  void AddRatios(const std::vector<std::tuple<const char*, int, std::vector<int>>>& rows) {
    // The columns must exist before the table is opened for filling, and they must be added in
    // this order because the ratios are written by position.
    FDM->Data().Execute(
        "ALTER TABLE \"anbunwari\" ADD \"bumon1\" INTEGER, ADD \"bumon2\" INTEGER, ADD \"bumon3\" "
        "INTEGER");
    std::unique_ptr<TKORVALTable> table = Open(FDM->Data(), "anbunwari");
    for (const auto& [code, total, ratios] : rows) {
      table->Append();
      table->FieldByName("code")->SetAsString(code);
      table->FieldByName("FlgA")->SetAsInteger(0);
      // The total is passed in instead of summed from the ratios, so a test states it
      // independently, as with 900 for 300/300/300.
      table->FieldByName("合計")->SetAsInteger(total);
      // The added columns start at field 6: k = 0 fills "bumon1" and k = 2 fills "bumon3". A row
      // may therefore hold at most three ratios.
      for (size_t k = 0; k < ratios.size(); ++k) table->Fields(6 + int(k))->SetAsInteger(ratios[k]);
      table->Post();
    }
  }

  // One journal line with the same amount on both sides. FlgT 0 marks a line common to the
  // departments; another value is the number of the department that owns it.
  struct TLine {
    int SNo;
    const char* Lcode;
    const char* Rcode;
    int64_t Amount;
    int FlgT;
  };
  // The database is a parameter so that the same lines can be put into the current or the prior
  // year's books. Sub_No is fixed at 1, which leaves SNo to tell lines apart.
  void AddLines(korval::TKORVALDatabase& database, const std::vector<TLine>& lines) {
    std::unique_ptr<TKORVALTable> journal = Open(database, "denpyou1");
    for (const TLine& line : lines) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(line.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(1);
      journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 5, 1));
      journal->FieldByName("Lcode")->SetAsString(line.Lcode);
      journal->FieldByName("Rcode")->SetAsString(line.Rcode);
      journal->FieldByName("Lkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("Rkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("tekiyou1")->SetAsString("摘要" + std::to_string(line.SNo));
      journal->FieldByName("FlgT")->SetAsInteger(line.FlgT);
      // A marker value: apportioned rows are expected with 0 here, so a 9 found in one would show
      // that the field was merely copied.
      journal->FieldByName("FlgW")->SetAsInteger(9);
      journal->Post();
    }
  }

  // The work journal: (SNo, FlgT) -> debit amount in yen; both sides must
  // agree, as they do in every line of these books.
  std::map<std::pair<int, int>, int64_t> WorkJournal(const std::string& name = "denpyou1") {
    std::map<std::pair<int, int>, int64_t> rows;
    std::unique_ptr<TKORVALTable> work = Open(FDM->Work(), name);
    for (work->First(); !work->Eof(); work->Next()) {
      const rtl::TCurrency left = work->FieldByName("Lkingaku")->AsCurrency();
      // A non-fatal check is needed because a fatal one cannot be used in a function that returns
      // a value.
      EXPECT_EQ(left, work->FieldByName("Rkingaku")->AsCurrency());
      // Sub_No is left out of the key since AddLines writes 1 throughout. The division drops a
      // fraction of a yen, so comparisons are in whole yen.
      rows[{work->FieldByName("SNo")->AsInteger(), work->FieldByName("FlgT")->AsInteger()}] =
          left.Raw() / rtl::TCurrency::Scale;
    }
    return rows;
  }

  // The result of BumonChk is ignored, so a refused choice does not stop here; tests read the
  // state or the recorded messages instead. A failed lookup leaves only this helper, not the
  // calling test.
  void Choose(int code, bool bchk = false) {
    if (!FDM->BumonTB().Active()) FDM->BumonTB().Open();
    ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(code)), {}));
    FDM->BumonChk(bchk);
  }

  std::string FRoot;
  // Declared before the module, which keeps a reference to it: members are destroyed in reverse
  // order, so the sink outlives the module.
  testing::TRecordingSink FSink;
  std::unique_ptr<TDM> FDM;
};

// Ratios per mille for departments 1-3; lines 1-9 as the comments say.
const std::vector<std::tuple<const char*, int, std::vector<int>>> RATIOS = {
    {"511", 1000, {333, 333, 334}},
    {"512", 1000, {500, 250, 250}},
    {"513", 900, {300, 300, 300}},
    {"514", 0, {0, 0, 0}},
};

// Builds the same nine lines for three kinds of department: input departments that get their
// shares, a totalling department that adds the shares up again, and the pseudo-department that
// takes the lines whole.
TEST_F(DataModuleTest, WorkJournalsApportionEachCommonLineOnce) {
  AddDepartments();
  AddRatios(RATIOS);
  AddLines(FDM->Data(), {
                            {1, "511", "111", 10000, 0},   // debit side at 333/333/334
                            {2, "512", "111", 1001, 0},    // remainder to the first
                            {3, "111", "513", 10000, 0},   // credit side, ratios under 1000
                            {4, "514", "512", 1001, 0},    // a row of zeros opposite
                            {5, "511", "512", 10000, 0},   // both sides: split once
                            {6, "111", "112", 5000, 0},    // no ratios: every department
                            {7, "111", "112", 700, 2},     // department 2's own line
                            {8, "511", "111", -10000, 0},  // a negative amount
                            {9, "511", "111", 1, 0},       // share 0 for 1 and 2: no row
                        });
  const std::map<int, std::vector<int64_t>> expected = {
      // SNo: shares of departments 1, 2, 3 (0: no row)
      {1, {3330, 3330, 3340}}, {2, {501, 250, 250}},       {3, {4000, 3000, 3000}},
      {4, {501, 250, 250}},    {5, {3330, 3330, 3340}},    {6, {5000, 5000, 5000}},
      {7, {0, 700, 0}},        {8, {-3330, -3330, -3340}}, {9, {0, 0, 1}},
  };
  // The builds follow one another without clearing the journal by hand. As the whole map is
  // compared, a row left over from the previous department would fail the test.
  for (int department = 1; department <= 3; ++department) {
    SCOPED_TRACE(department);
    Choose(department);
    ASSERT_EQ(FDM->State().BumonKind, 1);
    FDM->WdenpyoMake();
    std::map<std::pair<int, int>, int64_t> want;
    for (const auto& [sno, shares] : expected) {
      if (shares[size_t(department - 1)] != 0)
        want[{sno, department}] = shares[size_t(department - 1)];
    }
    EXPECT_EQ(WorkJournal(), want);
  }
  // The apportioned rows mark "FlgW" 0; a line of the department keeps it.
  std::unique_ptr<TKORVALTable> work = Open(FDM->Work(), "denpyou1");
  ASSERT_TRUE(
      work->FindKey({fw::Variant(int32_t(1)), fw::Variant(int32_t(1)), fw::Variant(int32_t(3))}));
  EXPECT_EQ(work->FieldByName("FlgW")->AsInteger(), 0);
  EXPECT_EQ(work->FieldByName("tekiyou1")->AsString(), "摘要1");
  // The component would otherwise stay open on the journal while it is emptied and rebuilt below.
  work->Close();

  // A totalling department: the caller empties the journal and builds each
  // input department into it; the combined rows ("FlgT" 0) add up to the
  // books' amounts.
  Choose(4);
  ASSERT_EQ(FDM->State().BumonKind, 0);
  // Needed because the last loop pass left department 3's rows, and a build for a totalling
  // department adds to what is there.
  FDM->Work().Execute("DELETE FROM \"denpyou1\"");
  for (int department = 1; department <= 3; ++department) {
    // The number and its text are set directly instead of through Choose, which would turn
    // BumonKind back to 1 and make these ordinary builds of one department.
    FDM->State().BumonNo = department;
    FDM->State().BumonCode = std::to_string(department);
    FDM->WdenpyoMake();
  }
  const auto rows = WorkJournal();
  const std::map<int, int64_t> books = {{1, 10000}, {2, 1001},  {3, 10000},  {4, 1001},
                                        {5, 10000}, {6, 15000}, {8, -10000}, {9, 1}};
  for (const auto& [sno, amount] : books) {
    ASSERT_EQ(rows.count({sno, 0}), 1u) << sno;
    EXPECT_EQ(rows.at({sno, 0}), amount) << sno;
  }
  // A department's own line is not combined: it keeps "FlgT" 2 and its full 700, and no row with
  // "FlgT" 0 exists for it.
  EXPECT_EQ(rows.count({7, 0}), 0u);
  EXPECT_EQ(rows.at({7, 2}), 700);

  // The pseudo-department: every line, unapportioned, "FlgT" 0.
  FDM->JA = 1;
  Choose(0);
  // Switched off again at once, since BumonChk would go on choosing the pseudo-department while it
  // is 1.
  FDM->JA = 0;
  ASSERT_EQ(FDM->State().BumonKind, 999);
  FDM->State().BumonNo = 0;
  FDM->WdenpyoMake();
  const std::map<std::pair<int, int>, int64_t> all = {
      {{1, 0}, 10000}, {{2, 0}, 1001}, {{3, 0}, 10000},  {{4, 0}, 1001}, {{5, 0}, 10000},
      {{6, 0}, 5000},  {{7, 0}, 700},  {{8, 0}, -10000}, {{9, 0}, 1}};
  EXPECT_EQ(WorkJournal(), all);
}

// Ratios are put in the current books alone, so a correct split of the prior year's line shows
// that they are read from there.
TEST_F(DataModuleTest, PriorYearJournalUsesTheCurrentRatios) {
  AddDepartments();
  AddRatios(RATIOS);
  // A decoy of 1 yen in the current journal: it would show up in the result if the build read the
  // wrong year.
  AddLines(FDM->Data(), {{1, "111", "112", 1, 0}});
  // Passing the prior-year database in the place of the data folder makes the books' tables there.
  TMakeTable prior(FDM->Program(), FDM->PriorYear(), FDM->Work(), FSink);
  prior.MkTableA();
  AddLines(FDM->PriorYear(), {{1, "512", "111", 1001, 0}, {2, "111", "112", 300, 3}});
  Choose(1);
  FDM->WdenpyoBMake();
  // Department 1 gets 501 of 1001 at 500 per mille. The 300 yen line belongs to department 3 and
  // is left out.
  EXPECT_EQ(WorkJournal("denpyou1B"), (std::map<std::pair<int, int>, int64_t>{{{1, 1}, 501}}));
  // The prior-year build writes to its own table and must leave the current work journal alone,
  // here still empty.
  EXPECT_TRUE(WorkJournal().empty());
}

// The work journal is rebuilt in one transaction: a caller's open
// transaction on the work folder is joined, and a build that fails half-way
// leaves the previous journal as it was.
TEST_F(DataModuleTest, WorkJournalIsRebuiltWholeOrNotAtAll) {
  AddDepartments();
  AddRatios(RATIOS);
  AddLines(FDM->Data(), {{1, "511", "111", 10000, 0}, {2, "111", "112", 5000, 0}});
  const std::map<std::pair<int, int>, int64_t> first = {{{1, 1}, 3330}, {{2, 1}, 5000}};
  const std::map<std::pair<int, int>, int64_t> second = {{{1, 2}, 3330}, {{2, 2}, 5000}};

  Choose(1);
  FDM->WdenpyoMake();
  EXPECT_EQ(WorkJournal(), first);

  // With a transaction already open, the build has to join it instead of starting its own.
  FDM->Work().StartTransaction();
  Choose(2);
  ASSERT_NO_THROW(FDM->WdenpyoMake());
  // The build must also leave the commit to the caller, who opened the transaction.
  ASSERT_TRUE(FDM->Work().InTransaction());
  FDM->Work().Commit();
  EXPECT_EQ(WorkJournal(), second);

  // A department number "FlgT" cannot hold fails on the first row, after
  // the old rows were deleted.
  FDM->State().BumonNo = 40000;
  // Text and number are changed together, as the failing department is set without a row in the
  // department table.
  FDM->State().BumonCode = "40000";
  EXPECT_ANY_THROW(FDM->WdenpyoMake());
  // Here the build opened the transaction itself, so it must also end it on failure. The old rows
  // reappearing shows that the deletion was undone.
  EXPECT_FALSE(FDM->Work().InTransaction());
  EXPECT_EQ(WorkJournal(), second);
}

// Stands in for the dialog of combined departments. It answers with a preset value, by default a
// cancel, and counts the calls so that a test can tell when it was not asked.
class TFakeChooser : public THeigouChooser {
public:
  bool Choose() override {
    ++Calls;
    return Answer;
  }
  int Calls = 0;
  bool Answer = false;
};

TEST_F(DataModuleTest, BumonChkChoosesTheDepartmentAndRefreshesTheWorkHeader) {
  // Only the pseudo-department: nothing can be chosen, whatever the check.
  {
    std::unique_ptr<TKORVALTable> bumon = Open(FDM->Data(), "BUMON");
    bumon->Append();
    bumon->FieldByName("code")->SetAsInteger(0);
    bumon->Post();
  }
  for (bool bchk : {true, false}) {
    // Cleared in each pass so that the single message expected below belongs to this value of the
    // check.
    FSink.Shown.clear();
    FDM->BumonTB().Open();
    EXPECT_FALSE(FDM->BumonChk(bchk));
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(FSink.Shown[0], "初期設定メニューの部門登録を行ってください。");
    FDM->BumonTB().Close();
  }
  // The lone pseudo-department row is removed first, because AddDepartments adds code 0 again.
  FDM->Data().Execute("DELETE FROM \"BUMON\"");
  AddDepartments();
  {
    // The two headers are given different contents on purpose, so that the merged result shows for
    // each field which side it came from.
    std::unique_ptr<TKORVALTable> head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("法人名")->SetAsString("帳簿の法人");
    head->FieldByName("代表者")->SetAsString("帳簿の代表者");
    head->FieldByName("住所")->SetAsString("帳簿の住所");
    head->FieldByName("職印１")->SetAsString("理事長印");
    // A picture of 3000 bytes checks that the binary field is carried over in full and unchanged.
    head->FieldByName("image1")->SetAsBytes(std::vector<uint8_t>(3000, 0x5C));
    head->FieldByName("PM1")->SetAsInteger(1);
    head->FieldByName("PM2")->SetAsInteger(1);
    head->FieldByName("会計期首")->SetAsDateTime(rtl::EncodeDate(2025, 4, 1));
    head->Post();
    std::unique_ptr<TKORVALTable> work = Open(FDM->Work(), "Head");
    work->Append();
    // A representative already in the work header is to be kept, whereas the stamp title is to be
    // replaced by the one from the books.
    work->FieldByName("代表者")->SetAsString("作業の代表者");
    work->FieldByName("職印１")->SetAsString("古い印");
    work->Post();
  }
  // Differs from the name in the books' header, so the test can tell that the work header takes
  // the name from the state.
  FDM->State().Houjinmei = "みつばち会";
  FSink.Shown.clear();

  // A totalling department refused where only input departments may be.
  Choose(4, true);
  // The refusal is reported through the sink, since Choose drops the result.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"ここは入力部門ではないので、選択できません。"});
  FSink.Shown.clear();

  ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(1)), {}));
  // Fatal on failure, as the state and header checks that follow depend on this choice.
  ASSERT_TRUE(FDM->BumonChk(true));
  const TAppState& state = FDM->State();
  EXPECT_EQ(state.BumonNo, 1);
  EXPECT_EQ(state.SelBumonNo, 1);
  EXPECT_EQ(state.BumonCode, "1");
  // The full-width spaces stored around the name are gone.
  EXPECT_EQ(state.BumonName, "本部");
  EXPECT_EQ(state.BumonKind, 1);
  EXPECT_EQ(state.BumonLevel, 1);
  // Five rows are counted, the pseudo-department and the totalling one included.
  EXPECT_EQ(state.BumonCount, 5);
  EXPECT_EQ(state.BumonMode, 1);
  EXPECT_EQ(state.SeirekiFlg, 1);
  EXPECT_EQ(state.KisyuDate, rtl::EncodeDate(2025, 4, 1));
  EXPECT_TRUE(FSink.Shown.empty());
  {
    std::unique_ptr<TKORVALTable> work = Open(FDM->Work(), "Head");
    // The existing header row is updated in place; a second row is not appended.
    ASSERT_EQ(work->RecordCount(), 1);
    // The name comes from the state and the facility from the department. The address was empty in
    // the work header and is filled from the books.
    EXPECT_EQ(work->FieldByName("法人名")->AsString(), "みつばち会");
    EXPECT_EQ(work->FieldByName("施設名")->AsString(), "本部");
    EXPECT_EQ(work->FieldByName("代表者")->AsString(), "作業の代表者");
    EXPECT_EQ(work->FieldByName("住所")->AsString(), "帳簿の住所");
    EXPECT_EQ(work->FieldByName("職印１")->AsString(), "理事長印");
    EXPECT_EQ(work->FieldByName("image1")->AsBytes(), std::vector<uint8_t>(3000, 0x5C));
    EXPECT_EQ(work->FieldByName("会計期首")->AsDateTime(), rtl::EncodeDate(2025, 4, 1));
  }

  // A totalling department without the check: the combination is asked
  // for unless the caller chooses itself; without a chooser the stored
  // marks stand.
  ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(4)), {}));
  // No chooser is set yet, so there is nobody to ask and the choice succeeds.
  EXPECT_TRUE(FDM->BumonChk(false));
  EXPECT_EQ(FDM->State().BumonKind, 0);
  TFakeChooser chooser;
  FDM->HeigouChooser = &chooser;
  // A cancelled dialog makes the whole choice fail.
  EXPECT_FALSE(FDM->BumonChk(false));
  chooser.Answer = true;
  EXPECT_TRUE(FDM->BumonChk(false));
  FDM->heigouShow = 1;
  EXPECT_TRUE(FDM->BumonChk(false));
  // One call for the cancel and one for the acceptance. The choice made with heigouShow at 1 added
  // none.
  EXPECT_EQ(chooser.Calls, 2);
  FDM->heigouShow = 0;
  ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(2)), {}));
  // The current row is department 2, yet with JA at 1 the pseudo-department is chosen, and the
  // check for input departments does not refuse it.
  FDM->JA = 1;
  EXPECT_TRUE(FDM->BumonChk(true));
  EXPECT_EQ(FDM->State().BumonName, "自動按分");
  EXPECT_EQ(FDM->State().BumonKind, 999);
  EXPECT_EQ(chooser.Calls, 2);
}

// The department's figures become the work tables ("B_ID" dropped, the
// period columns empty) and go back into the rows they came from.
TEST_F(DataModuleTest, WorkCopiesOfOneDepartment) {
  {
    std::unique_ptr<TKORVALTable> accounts = Open(FDM->Data(), "Mkamoku");
    std::unique_ptr<TKORVALTable> lines = Open(FDM->Data(), "Mkamoku2");
    std::unique_ptr<TKORVALTable> subs = Open(FDM->Data(), "Mhojokamoku");
    for (int department : {1, 2}) {
      for (int n = 1; n <= 2; ++n) {
        // Codes carry the department in the hundreds, 101 and 102 against 201 and 202, so a row of
        // the wrong department is recognised by its code.
        const std::string code = std::to_string(department * 100 + n);
        accounts->Append();
        accounts->FieldByName("B_ID")->SetAsInteger(department);
        accounts->FieldByName("code")->SetAsString(code);
        accounts->FieldByName("科目名")->SetAsString("科目" + code);
        accounts->FieldByName("予算")->SetAsCurrency(Yen(1000 * n));
        // A figure in a period column, there to show that the work copy leaves it behind while the
        // budget is taken along.
        accounts->FieldByName("借方")->SetAsCurrency(Yen(77));
        accounts->FieldByName("FlgP")->SetAsInteger(n);
        accounts->Post();
        lines->Append();
        lines->FieldByName("B_ID")->SetAsInteger(department);
        lines->FieldByName("SNo")->SetAsInteger(department * 100 + n);
        lines->FieldByName("比")->SetAsFloat(0.5);
        lines->FieldByName("code")->SetAsString(code);
        lines->Post();
        subs->Append();
        subs->FieldByName("B_ID")->SetAsInteger(department);
        subs->FieldByName("kamoku_CD")->SetAsString(code);
        subs->FieldByName("hojo_CD")->SetAsString("01");
        subs->FieldByName("補助科目名")->SetAsString("補助" + code);
        subs->FieldByName("残高")->SetAsCurrency(Yen(5));
        subs->Post();
      }
    }
  }
  FDM->State().BumonNo = 2;
  // No departments are registered in this test; the copy routines get what they need from the
  // number and its text.
  FDM->State().BumonCode = "2";
  FDM->WkamokuCopy();
  {
    std::unique_ptr<TKORVALTable> work = Open(FDM->Work(), "kamoku");
    ASSERT_EQ(work->RecordCount(), 2);
    work->First();
    EXPECT_EQ(work->FieldByName("code")->AsString(), "201");
    EXPECT_EQ(work->FieldByName("科目名")->AsString(), "科目201");
    EXPECT_EQ(work->FieldByName("予算")->AsCurrency(), Yen(1000));
    // The 77 of the books is not copied, so the calculators start from an empty column.
    EXPECT_TRUE(work->FieldByName("借方")->IsNull());
    EXPECT_EQ(work->FieldByName("FlgP")->AsInteger(), 1);
    std::unique_ptr<TKORVALTable> lines = Open(FDM->Work(), "kamoku2");
    ASSERT_EQ(lines->RecordCount(), 2);
    EXPECT_EQ(lines->FieldByName("SNo")->AsInteger(), 201);
    EXPECT_TRUE(lines->FieldByName("比")->IsNull());
    EXPECT_EQ(lines->FieldByName("code")->AsString(), "201");
    std::unique_ptr<TKORVALTable> subs = Open(FDM->Work(), "hojokamoku");
    ASSERT_EQ(subs->RecordCount(), 2);
    EXPECT_EQ(subs->FieldByName("補助科目名")->AsString(), "補助201");
    // The sub-account balance, unlike the period columns of the accounts, is carried over.
    EXPECT_EQ(subs->FieldByName("残高")->AsCurrency(), Yen(5));
    // The calculators' figures, then back into department 2's rows.
    work->Edit();
    work->FieldByName("借方")->SetAsCurrency(Yen(123));
    work->Post();
    // Edits the first sub-account, where the freshly opened table stands. Together with the 123
    // above it gives two figures to find again in the books.
    subs->Edit();
    subs->FieldByName("残高")->SetAsCurrency(Yen(9));
    subs->Post();
  }
  FDM->CopyWdataToMdata();
  {
    std::unique_ptr<TKORVALTable> accounts = Open(FDM->Data(), "Mkamoku");
    // In the books the key starts with the department; the work tables have no such column and are
    // searched by code alone.
    ASSERT_TRUE(accounts->FindKey({fw::Variant(int32_t(2)), fw::Variant("201")}));
    EXPECT_EQ(accounts->FieldByName("借方")->AsCurrency(), Yen(123));
    // The copy back does not lose the budget, which made the round trip through the work table.
    EXPECT_EQ(accounts->FieldByName("予算")->AsCurrency(), Yen(1000));
    ASSERT_TRUE(accounts->FindKey({fw::Variant(int32_t(1)), fw::Variant("101")}));
    // Department 1 keeps its 77: writing back touches the rows of the current department.
    EXPECT_EQ(accounts->FieldByName("借方")->AsCurrency(), Yen(77));
    std::unique_ptr<TKORVALTable> subs = Open(FDM->Data(), "Mhojokamoku");
    ASSERT_TRUE(subs->FindKey({fw::Variant(int32_t(2)), fw::Variant("201"), fw::Variant("01")}));
    EXPECT_EQ(subs->FieldByName("残高")->AsCurrency(), Yen(9));
    // A renamed sub-account reaches the work table.
    subs->Edit();
    subs->FieldByName("補助科目名")->SetAsString("新しい名前");
    subs->Post();
  }
  // Brings over the name changed a moment ago in the books, without a full new copy of the work
  // tables.
  FDM->WkhojoCopy();
  std::unique_ptr<TKORVALTable> subs = Open(FDM->Work(), "hojokamoku");
  ASSERT_TRUE(subs->FindKey({fw::Variant("201"), fw::Variant("01")}));
  EXPECT_EQ(subs->FieldByName("補助科目名")->AsString(), "新しい名前");
}

// The monthly report's base rows: the department's accounts and lines,
// their code, name and attributes at the positions the report reads, the
// rest (the previous department's figures included) empty.
TEST_F(DataModuleTest, MonthlyReportBaseRowsOfOneDepartment) {
  // The report's tables as its calculator makes them, for one month.
  std::string flags;
  // Yields twelve columns, "FlgA" to "FlgL". With the code or number and the name in front they
  // make the first fourteen fields of both tables.
  for (char c = 'A'; c <= 'L'; ++c) flags += std::string("\"Flg") + c + "\" INTEGER, ";
  // These two sit at positions 14 and 15. The tables then part ways: position 16 is "dumy" in the
  // first and "Code" in the second.
  const std::string tail = "\"FlgAN\" INTEGER, \"kubun\" INTEGER, ";
  const std::string months = "\"前残高\" MONEY, \"　4月\" MONEY, \"計\" MONEY, ";
  FDM->Work().Execute("CREATE TABLE \"Mtukibetu\" (\"code\" VARCHAR(5), \"科目名\" VARCHAR(40), " +
                      flags + tail + "\"dumy\" INTEGER, " + months + "PRIMARY KEY (\"Code\"))");
  FDM->Work().Execute("CREATE TABLE \"Mtukibetu2\" (\"SNo\" INTEGER, \"科目名\" VARCHAR(40), " +
                      flags + tail + "\"Code\" VARCHAR(5), " + months + "PRIMARY KEY (\"SNo\"))");
  {
    std::unique_ptr<TKORVALTable> accounts = Open(FDM->Data(), "Mkamoku");
    std::unique_ptr<TKORVALTable> lines = Open(FDM->Data(), "Mkamoku2");
    for (int department : {1, 2}) {
      for (int n = 1; n <= 2; ++n) {
        const std::string code = std::to_string(department * 100 + n);
        accounts->Append();
        accounts->FieldByName("B_ID")->SetAsInteger(department);
        accounts->FieldByName("code")->SetAsString(code);
        accounts->FieldByName("科目名")->SetAsString("科目" + code);
        accounts->FieldByName("FlgA")->SetAsInteger(n);
        accounts->FieldByName("FlgL")->SetAsInteger(department);
        // Filled in the books so that finding it empty in the report proves it was not copied.
        accounts->FieldByName("FlgAN")->SetAsInteger(9);
        accounts->Post();
        lines->Append();
        lines->FieldByName("B_ID")->SetAsInteger(department);
        // Numbers 11 and 12 for department 1, 21 and 22 for department 2.
        lines->FieldByName("SNo")->SetAsInteger(department * 10 + n);
        lines->FieldByName("科目名")->SetAsString("行" + code);
        lines->FieldByName("FlgB")->SetAsInteger(3);
        lines->FieldByName("code")->SetAsString(code);
        lines->Post();
      }
    }
  }
  {
    // A row of department 1's report: it goes.
    std::unique_ptr<TKORVALTable> report = Open(FDM->Work(), "Mtukibetu");
    // Both the stale row and its figure have to vanish, so the rebuilt table must count two rows
    // and show empty amounts.
    report->Append();
    report->FieldByName("code")->SetAsString("101");
    report->FieldByName("計")->SetAsCurrency(Yen(5));
    report->Post();
  }
  FDM->State().BumonNo = 2;
  FDM->State().BumonCode = "2";
  FDM->WtukibetuCopy();

  std::unique_ptr<TKORVALTable> report = Open(FDM->Work(), "Mtukibetu");
  ASSERT_EQ(report->RecordCount(), 2);
  report->First();
  // Read by position as well as by name, because the report relies on where the columns stand.
  EXPECT_EQ(report->Fields(0)->AsString(), "201");
  EXPECT_EQ(report->Fields(1)->AsString(), "科目201");
  EXPECT_EQ(report->FieldByName("FlgA")->AsInteger(), 1);
  EXPECT_EQ(report->FieldByName("FlgL")->AsInteger(), 2);
  EXPECT_TRUE(report->FieldByName("FlgAN")->IsNull());  // past the fourteen
  EXPECT_TRUE(report->FieldByName("計")->IsNull());
  report->Next();
  EXPECT_EQ(report->Fields(0)->AsString(), "202");
  EXPECT_EQ(report->FieldByName("FlgA")->AsInteger(), 2);

  std::unique_ptr<TKORVALTable> lines = Open(FDM->Work(), "Mtukibetu2");
  ASSERT_EQ(lines->RecordCount(), 2);
  lines->First();
  EXPECT_EQ(lines->Fields(0)->AsInteger(), 21);
  EXPECT_EQ(lines->Fields(1)->AsString(), "行201");
  EXPECT_EQ(lines->FieldByName("FlgB")->AsInteger(), 3);
  // The account code reaches the line although it lies behind the skipped "FlgAN" and "kubun".
  EXPECT_EQ(lines->FieldByName("Code")->AsString(), "201");
  EXPECT_TRUE(lines->FieldByName("kubun")->IsNull());
}

TEST_F(DataModuleTest, TaxConstantsByDate) {
  struct TCase {
    int Year, Month, Day;
    double ZeiKomiRitu, ZeiRitu, KokuZeiRitu, ChihouZeiWari;
  };
  // Both changes of rate are tested on the last day before and on the first day after. The local
  // share is local tax over national tax: at 10 per cent it is 2.2 over 7.8, at 8 per cent 1.7
  // over 6.3, at 5 per cent 1 over 4.
  const TCase cases[] = {{2014, 3, 31, 1.05, 0.05, 0.04, 0.25},
                         {2014, 4, 1, 1.08, 0.08, 0.063, 17.0 / 63.0},
                         {2019, 9, 30, 1.08, 0.08, 0.063, 17.0 / 63.0},
                         {2019, 10, 1, 1.10, 0.10, 0.078, 22.0 / 78.0}};
  for (const TCase& c : cases) {
    // Names the failing case as one number, such as 20140331.
    SCOPED_TRACE(c.Year * 10000 + c.Month * 100 + c.Day);
    FDM->ConstInitil2(rtl::EncodeDate(c.Year, c.Month, c.Day));
    const TAppState& state = FDM->State();
    EXPECT_DOUBLE_EQ(state.ZeiKomiRitu, c.ZeiKomiRitu);
    EXPECT_DOUBLE_EQ(state.ZeiRitu, c.ZeiRitu);
    EXPECT_DOUBLE_EQ(state.KokuZeiRitu, c.KokuZeiRitu);
    EXPECT_DOUBLE_EQ(state.ChihouZeiWari, c.ChihouZeiWari);
    // The whole table is compared: entries 3 and 5 take the factor with tax included, and the
    // others must be 0.
    EXPECT_EQ(state.ZeiRituTbl, (std::array<double, 6>{0, 0, 0, c.ZeiKomiRitu, 0, c.ZeiKomiRitu}));
  }
}

TEST_F(DataModuleTest, BooksOptionsAndTaxClassNames) {
  {
    std::unique_ptr<TKORVALTable> head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("PM3")->SetAsInteger(0);
    head->FieldByName("PM5")->SetAsInteger(1);
    head->Post();
  }
  FDM->ConstInitil();
  EXPECT_EQ(FDM->State().DenpyoMaxLines, 99);
  EXPECT_EQ(FDM->State().SyohizeiKubun[1], "課　税");
  EXPECT_EQ(FDM->State().SyohizeiKubun[12], "個対応5%");
  EXPECT_EQ(FDM->State().TitlePL, "活動計算書");
  {
    // The one header row is edited, not joined by a second, so the next call reads the changed
    // options.
    std::unique_ptr<TKORVALTable> head = Open(FDM->Data(), "Head");
    head->Edit();
    head->FieldByName("PM3")->SetAsInteger(1);
    head->FieldByName("PM5")->SetAsInteger(0);
    head->Post();
  }
  // Called again on the same state to show that it replaces earlier values: entry 12 had a name
  // after the first call and must now be empty.
  FDM->ConstInitil();
  EXPECT_EQ(FDM->State().SyohizeiMode, 1);
  EXPECT_EQ(FDM->State().DenpyoMaxLines, 20);
  EXPECT_EQ(FDM->State().SyohizeiKubun[6], "仕入率40%");
  EXPECT_EQ(FDM->State().SyohizeiKubun[12], "");
}

// Covers the text function and the format builder behind the header dates, in both calendars.
TEST(DateDisplay, EraAndWesternTexts) {
  struct TCase {
    int Year, Month, Day, Seireki, Kubun;
    const char* Text;
  };
  // The last day of April 2019 is still year 31 of the old era, and the next day is year 01 of the
  // new one. Years have two digits in era texts; month and day are padded with a space in the
  // "from" and "until" forms but not in the plain one. A Kubun of 3 or a Seireki of 2 gives an
  // empty text.
  const TCase cases[] = {
      {2019, 4, 30, 0, 0, "平成31年4月30日"},
      {2019, 5, 1, 0, 0, "令和01年5月1日"},
      {2025, 4, 1, 0, 1, "令和07年 4月 1日から"},
      {2026, 3, 31, 0, 2, "令和08年 3月31日まで"},
      {2025, 4, 1, 1, 0, "2025年4月1日"},
      {2025, 4, 1, 1, 1, "2025年 4月 1日から"},
      {2026, 12, 31, 1, 2, "2026年12月31日まで"},
      {2025, 4, 1, 0, 3, ""},
      {2025, 4, 1, 2, 0, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DisplayDate(rtl::EncodeDate(c.Year, c.Month, c.Day), c.Seireki, c.Kubun), c.Text);
  }
  const rtl::TDateTime from = rtl::EncodeDate(2025, 4, 1);
  const rtl::TDateTime to = rtl::EncodeDate(2026, 3, 31);
  // The result holds formats, not finished texts, so each is applied to a date to check it.
  const THeadDateFormats era = HeadDateFormats(0, from, to, 0);
  EXPECT_EQ(FormatDate(era.Kaikeikisyu, from), "令和07 年度");
  EXPECT_EQ(FormatDate(era.Jikijitu, from), "令和07年 4月 1日から");
  EXPECT_EQ(FormatDate(era.Itarikijitu, to), "令和08年 3月31日まで");
  // The last argument at 1 drops the padding and the closing word from the end date.
  EXPECT_EQ(FormatDate(HeadDateFormats(0, from, to, 1).Itarikijitu, to), "令和08年3月31日");
  const THeadDateFormats western = HeadDateFormats(1, rtl::EncodeDate(2025, 10, 10), to, 0);
  EXPECT_EQ(FormatDate(western.Kaikeikisyu, from), "2025 年度");
  // Formatted with the same date the format was built for; two-digit month and day need no
  // padding.
  EXPECT_EQ(FormatDate(western.Jikijitu, rtl::EncodeDate(2025, 10, 10)), "2025年10月10日から");
  EXPECT_EQ(FormatDate(HeadDateFormats(1, from, to, 1).Itarikijitu, to), "2026年3月31日");
}

TEST_F(DataModuleTest, RekiSetsTheHeaderDateFormats) {
  {
    std::unique_ptr<TKORVALTable> work = Open(FDM->Work(), "Head");
    work->Append();
    work->FieldByName("会計期首")->SetAsDateTime(rtl::EncodeDate(2025, 4, 1));
    work->FieldByName("自期日")->SetAsDateTime(rtl::EncodeDate(2025, 4, 1));
    work->FieldByName("至期日")->SetAsDateTime(rtl::EncodeDate(2026, 3, 31));
    work->Post();
  }
  // The calendar is read from the state, so it is set before reki builds the formats.
  FDM->State().SeirekiFlg = 0;
  FDM->reki(0);
  // The test does not open DispHead itself; reki has to leave it open for the fields to be read
  // here.
  EXPECT_EQ(FDM->DispHead().FieldByName("会計期首")->DisplayText(), "令和07 年度");
  EXPECT_EQ(FDM->DispHead().FieldByName("自期日")->DisplayText(), "令和07年 4月 1日から");
  EXPECT_EQ(FDM->DispHead().FieldByName("至期日")->DisplayText(), "令和08年 3月31日まで");
  // The same calendar setting governs dspDate, here in the plain form without padding.
  EXPECT_EQ(FDM->dspDate(rtl::EncodeDate(2025, 4, 1), 0), "令和07年4月1日");
}

TEST(UserFolders, FollowTheXdgVariables) {
  const char* names[3] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"};
  // An optional keeps an unset variable apart from an empty one, so that the end of the test can
  // restore either state.
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("HOME", "/home/u", 1);
  unsetenv("XDG_DATA_HOME");
  setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
  // Both fall back to the home folder: one variable is unset, the other holds a relative path.
  EXPECT_EQ(DefaultProgPathName(), "/home/u/.local/share/mitsubachi/");
  EXPECT_EQ(DefaultPrivateDir(), "/home/u/.cache/mitsubachi/tmp/");
  setenv("XDG_DATA_HOME", "/data", 1);
  // Given with a closing slash to check that it is not doubled in the result.
  setenv("XDG_CACHE_HOME", "/cache/", 1);
  EXPECT_EQ(DefaultProgPathName(), "/data/mitsubachi/");
  EXPECT_EQ(DefaultPrivateDir(), "/cache/mitsubachi/tmp/");
  // The environment belongs to the whole process. The checks above are non-fatal, so a failure
  // among them still reaches this restoration.
  for (size_t i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(FiscalYear, EndsOneYearOnLessADay) {
  EXPECT_EQ(FiscalYearEnd(rtl::EncodeDate(2025, 4, 1)), rtl::EncodeDate(2026, 3, 31));
  // 29 February 2025 does not exist. The year must end on 28 February, not on the 27th that
  // stepping back from a clipped 28 February would give.
  EXPECT_EQ(FiscalYearEnd(rtl::EncodeDate(2024, 2, 29)), rtl::EncodeDate(2025, 2, 28));
  EXPECT_EQ(FiscalYearEnd(rtl::EncodeDate(2025, 3, 1)), rtl::EncodeDate(2026, 2, 28));
  // One year on is 1 March 2024, and the day before it is the leap day.
  EXPECT_EQ(FiscalYearEnd(rtl::EncodeDate(2023, 3, 1)), rtl::EncodeDate(2024, 2, 29));
  EXPECT_EQ(FiscalYearEnd(rtl::EncodeDate(2025, 1, 1)), rtl::EncodeDate(2025, 12, 31));
}

TEST_F(DataModuleTest, RatiosInPerCentBecomePerMille) {
  FDM->Data().Execute("ALTER TABLE \"anbunwari\" ADD \"bumon1\" INTEGER, ADD \"bumon2\" INTEGER");
  {
    std::unique_ptr<TKORVALTable> table = Open(FDM->Data(), "anbunwari");
    // Row 512 totals 90, so a total below 100 must be converted too. Row 513 has "FlgA" 1 and is
    // expected to stay as it is.
    const std::tuple<const char*, int, int, int, int> rows[] = {
        {"511", 0, 100, 60, 40}, {"512", 0, 90, 50, 40}, {"513", 1, 100, 70, 30}};
    for (const auto& [code, flgA, total, r1, r2] : rows) {
      table->Append();
      table->FieldByName("code")->SetAsString(code);
      table->FieldByName("FlgA")->SetAsInteger(flgA);
      table->FieldByName("合計")->SetAsInteger(total);
      table->FieldByName("bumon1")->SetAsInteger(r1);
      table->FieldByName("bumon2")->SetAsInteger(r2);
      table->Post();
    }
  }
  FDM->anbunrituhenkou();
  // The conversion reports itself once, not once per row.
  ASSERT_EQ(FSink.Shown.size(), 1u);
  // Opens the table anew at each call, so it reads what is stored after the conversion.
  auto row = [&](const char* code) {
    std::unique_ptr<TKORVALTable> table = Open(FDM->Data(), "anbunwari");
    EXPECT_TRUE(table->FindKey({fw::Variant(code)}));
    return std::vector<int>{table->FieldByName("合計")->AsInteger(),
                            table->FieldByName("bumon1")->AsInteger(),
                            table->FieldByName("bumon2")->AsInteger()};
  };
  EXPECT_EQ(row("511"), (std::vector<int>{1000, 600, 400}));
  EXPECT_EQ(row("512"), (std::vector<int>{900, 500, 400}));
  EXPECT_EQ(row("513"), (std::vector<int>{100, 70, 30}));
  // Already per mille: nothing more.
  FDM->anbunrituhenkou();
  // The sink was not cleared, so a count still at one means that the second run reported nothing;
  // a repeated conversion would have made 10000 of 1000.
  EXPECT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(row("511"), (std::vector<int>{1000, 600, 400}));
}

TEST_F(DataModuleTest, FormSettingsAreFoundOrAppendedByID) {
  {
    TFormSettings settings(FDM->Program(), 151);
    EXPECT_FALSE(settings.Found());
    // The second argument is the caller's default, returned while nothing is stored.
    EXPECT_EQ(settings.P(1, 7), 7);
    settings.SetP(1, 2);
    settings.SetS(3, "科目一覧");
    settings.SetD(1, rtl::EncodeDate(2025, 4, 1));
    settings.Save();
  }
  {
    // A new object on the same ID, so the values must have come from the table and not from
    // memory.
    TFormSettings settings(FDM->Program(), 151);
    EXPECT_TRUE(settings.Found());
    EXPECT_EQ(settings.P(1, 7), 2);
    EXPECT_EQ(settings.P(2, 7), 7);  // empty: the form's default
    EXPECT_EQ(settings.S(3, ""), "科目一覧");
    EXPECT_EQ(settings.D(1, 0), rtl::EncodeDate(2025, 4, 1));
    EXPECT_DOUBLE_EQ(settings.F(1, 1.5), 1.5);
    // Zero is a stored value, unlike an empty field: read back below it gives 0 and not the
    // default 7.
    settings.SetP(1, 0);
    settings.Save();
  }
  TFormSettings other(FDM->Program(), 201);
  EXPECT_FALSE(other.Found());
  other.SetF(2, 12.5);
  other.Save();
  // Saving the settings of form 201 must not disturb those of form 151.
  EXPECT_EQ(TFormSettings(FDM->Program(), 151).P(1, 7), 0);
  EXPECT_DOUBLE_EQ(TFormSettings(FDM->Program(), 201).F(2, 0), 12.5);
  std::unique_ptr<TKORVALTable> regist = Open(FDM->Program(), "Regist");
  // Three saves leave two rows, because the second save for 151 updated its row.
  EXPECT_EQ(regist->RecordCount(), 2);
  // Index 21 lies outside the P settings and must be refused with an exception.
  EXPECT_THROW(TFormSettings(FDM->Program(), 1).SetP(21, 0), std::out_of_range);
}

}  // namespace
}  // namespace app
