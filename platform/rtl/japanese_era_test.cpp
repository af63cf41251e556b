/*
 * Checks the era table against the date encoder, then the era letters of FormatDateTime on both
 * sides of the changes of era. Expected names are CP932 bytes, as in the table.
 */
#include "platform/rtl/japanese_era.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/date_text.h"

namespace {

const std::string MEIJI = "\x96\xbe\x8e\xa1";
const std::string TAISHO = "\x91\xe5\x90\xb3";
const std::string SHOWA = "\x8f\xba\x98\x61";
const std::string HEISEI = "\x95\xbd\x90\xac";
const std::string REIWA = "\x97\xdf\x98\x61";

TEST(JapaneseEra, TableStartsAtTheRightDays) {
  struct Start {
    int Y, M, D, Year;
  };
  const Start starts[] = {
      {1868, 1, 1, 1868}, {1912, 7, 30, 1912}, {1926, 12, 25, 1926},
      {1989, 1, 8, 1989}, {2019, 5, 1, 2019},
  };
  const auto eras = rtl::JapaneseEras();
  // Stops the test on a size mismatch, since the loop indexes both lists together.
  ASSERT_EQ(eras.size(), std::size(starts));
  for (size_t i = 0; i < eras.size(); ++i) {
    int32_t day = 0;
    ASSERT_TRUE(rtl::TryEncodeDayNumber(starts[i].Y, starts[i].M, starts[i].D, day));
    EXPECT_EQ(eras[i].StartDayNumber, day);
    EXPECT_EQ(eras[i].StartYear, starts[i].Year);
    // Two bytes make one CP932 character.
    EXPECT_EQ(eras[i].ShortName, eras[i].Name.substr(0, 2));
    EXPECT_EQ(rtl::FindJapaneseEra(day), &eras[i]);
    // The day before a start still belongs to the previous era, or to none before the first.
    EXPECT_EQ(rtl::FindJapaneseEra(day - 1), i == 0 ? nullptr : &eras[i - 1]);
  }
}

TEST(JapaneseEra, FormatDateTimeEraLetters) {
  struct Case {
    int Y, M, D;
    std::string Text;  // "gg ee/mm/dd"
  };
  // The 1867 row has no era, so both the name and the year come out empty and just " /12/31"
  // remains.
  const Case cases[] = {
      {2019, 5, 1, REIWA + " 01/05/01"},   {2019, 4, 30, HEISEI + " 31/04/30"},
      {1989, 1, 7, SHOWA + " 64/01/07"},   {1989, 1, 8, HEISEI + " 01/01/08"},
      {1926, 12, 25, SHOWA + " 01/12/25"}, {1926, 12, 24, TAISHO + " 15/12/24"},
      {1912, 7, 30, TAISHO + " 01/07/30"}, {1912, 7, 29, MEIJI + " 45/07/29"},
      {1868, 1, 1, MEIJI + " 01/01/01"},   {2024, 2, 29, REIWA + " 06/02/29"},
      {1867, 12, 31, " /12/31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FormatDateTime("gg ee/mm/dd", rtl::EncodeDate(c.Y, c.M, c.D)), c.Text)
        << c.Y << "-" << c.M << "-" << c.D;
  }
  // A single "g" gives the short name and a single "e" the year without padding: 2024 - 2019 + 1 =
  // 6.
  EXPECT_EQ(rtl::FormatDateTime("ge", rtl::EncodeDate(2024, 2, 29)), REIWA.substr(0, 2) + "6");
}

}  // namespace
