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
    for (const testing::TTable& table : testing::kDataFolder) {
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
    return W.Rows("SELECT SNo, Sub_No, FlgT, Lkingaku FROM denpyou1 ORDER BY SNo");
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

// The journal patterns of the work folder: a group moved to another
// department (its key column), headers without a group removed.
TEST_F(ProgramStatements, PatternGroupsMove) {
  TStatementWorld work;
  for (const testing::TTable& table : testing::kWorkFolder)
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
