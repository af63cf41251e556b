// Taking over another edition's books over real tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/journal_query.h"
#include "app/journal/link/link_import.h"
#include "app/journal/testing/journal_fixture.h"
#include "app/journal/tools/table_swap.h"

namespace app::journal {
namespace {

// Sets up a book with two accounts, one journal line and the link tables, plus the other edition's
// four files, whose rows are chosen so that some lines can be imported and some have to be
// dropped. Links live in the tables, not in the model object, so a test may link through one
// TLinkImport and import through another.
class LinkImportTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FSink.Answer = fw::TMsgButton::Yes;
    FFiles = FRoot + "prog/";
    FDM->Data().Execute("UPDATE BUMON SET F1 = 1 WHERE code > 0");
    // The starting values tell replacing from keeping: after an import 500 is cleared, 9 gives way
    // to 5000 and FlgM stays 7. The 4 on 52100 below must vanish too, leaving 700 and not 704.
    FDM->Data().Execute(
        "INSERT INTO Mkamoku (B_ID, code, 科目名, 当初予算, 期首繰越, FlgM) VALUES "
        "(1, '11100', '現金', 500, 9, 7)");
    FDM->Data().Execute(
        "INSERT INTO Mkamoku (B_ID, code, 科目名, 期首繰越) VALUES (1, '52100', '消耗品費', 4)");
    AddJournalLine(1, 1, 1);
    Link().CreateTables();
    WriteFiles();
  }

  TLinkImport Link() { return TLinkImport(*FDM, FSink); }

  // Binary mode keeps the CR LF pairs of the literals as written, after a UTF-8 byte order mark.
  // An existing file is truncated.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(FFiles + name, std::ios::binary);
    out << "\xEF\xBB\xBF" << text;
  }

  void WriteFiles() {
    Write("XBUMON.CSV",
          "\"code\",\"bumonmei\",\"P1\"\r\n0,\"共通\",0\r\n1,\"本部X\",1\r\n2,\"事業X\",1\r\n");
    // 00210 alone has FlgC set, so its figures are subtracted when it shares an account with
    // 00200. 00300 stays unlinked in LinkAll, and 00900 with FlgA 1 is a total.
    Write("Xkamoku.CSV",
          "\"code\",\"科目名\",\"FlgA\",\"FlgC\"\r\n\"00100\",\"現金X\",0,\r\n"
          "\"00200\",\"消耗品X\",0,\r\n\"00210\",\"雑費X\",0,1\r\n\"00300\",\"未連結\",0,\r\n"
          "\"00900\",\"計\",1,\r\n");
    // Department 2 is left unlinked, so its 777 must not reach 11100, which ends at 5000. The
    // empty prior-year field of 00100 comes out as 0.
    Write("XMkamoku.CSV",
          "\"BID\",\"code\",\"期首繰越\",\"前年実績\"\r\n1,\"00200\",1000,10\r\n"
          "1,\"00210\",300,3\r\n1,\"00100\",5000,\r\n2,\"00100\",777,\r\n");
    Write("Xdenpyou1.CSV",
          "\"SNo\",\"Sub_No\",\"hizuke\",\"Lcode\",\"Rcode\",\"Lkingaku\",\"Rkingaku\","
          "\"tekiyou1\",\"FlgT\"\r\n"
          "11,1,\"2025/04/05\",\"00200\",\"00100\",1000,1000,\"購入\",1\r\n"
          "11,2,\"2025/04/05\",\"00200\",\"00300\",500,500,\"片側未連結\",1\r\n"
          "12,1,\"2025/04/06\",\"00200\",\"00300\",800,0,\"複合\",1\r\n"
          "13,1,\"2025/04/06\",\"00200\",\"00100\",100,100,\"部門未連結\",2\r\n"
          "14,1,\"2025/04/07\",\"00200\",\"00100\",200,200,\"共通\",0\r\n");
  }

  // StepTwo must come first, because it loads the codes that are linked afterwards. A failed
  // ASSERT leaves just this helper, and the calling test carries on.
  void LinkAll() {
    TLinkImport link = Link();
    ASSERT_TRUE(link.StepTwo(FFiles));
    ASSERT_TRUE(link.LinkAccount("00100", "11100"));
    ASSERT_TRUE(link.LinkAccount("00200", "52100"));
    ASSERT_TRUE(link.LinkAccount("00210", "52100"));
    ASSERT_TRUE(link.LinkDepartment(1, 1));
  }

  // The journal's bytes followed by those of Mkamoku's files in a fixed order, so equal vectors
  // mean that both hold the same bytes as before. A file kind the table doesn't have is skipped.
  std::vector<char> Bytes() const {
    std::vector<char> bytes = JournalBytes();
    for (const char* ext : {".dat", ".idx", ".blb"}) {
      const std::filesystem::path file = FRoot + "data/Mkamoku" + ext;
      if (!std::filesystem::exists(file)) continue;
      std::ifstream in(file, std::ios::binary);
      bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
  }

  std::vector<std::string> Figures() {
    std::vector<std::string> rows;
    auto query = NewQuery(*FDM, FDM->Data(),
                          "SELECT B_ID, code, 当初予算, 期首繰越, 前年実績, FlgM FROM Mkamoku");
    query->Open();
    for (; !query->Eof(); query->Next()) {
      std::string row;
      for (int i = 0; i < query->FieldCount(); ++i) row += FieldText(*query->Fields(i)) + "|";
      rows.push_back(row);
    }
    return rows;
  }

  std::string FFiles;
};

