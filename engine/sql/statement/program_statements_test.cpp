// The statements the bookkeeping program runs on its folders, in the
// program's own words and order: writing and correcting a journal slip in
// one transaction, deleting slips by number range, moving and exchanging
// departments (with their slip numbers) and moving journal patterns. Every
// index of every table they touch stays consistent.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/statement/testing/schema_scripts.h"
#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;
using testing::TStatementWorld;

class ProgramStatements : public ::testing::Test {
protected:
  ProgramStatements() {
    for (const testing::TTable& table : testing::DATA_FOLDER) {
      W.Exec(testing::CreateTableText(table));
      for (const auto& index : table.Indexes) W.Exec(testing::CreateIndexText(table, index));
    }
  }

  // Runs `sql` (UTF-8, "?" markers) with integer parameters in marker order.
  int32_t Exec(const std::string& sql, const std::vector<int32_t>& parameters = {}) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(sql));
    std::vector<TFieldDefinition> fields(parameters.size());
    std::vector<const TFieldDefinition*> pointers;
    std::vector<uint8_t> buffer(parameters.size() * 5);
    for (size_t i = 0; i < parameters.size(); ++i) {
      fields[i].DataType = DATATYPE_INTEGER;
      fields[i].DataSize = 4;
      fields[i].Offset = static_cast<uint16_t>(i * 5);
      buffer[i * 5] = 1;
      EncodeFixed32(&buffer[i * 5 + 1], static_cast<uint32_t>(parameters[i]));
      pointers.push_back(&fields[i]);
    }
    statement.SetStatementParameters(static_cast<int32_t>(parameters.size()), pointers,
                                     buffer.data());
    return W.Run(statement);
  }

  // The slip writer: the old lines go, the slip's lines come, one unit.
  void WriteSlip(int32_t number, int32_t department, const std::vector<int32_t>& amounts) {
    Exec("START TRANSACTION");
    Exec("Delete From denpyou1 where SNo= ?", {number});
    for (size_t line = 0; line < amounts.size(); ++line) {
      const std::string a = std::to_string(amounts[line]);
      Exec(
          "INSERT INTO denpyou1 (SNo, Sub_No, hizuke, Lcode, Rcode, Lkingaku, Rkingaku, "
          "tekiyou1, FlgT, FlgW) VALUES (?, ?, '2024-06-01', '111', '511', " +
              a + ", " + a + ", '寄付金', ?, 0)",
          {number, static_cast<int32_t>(line + 1), department});
    }
    Exec("COMMIT FLUSH");
  }

  Lines Journal() {
    return W.Rows("SELECT SNo, Sub_No, FlgT, Lkingaku FROM denpyou1 ORDER BY SNo, Sub_No");
  }

  TStatementWorld W;
};

TEST_F(ProgramStatements, SlipWriteCorrectAndDelete) {
  WriteSlip(1, 1, {1000, 2000, 3000});
  WriteSlip(2, 1, {500});
  WriteSlip(1, 1, {1500, 2500});  // corrected: the third line goes
  EXPECT_EQ(Journal(), (Lines{"1|1|1|1500", "1|2|1|2500", "2|1|1|500"}));
  WriteSlip(3, 2, {10});
  WriteSlip(4, 2, {20});
  EXPECT_EQ(Exec("Delete From denpyou1 where SNo>= ? and SNo<=?", {2, 3}), 2);
  EXPECT_EQ(Journal(), (Lines{"1|1|1|1500", "1|2|1|2500", "4|1|2|20"}));
  EXPECT_TRUE(W.Consistent("denpyou1"));
}

