// The statement table "BS" built from a work account table filled by hand:
// where each level and role puts the balance, the rows nothing is placed
// for, long names, the codes it refuses, and that a run replaces the last.
#include "app/totals/statements/statement_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {
namespace {

using testing::Yen;
using testing::YenOf;
using Amount = std::optional<int64_t>;

// Walks the edges of each level range (0 and 2, 4 and 8), the levels outside them (10, 51, -1,
// null) and the listed roles over different levels. The last case, role 111, shows that an
// unlisted role changes nothing.
TEST(PlaceAmountTest, PutsTheBalanceInTheColumnOfItsLevelThenOfItsRole) {
  const std::nullopt_t none = std::nullopt;
  struct TCase {
    std::optional<int32_t> FlgA, FlgG;
    Amount Kin0, Kin1, Kin2;
    std::optional<int32_t> FlgX;
  } const cases[] = {
      {0, none, 500, none, none, none},     {1, 0, 500, none, none, none},
      {2, none, 500, none, none, none},     {3, none, none, 500, none, 1},
      {4, none, none, none, 500, 1},        {8, none, none, none, 500, 1},
      {9, none, none, none, none, 1},       {10, none, none, none, none, none},
      {51, none, none, none, none, none},   {-1, none, none, none, none, none},
      {none, none, none, none, none, none}, {0, 100, none, 500, none, 1},
      {3, 110, none, 500, none, 1},         {0, 112, none, none, 500, 1},
      {3, 114, none, none, 500, 1},         {4, 140, none, none, 500, 1},
      {0, 141, none, none, 500, 1},         {9, 140, none, none, 500, 1},
      {0, 111, 500, none, none, none},
  };
  for (const TCase& c : cases) {
    // Null prints as -99 because -1 is itself one of the levels tested.
    SCOPED_TRACE(::testing::Message()
                 << "FlgA " << c.FlgA.value_or(-99) << " FlgG " << c.FlgG.value_or(-99));
    const TBsPlacement place = PlaceAmount(c.FlgA, c.FlgG, Yen(500));
    auto yen = [](const std::optional<rtl::TCurrency>& v) -> Amount {
      if (!v) return std::nullopt;
      // Raw() holds the amount multiplied by Scale, so the division gives whole yen again, 500 for
      // Yen(500).
      return v->Raw() / rtl::TCurrency::Scale;
    };
    EXPECT_EQ(yen(place.Kin0), c.Kin0);
    EXPECT_EQ(yen(place.Kin1), c.Kin1);
    EXPECT_EQ(yen(place.Kin2), c.Kin2);
    EXPECT_EQ(place.FlgX, c.FlgX);
  }
}

TEST(CodeNumberTest, TakesDigitsOnly) {
  EXPECT_EQ(CodeNumber("00100"), 100);
  EXPECT_EQ(CodeNumber("29999"), 29999);
  // Each text fails for its own reason: empty, a letter, a blank, a sign, full-width digits, which
  // are not the ASCII characters '0' to '9', and ten digits, one more than allowed.
  for (const char* bad : {"", "1A", " 100", "-100", "１００", "1234567890"}) {
    EXPECT_EQ(CodeNumber(bad), std::nullopt) << bad;
  }
}

// One account for Fill(); a field given as nullopt is not set, so it is stored as null.
struct TRow {
  const char* Code;
  std::string Name;
  std::optional<int32_t> FlgA, FlgB, FlgE, FlgG;
  std::optional<int64_t> Balance;
};

class StatementTableTest : public testing::TBookFixture {
protected:
  // Replaces whatever accounts the work table holds. Deleting the first row until the table is
  // empty avoids depending on where the cursor stands after a delete.
  void Fill(const std::vector<TRow>& rows) {
    auto kamoku = Open(FDM->Work(), "kamoku");
    while (!kamoku->IsEmpty()) {
      kamoku->First();
      kamoku->Delete();
    }
    for (const TRow& row : rows) {
      kamoku->Append();
      kamoku->FieldByName("code")->SetAsString(row.Code);
      kamoku->FieldByName("科目名")->SetAsString(row.Name);
      auto set = [&](const char* name, std::optional<int32_t> v) {
        if (v) kamoku->FieldByName(name)->SetAsInteger(*v);
      };
      set("FlgA", row.FlgA);
      set("FlgB", row.FlgB);
      set("FlgE", row.FlgE);
      set("FlgG", row.FlgG);
      if (row.Balance) kamoku->FieldByName("残高合計")->SetAsCurrency(Yen(*row.Balance));
      kamoku->Post();
    }
  }
  // Each row of "BS" in its own order: SNo, name, kin0-2, FlgX, FlgB, FlgG.
  std::vector<std::string> Table() {
    auto bs = Open(FDM->Work(), "BS");
    std::vector<std::string> rows;
    auto text = [](const fw::TField& f) { return f.IsNull() ? std::string("-") : f.AsString(); };
    auto yen = [](const fw::TField& f) {
      const Amount v = YenOf(f);
      return v ? std::to_string(*v) : std::string("-");
    };
    for (; !bs->Eof(); bs->Next()) {
      rows.push_back(text(*bs->FieldByName("SNo")) + "|" +
                     bs->FieldByName("kamokumei")->AsString() + "|" +
                     yen(*bs->FieldByName("kin0")) + "|" + yen(*bs->FieldByName("kin1")) + "|" +
                     yen(*bs->FieldByName("kin2")) + "|" + text(*bs->FieldByName("FlgX")) + "|" +
                     text(*bs->FieldByName("FlgB")) + "|" + text(*bs->FieldByName("FlgG")));
    }
    return rows;
  }
};

// Code "9" is filled in last and sorts after "69000" as text, yet comes first in the result,
// because the table is keyed by the number. Its level of -1 also shows that a row is written even
// when its 700 is placed nowhere.
TEST_F(StatementTableTest, BuildsOneRowPerAccountOfBothStatementsInNumericCodeOrder) {
  // With the indent in front this reaches the full width of the name column, so a column too
  // narrow would show up as a cut name.
  const std::string longName(40, 'N');  // a name that fills its field
  Fill({
      {"10000", "資産の部", 9, 1, 0, 0, std::nullopt},
      {"10110", "現金", 0, 1, 0, 0, 130000},
      {"10120", "普通預金", 0, 1, 0, 0, 0},  // zero: still a row, printed only by FlgX
      {"19000", "資産合計", 4, 1, 0, 0, 130000},
      {"31200", "当期正味財産増減額", 0, 1, 1, 110, 80000},
      {"38000", "正味財産合計", 3, 1, 1, 140, 120000},
      {"41100", longName, 0, 2, 1, 0, -5000},
      {"69000", "次期繰越正味財産額", 6, 2, 0, 141, 120000},
      {"9", "調整", -1, 2, 0, 0, 700},
  });
  TCalc3 calc(*FDM);
  ASSERT_EQ(calc.CalcC2(), std::nullopt);
  const std::vector<std::string> expected = {
      "9|\u3000調整|-|-|-|-|2|0",
      "10000|\u3000資産の部|-|-|-|1|1|0",
      "10110|\u3000現金|130000|-|-|-|1|0",
      "10120|\u3000普通預金|0|-|-|-|1|0",
      "19000|\u3000資産合計|-|-|130000|1|1|0",
      "31200|\u3000当期正味財産増減額|-|80000|-|1|1|110",
      "38000|\u3000正味財産合計|-|-|120000|1|1|140",
      "41100|\u3000" + longName + "|-5000|-|-|-|2|0",
      "69000|\u3000次期繰越正味財産額|-|-|120000|1|2|141",
  };
  EXPECT_EQ(Table(), expected);

  // A second run gives the same table, nothing of the first one left over.
  Fill({{"10110", "現金", 0, 1, 0, 0, 1}});
  ASSERT_EQ(calc.CalcC2(), std::nullopt);
  EXPECT_EQ(Table(), (std::vector<std::string>{"10110|\u3000現金|1|-|-|-|1|0"}));
  Fill({
      {"10000", "資産の部", 9, 1, 0, 0, std::nullopt},
      {"10110", "現金", 0, 1, 0, 0, 130000},
      {"10120", "普通預金", 0, 1, 0, 0, 0},
      {"19000", "資産合計", 4, 1, 0, 0, 130000},
      {"31200", "当期正味財産増減額", 0, 1, 1, 110, 80000},
      {"38000", "正味財産合計", 3, 1, 1, 140, 120000},
      {"41100", longName, 0, 2, 1, 0, -5000},
      {"69000", "次期繰越正味財産額", 6, 2, 0, 141, 120000},
      {"9", "調整", -1, 2, 0, 0, 700},
  });
  ASSERT_EQ(calc.CalcC2(), std::nullopt);
  // Run twice over the same accounts, so leftover rows would collide on the unique SNo or appear
  // twice.
  ASSERT_EQ(calc.CalcC2(), std::nullopt);
  EXPECT_EQ(Table(), expected);
}

// Both refusals are tried against a table known to be good. Its only amount is 100 while the
// refused sets use 1 and 2, so even a partly written new table would differ from it.
TEST_F(StatementTableTest, RefusesCodesThatAreNoNumberOrNameOneNumberAndKeepsTheLastTable) {
  Fill({{"10110", "現金", 0, 1, 0, 0, 100}});
  TCalc3 calc(*FDM);
  ASSERT_EQ(calc.CalcC2(), std::nullopt);
  const std::vector<std::string> before = Table();
  struct TCase {
    std::vector<TRow> Rows;
    const char* Message;
  } const cases[] = {
      {{{"0100", "甲", 0, 1, 0, 0, 1}, {"100", "乙", 0, 1, 0, 0, 2}},
       "科目コード「0100」と「100」が同じ番号になるため、決算書の表を作れません。"},
      {{{"10110", "現金", 0, 1, 0, 0, 1}, {"1A", "乙", 0, 1, 0, 0, 2}},
       "科目コード「1A」が数字ではないため、決算書の表を作れません。"},
  };
  // In the second case the bad code follows a valid account, so the refusal comes after a row has
  // already been accepted; the table must still be unchanged.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    Fill(c.Rows);
    EXPECT_EQ(calc.CalcC2(), std::optional<std::string>(c.Message));
    EXPECT_EQ(Table(), before);
  }
}

}  // namespace
}  // namespace app::totals