TEST_F(LinkImportTest, ImportsLinkedLinesAndAddsUpOpeningFigures) {
  LinkAll();
  // Set to 1 so that the import's reset to 0 can be seen below.
  FDM->State().BumonMode = 1;
  std::vector<TDroppedLine> shown;
  TLinkImport link = Link();
  ASSERT_TRUE(link.Import([&](const std::vector<TDroppedLine>& dropped) {
    shown = dropped;
    return true;
  }));
  // Slips are renumbered from 1 without gaps: 11, 12 and 14 become 1, 2 and 3. The journal line
  // from SetUp is gone.
  EXPECT_EQ(Journal(),
            (testing::TRows{"1|1|52100||1000|11100||1000|購入|1||", "2|1|52100||800|||0|複合|1||",
                            "3|1|52100||200|11100||200|共通|0||"}));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].SNo, 11);
  EXPECT_EQ(shown[0].SubNo, 2);
  EXPECT_NE(shown[0].Reason.find("00300"), std::string::npos);
  EXPECT_EQ(shown[1].SNo, 13);
  EXPECT_NE(shown[1].Reason.find("部門 2"), std::string::npos);
  // 1000 - 300 (the side flags differ) on 52100; 5000 on 11100; the
  // budget cleared and the added flag kept.
  EXPECT_EQ(Figures(), (std::vector<std::string>{"1|11100||5000|0|7|", "1|52100||700|7||"}));
  EXPECT_EQ(FDM->State().BumonMode, 0);
  auto head = NewQuery(*FDM, FDM->Data(), "SELECT PM1 FROM Head");
  head->Open();
  if (!head->Eof()) {
    EXPECT_EQ(head->FieldByName("PM1")->AsInteger(), 0);
  }
}