// Department 2 becomes department 3 (numbering per department), then
// departments 1 and 3 exchange places through the free code -1 and the
// slip-number ranges 1000000 and 2000000.
TEST_F(ProgramStatements, DepartmentMovesRenumberSlips) {
  WriteSlip(10001, 1, {100, 200});
  WriteSlip(10002, 1, {300});
  WriteSlip(20001, 2, {400, 500, 600});
  WriteSlip(990001, 0, {700});
  for (int b = 1; b <= 2; ++b) Exec("INSERT INTO Mkamoku (B_ID, code) VALUES (?, '111')", {b});

  const int a1 = 3, a2 = 2;
  const std::string from = std::to_string(a2), to = std::to_string(a1);
  Exec("Update Mkamoku     Set B_ID=" + to + " where B_ID=" + from + ";");
  Exec("Update denpyou1    Set flgT=" + to + " where flgT=" + from + ";");
  Exec("Update denpyou1    Set flgW=" + to + " where flgW=" + from + ";");
  EXPECT_EQ(Exec("Update denpyou1 Set SNo = FlgT*10000 + (SNo MOD 10000) where FlgT=" + to + ";"),
            3);
  EXPECT_EQ(Journal(), (Lines{"10001|1|1|100", "10001|2|1|200", "10002|1|1|300", "30001|1|3|400",
                              "30001|2|3|500", "30001|3|3|600", "990001|1|0|700"}));

  // The exchange of 1 and 3.
  for (const char* column : {"flgT", "flgW"}) {
    const std::string c = column;
    Exec("Update denpyou1 Set " + c + "=-1 where " + c + "=1");
    Exec("Update denpyou1 Set " + c + "=1 where " + c + "=3");
    Exec("Update denpyou1 Set " + c + "=3 where " + c + "=-1");
  }
  Exec("Update denpyou1   Set SNo = 100*10000  + (SNo MOD 10000) where FlgT=1");
  Exec("Update denpyou1   Set SNo = 200*10000  + (SNo MOD 10000) where FlgT=3");
  Exec("Update denpyou1   Set SNo = FlgT*10000 + (SNo MOD 10000) where FlgT=1");
  Exec("Update denpyou1   Set SNo = FlgT*10000 + (SNo MOD 10000) where FlgT=3");
  EXPECT_EQ(Journal(), (Lines{"10001|1|1|400", "10001|2|1|500", "10001|3|1|600", "30001|1|3|100",
                              "30001|2|3|200", "30002|1|3|300", "990001|1|0|700"}));
  EXPECT_EQ(W.Rows("SELECT B_ID FROM Mkamoku ORDER BY B_ID"), (Lines{"1", "3"}));
  EXPECT_TRUE(W.Consistent("denpyou1"));
  EXPECT_TRUE(W.Consistent("Mkamoku"));

  // Deleting a department's rows.
  EXPECT_EQ(Exec("Delete From Mkamoku      where B_ID=3"), 1);
  EXPECT_EQ(Exec("Delete From denpyou1     where flgT=3"), 3);
  EXPECT_TRUE(W.Consistent("denpyou1"));
}

// Inserting department 2 between 1 and 2 of two departments, then deleting
// it again: the ratio table rebuilt through TMPTB with a department column
// more (fewer), the rows copied by INSERT ... SELECT, the department codes
// moved up (down) one statement a row.
TEST_F(ProgramStatements, DepartmentInsertAndDelete) {
  auto createRatios = [&](int departments) {
    std::string sql =
        "Create Table anbunwari (code VarChar(5), 科目名 VarChar(40), FlgA Integer, FlgB Integer, "
        "FlgC Integer, 合計 Integer";
    for (int k = 1; k <= departments; ++k) sql += ", bumon" + std::to_string(k) + " Integer";
    W.Exec(sql + ", Primary Key (code))");
  };
  W.Exec("DROP TABLE anbunwari");
  createRatios(2);
  W.Exec("INSERT INTO anbunwari VALUES ('511', '人件費', 0, 0, 0, 1000, 600, 400)");
  W.Exec("INSERT INTO anbunwari VALUES ('521', '家賃', 0, 0, 0, 1000, 500, 500)");
  for (int code = 0; code <= 2; ++code)
    W.Exec("insert into Bumon(code, Bumonmei) Values(" + std::to_string(code) + ", 'b" +
           std::to_string(code) + "')");

  // Insert at P = 2.
  W.Exec("DROP TABLE IF EXISTS TMPTB");
  W.Exec("RENAME TABLE anbunwari TO TMPTB");
  createRatios(3);
  EXPECT_EQ(W.Exec("insert into anbunwari(code,科目名,FlgA,flgB,FlgC,合計,bumon1,bumon3) "
                   "Select * From TMPTB"),
            2);
  EXPECT_EQ(W.Rows("SELECT code, bumon1, bumon2, bumon3 FROM anbunwari ORDER BY code"),
            (Lines{"511|600|-|400", "521|500|-|500"}));
  EXPECT_EQ(W.Exec("update Bumon Set Code=3 where code=2"), 1);
  W.Exec("insert into Bumon(code) Values(2)");
  EXPECT_EQ(W.Rows("SELECT code, Bumonmei FROM Bumon ORDER BY code"),
            (Lines{"0|b0", "1|b1", "2|-", "3|b2"}));

  // Delete P = 2 again.
  W.Exec("DROP TABLE IF EXISTS TMPTB");
  W.Exec("RENAME TABLE anbunwari TO TMPTB");
  createRatios(2);
  EXPECT_EQ(W.Exec("insert into anbunwari Select code,科目名,FlgA,flgB,FlgC,合計,bumon1,bumon3 "
                   "From TMPTB"),
            2);
  EXPECT_EQ(W.Rows("SELECT code, bumon1, bumon2 FROM anbunwari ORDER BY code"),
            (Lines{"511|600|400", "521|500|500"}));
  EXPECT_EQ(W.Exec("Delete From Bumon where Code =2"), 1);
  EXPECT_EQ(W.Exec("update Bumon Set Code=2 where code=3"), 1);
  EXPECT_EQ(W.Rows("SELECT code, Bumonmei FROM Bumon ORDER BY code"),
            (Lines{"0|b0", "1|b1", "2|b2"}));
  EXPECT_TRUE(W.Consistent("anbunwari"));
  EXPECT_TRUE(W.Consistent("BUMON"));
}

