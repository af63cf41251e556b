// Variant kinds and their conversions.

#include <gtest/gtest.h>

#include "platform/dataset/variant.h"
#include "platform/rtl/exceptions.h"

namespace fw {
namespace {

// Checks that every way of building a Variant yields its own kind, and that conversions give the
// expected value or raise EConvertError. The first test runs a table with one value per TVarType
// and prints the expected kind's name on a mismatch; the second checks single conversions,
// equality and failures.
TEST(VariantTest, KindsAreToldApart) {
  struct TCase {
    Variant Value;
    TVarType Type;
  };
  const TCase cases[] = {
      {Variant(), TVarType::varEmpty},
      {Variant::Null(), TVarType::varNull},
      {Variant(int16_t{1}), TVarType::varSmallint},
      {Variant(1), TVarType::varInteger},
      {Variant(1.0f), TVarType::varSingle},
      {Variant(1.0), TVarType::varDouble},
      {Variant(rtl::TCurrency::FromRaw(1)), TVarType::varCurrency},
      {Variant::FromDate(1), TVarType::varDate},
      {Variant(true), TVarType::varBoolean},
      {Variant(int8_t{1}), TVarType::varShortInt},
      {Variant(uint8_t{1}), TVarType::varByte},
      {Variant(uint16_t{1}), TVarType::varWord},
      {Variant(uint32_t{1}), TVarType::varLongWord},
      {Variant(int64_t{1}), TVarType::varInt64},
      {Variant::FromAnsi("\x95\x5c"), TVarType::varString},
      {Variant("表"), TVarType::varUString},
      {Variant(Variant::TBytes{1}), TVarType::varBytes},
      {VarArrayOf({1, "a"}), TVarType::varArray},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Value.VarType(), c.Type) << Variant::TypeName(c.Type);
}

TEST(VariantTest, Conversions) {
  // The second byte, 5C, is also the ASCII backslash, so the character survives only if both bytes
  // are decoded as a pair.
  EXPECT_EQ(Variant::FromAnsi("\x95\x5c").AsString(), "表");
  EXPECT_EQ(Variant("表").AsAnsi(), "\x95\x5c");
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // Raw 25000 is 2.5; this takes the currency branch of AsInt64, not the rounding of doubles used
  // above.
  EXPECT_EQ(Variant(rtl::TCurrency::FromRaw(25000)).AsInt64(), 2);
  EXPECT_EQ(Variant(56.75).AsCurrency(), rtl::TCurrency::FromRaw(567500));
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_TRUE(Variant("false").IsText());
  EXPECT_FALSE(Variant("false").AsBoolean());
  // Equality compares the kind first and converts nothing, so equal numbers of different kinds
  // differ.
  EXPECT_EQ(Variant(int64_t{1}) == Variant(1), false);  // another kind
  EXPECT_EQ(VarArrayOf({1, "a"}), VarArrayOf({1, "a"}));
  EXPECT_THROW(Variant::Null().AsInteger(), rtl::EConvertError);
  EXPECT_THROW(Variant("x1").AsFloat(), rtl::EConvertError);
  // 2^40 fits Int64, so the range check in ConvertToInteger is what raises.
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), rtl::EConvertError);
  EXPECT_THROW(Variant(1).Items(), rtl::EConvertError);
}

}  // namespace
}  // namespace fw