TEST_F(LinkImportTest, FailureAtEachStepLeavesJournalAndFigures) {
  LinkAll();
  const std::vector<char> before = Bytes();
  // A case fails either while a table is being built or during the swap. Skip is the number of
  // matching swap steps let through first, so 1 fails when the swap is already partly done.
  struct TCase {
    std::optional<TLinkStep> Build;
    std::optional<TSwapStep> Swap;
    int Skip;
  };
  const TCase cases[] = {{TLinkStep::BuildJournal, {}, 0}, {TLinkStep::BuildFigures, {}, 0},
                         {{}, TSwapStep::SetAside, 0},     {{}, TSwapStep::SetAside, 1},
                         {{}, TSwapStep::SwapIn, 0},       {{}, TSwapStep::SwapIn, 1}};
  for (const TCase& c : cases) {
    TLinkImport link = Link();
    int seen = 0;
    link.OnStep = [&](TLinkStep step) {
      if (c.Build && step == *c.Build) throw std::runtime_error("注入");
    };
    link.OnSwapStep = [&](TSwapStep step) {
      // seen counts matching steps alone, since && stops before seen++ on the others. With Skip 1
      // the first SetAside compares 0 with 1 and passes, the second compares 1 with 1 and throws.
      if (c.Swap && step == *c.Swap && seen++ == c.Skip) throw std::runtime_error("注入");
    };
    EXPECT_FALSE(link.Import({}));
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(FDM->NewTable(FDM->Data(), "WTBL7")->Exists());
    EXPECT_FALSE(FDM->NewTable(FDM->Data(), TLinkImport::SCRATCH_FIGURES)->Exists());
    EXPECT_FALSE(FDM->NewTable(FDM->Data(), TTableSwap::AsideName("Mkamoku"))->Exists());
  }
  // Declining after the dropped lines were listed changes nothing either.
  EXPECT_FALSE(Link().Import([](const std::vector<TDroppedLine>&) { return false; }));
  EXPECT_EQ(Bytes(), before);
}

TEST_F(LinkImportTest, RefusalsAndMessages) {
  TLinkImport link = Link();
  link.StepOne();
  EXPECT_EQ(FSink.Shown.back(), link_text::CONVERTER_UNAVAILABLE);
  // With two files missing the message has to name both, not stop at the first.
  std::filesystem::remove(FFiles + "XMkamoku.CSV");
  std::filesystem::remove(FFiles + "Xdenpyou1.CSV");
  EXPECT_FALSE(link.StepTwo(FFiles));
  EXPECT_NE(FSink.Shown.back().find("XMkamoku.CSV"), std::string::npos);
  EXPECT_NE(FSink.Shown.back().find("Xdenpyou1.CSV"), std::string::npos);
  WriteFiles();
  LinkAll();
  // Totals take no link, on either side.
  EXPECT_FALSE(link.LinkAccount("00900", "11100"));
  EXPECT_EQ(FSink.Shown.back(), link_text::NO_LINK_NEEDED);
  EXPECT_FALSE(link.LinkAccount("00300", "90000"));
  EXPECT_FALSE(link.LinkDepartment(0, 1));
  EXPECT_EQ(FSink.Shown.back(), link_text::NO_DEPARTMENT_LINK_NEEDED);
  // A total linked by hand stops the import before anything changes.
  FDM->Data().Execute("UPDATE Link SET Nkamoku_CD = '11100' WHERE Xkamoku_CD = '00900'");
  const std::vector<char> before = Bytes();
  EXPECT_FALSE(link.Import({}));
  EXPECT_EQ(FSink.Shown.back(), std::string("00900") + link_text::TOTAL_LINKED);
  EXPECT_EQ(Bytes(), before);
  // A linked code this chart lacks is named at the next step ②.
  FDM->Data().Execute("UPDATE Link SET Nkamoku_CD = '99999' WHERE Xkamoku_CD = '00900'");
  // An unknown code brings a message but doesn't fail the step.
  ASSERT_TRUE(link.StepTwo(FFiles));
  EXPECT_EQ(FSink.Shown.back(),
            "社福コード00900に連結しているNPOコード99999は存在しませんのでご確認ください。");
  // Links survive step ②; removing them clears every linked column.
  std::vector<TLinkRow> rows = link.LinkRows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].NCode, "11100");
  EXPECT_EQ(rows[0].NName, "現金");
  EXPECT_TRUE(rows[4].Total);
  ASSERT_TRUE(link.RemoveLinks());
  for (const TLinkRow& row : link.LinkRows()) EXPECT_EQ(row.NCode, "") << row.XCode;
}

}  // namespace
}  // namespace app::journal