// The slip screen's edit buffer, created anew by its exact text.
TEST_F(ProgramStatements, SlipEditBufferIsCreatedAnew) {
  const std::string create =
      "Create Table wkdenpyo(\n  SNo Integer,\n  Sub_No float,\n  Hizuke Date,\n"
      "  Lcode Char(5),\n  Rcode Char(5),\n  LHcode Char(3),\n  RHcode Char(3),\n"
      "  Lkamoku Char(40),\n  Rkamoku Char(40),\n  LHkamoku Char(20),\n  RHkamoku Char(20),\n"
      "  LKingaku Money,\n  RKingaku Money,\n  tekiyou1 Char(40),\n  tekiyou2 Char(40),\n"
      "  LflgF Integer,\n  RflgF Integer,\n  LflgS Integer,\n  RflgS Integer,\n"
      "  LkubunS Char(10),\n  RkubunS Char(10),\n  flgT Integer,\n  flgU Integer,\n"
      "  flgV Integer,\n  flgW Integer,\n  flgBumon Integer,\n  Bumonmei Char(20),\n"
      "  naitoriBumonmei CHAR(20),\n  Primary key(SNo,Sub_No)\n  )";
  for (int round = 0; round < 2; ++round) {
    W.Exec("DROP TABLE IF EXISTS wkdenpyo");
    W.Exec(create);
    for (int line = 1; line <= 20; ++line)
      W.Exec("INSERT INTO wkdenpyo (SNo, Sub_No) VALUES (7, " + std::to_string(line) + ")");
    // A line inserted before line 3 takes 2.9 before the renumbering.
    W.Exec("INSERT INTO wkdenpyo (SNo, Sub_No, tekiyou1) VALUES (7, 2.9, '挿入')");
    EXPECT_EQ(W.Rows("SELECT Sub_No, tekiyou1 FROM wkdenpyo WHERE Sub_No < 4 ORDER BY Sub_No"),
              (Lines{"1|-", "2|-", "2.9|挿入", "3|-"}));
  }
  EXPECT_TRUE(W.Consistent("wkdenpyo"));
}

// The journal patterns of the work folder: a group moved to another
// department (its key column), headers without a group removed.
TEST_F(ProgramStatements, PatternGroupsMove) {
  TStatementWorld work;
  for (const testing::TTable& table : testing::WORK_FOLDER)
    work.Exec(testing::CreateTableText(table));
  for (int gid = 1; gid <= 2; ++gid)
    for (int sno = 1; sno <= 3; ++sno)
      work.Exec("INSERT INTO DMem (GID, SNo, Sub_No, FlgT) VALUES (" + std::to_string(gid) + ", " +
                std::to_string(sno) + ", 1, " + std::to_string(gid) + ")");
  work.Exec("INSERT INTO DMem (SNo, Sub_No) VALUES (9, 1)");
  EXPECT_EQ(work.Exec("Delete From Dmem where GID is Null"), 1);
  EXPECT_EQ(work.Exec("update Dmem Set GID=5 , FlgT=5 where GID=1"), 3);
  EXPECT_EQ(work.Exec("update DMem Set GID=FlgT"), 6);
  EXPECT_EQ(work.Rows("SELECT GID, SNo FROM DMem ORDER BY GID, SNo"),
            (Lines{"2|1", "2|2", "2|3", "5|1", "5|2", "5|3"}));
  EXPECT_TRUE(work.Consistent("DMem"));
}

}  // namespace
}  // namespace korval
