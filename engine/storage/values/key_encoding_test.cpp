/*
 * Checks that key bytes sort exactly as the field values they come from. A few fixed encodings are
 * compared byte by byte first; after that each test makes edge and random values for a data type,
 * and a shared helper sorts them by value, builds a key for each through BuildFieldKeyValue and
 * compares neighbours. Storing a value in record form, building its key and checking the order are
 * separate helpers, so a test supplies only the field, the values, a store function and, where the
 * natural order does not fit, its own comparison.
 */
#include "engine/storage/values/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/values/value_conversions.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> result;
  for (int v : values) result.push_back(static_cast<uint8_t>(v));
  return result;
}

// The encoders write through a bare pointer, so `size` must be the exact width of the encoder: a
// smaller one would be overrun, a larger one would leave extra zeros that fail the comparison.
template <typename Encode, typename T>
std::vector<uint8_t> KeyOf(Encode encode, T value, size_t size) {
  std::vector<uint8_t> key(size);
  encode(value, key.data());
  return key;
}

TEST(KeyEncoders, GoldenBytes) {
  EXPECT_EQ(KeyOf(IntegerToKeyBytes, 1, 4), Bytes({0x80, 0, 0, 1}));
  EXPECT_EQ(KeyOf(IntegerToKeyBytes, -1, 4), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  // The smallest value, 80000000, loses its only set bit when the sign bit is inverted, so it
  // becomes the lowest possible key.
  EXPECT_EQ(KeyOf(IntegerToKeyBytes, INT32_MIN, 4), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(KeyOf(IntegerToKeyBytes, INT32_MAX, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  // -2 is FFFE in 16 bits; inverting the sign bit gives 7FFE, below the 8000 of zero.
  EXPECT_EQ(KeyOf(SmallIntToKeyBytes, int16_t{-2}, 2), Bytes({0x7F, 0xFE}));
  EXPECT_EQ(KeyOf(WordToKeyBytes, uint16_t{1}, 2), Bytes({0x00, 0x01}));
  // 258 is 0102, so the last two bytes show that the high byte comes first.
  EXPECT_EQ(KeyOf(LargeIntToKeyBytes, int64_t{258}, 8), Bytes({0x80, 0, 0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(KeyOf(CurrencyToKeyBytes, int64_t{-1}, 8),
            Bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(KeyOf(FloatToKeyBytes, 0.0, 8), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  // -0.0 < 0 is false, so minus zero takes the non-negative branch, where its sign bit is already
  // set.
  EXPECT_EQ(KeyOf(FloatToKeyBytes, -0.0, 8), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  // -1.0 is BFF0 followed by zeros; inverting every bit gives 400F and then FF bytes, which sorts
  // below the BFF0 key of 1.0.
  EXPECT_EQ(KeyOf(FloatToKeyBytes, -1.0, 8),
            Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(KeyOf(FloatToKeyBytes, 1.0, 8), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
}

// A field definition of the type, with its sizes derived as a table would.
TFieldDefinition Field(uint8_t dataType, uint16_t length = 0) {
  TFieldDefinition definition;
  definition.DataType = dataType;
  definition.Length = length;
  // BuildFieldKeyValue takes the number of bytes to copy for strings and raw types from DataSize,
  // so it has to be derived before the definition is used.
  SetFieldDataSize(definition);
  return definition;
}

// Little-endian stored form of a value, as it stands in a record.
template <typename T>
std::vector<uint8_t> Stored(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  auto raw = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
  // bit_cast yields the host's byte order, while BuildFieldKeyValue decodes little-endian, so a
  // big-endian host has to reverse the bytes.
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  std::copy(raw.begin(), raw.end(), bytes.begin());
  return bytes;
}

// The key form of one stored value (without the null byte), built into a
// span of the key buffer with guard bytes around it.
std::vector<uint8_t> BuildKey(const TFieldDefinition& definition,
                              const std::vector<uint8_t>& stored, bool caseInsensitive = false) {
  const size_t size = static_cast<size_t>(GetFieldKeySize(definition));
  std::vector<uint8_t> key(size + 2, 0xEE);  // null byte slot + value + guard
  // Locale 0 folds without asking the locale table, so these tests need no engine context.
  BuildFieldKeyValue(definition, stored.data(), key.data(), caseInsensitive, 0);
  EXPECT_EQ(key[0], 0xEE) << "the null byte belongs to the caller";
  EXPECT_EQ(key.back(), 0xEE) << "the key form overran its span";
  return std::vector<uint8_t>(key.begin() + 1, key.end() - 1);
}

// Sorts the values naturally and checks that every adjacent pair of keys
// compares (unsigned bytes) exactly as the values do: the keys then sort as
// the values sort, and equal values get equal keys.
template <typename T, typename Less = std::less<T>>
void ExpectKeyOrderMatchesValueOrder(const TFieldDefinition& definition, std::vector<T> values,
                                     std::function<std::vector<uint8_t>(const T&)> store,
                                     Less less = Less(), bool caseInsensitive = false) {
  // Checking neighbours is enough because byte order is transitive; sorting also brings equal
  // values together, so that their keys are compared with each other.
  std::stable_sort(values.begin(), values.end(), less);
  std::vector<uint8_t> previous;
  for (size_t i = 0; i < values.size(); ++i) {
    std::vector<uint8_t> key = BuildKey(definition, store(values[i]), caseInsensitive);
    if (i > 0) {
      // After the sort the left value is less than or equivalent to the right one, so 1 is never
      // expected and a key order of 1 always fails.
      const int valueOrder = less(values[i - 1], values[i]) ? -1 : 0;
      // Vectors of uint8_t compare lexicographically and unsigned, which for keys of one length is
      // the order of memcmp. The check thus does not depend on CompareKeyBytes.
      const int keyOrder = previous < key ? -1 : (previous == key ? 0 : 1);
      // A failed ASSERT leaves only this helper; the calling test goes on with its next type.
      ASSERT_EQ(keyOrder, valueOrder) << "type " << int(definition.DataType) << " at " << i;
    }
    previous = std::move(key);
  }
}

// Every fourth value comes from a narrow range around zero, -3 to 3 or 0 to 3 when unsigned. This
// produces many duplicates and sign changes, which the full range of a wide type would rarely hit.
template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& random, std::initializer_list<T> edges, int count) {
  std::vector<T> values(edges);
  std::uniform_int_distribution<T> any(std::numeric_limits<T>::min(),
                                       std::numeric_limits<T>::max());
  T smallest = 0;
  // For an unsigned type -3 would wrap to a value above 3 and give the distribution an invalid
  // range.
  if constexpr (std::numeric_limits<T>::is_signed) smallest = -3;
  std::uniform_int_distribution<T> small(smallest, T(3));
  for (int i = 0; i < count; ++i) values.push_back(i % 4 == 0 ? small(random) : any(random));
  return values;
}

TEST(BuildFieldKeyValue, IntegerTypesSortAsTheirValues) {
  std::mt19937_64 random(20240601);
  for (uint8_t type : {DATATYPE_INTEGER, DATATYPE_DATE, DATATYPE_TIME}) {
    ExpectKeyOrderMatchesValueOrder<int32_t>(
        Field(type),
        RandomIntegers<int32_t>(random, {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX}, 3000),
        Stored<int32_t>);
  }
  ExpectKeyOrderMatchesValueOrder<int16_t>(
      Field(DATATYPE_SMALLINT),
      RandomIntegers<int16_t>(random, {INT16_MIN, -1, 0, 1, INT16_MAX}, 3000), Stored<int16_t>);
  // Booleans share the 16-bit encoding with words, so they are tested with the whole 16-bit range
  // and not just 0 and 1.
  for (uint8_t type : {DATATYPE_WORD, DATATYPE_BOOLEAN}) {
    ExpectKeyOrderMatchesValueOrder<uint16_t>(
        Field(type), RandomIntegers<uint16_t>(random, {0, 1, 255, 256, UINT16_MAX}, 3000),
        Stored<uint16_t>);
  }
  ExpectKeyOrderMatchesValueOrder<int64_t>(
      Field(DATATYPE_LARGEINT),
      RandomIntegers<int64_t>(random, {INT64_MIN, -1, 0, 1, INT64_MAX}, 3000), Stored<int64_t>);
}

TEST(BuildFieldKeyValue, FloatTypesSortAsTheirValues) {
  std::mt19937_64 random(77);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                1.5,
                                -1.5,
                                inf,
                                -inf,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::min(),
                                -std::numeric_limits<double>::min()};
  std::uniform_int_distribution<uint64_t> bits;
  std::uniform_real_distribution<double> near(-10.0, 10.0);
  for (int i = 0; i < 4000; ++i) {
    // Random bit patterns spread over the exponents, while the range from -10 to 10 gives ordinary
    // values of both signs.
    double v = i % 2 ? near(random) : std::bit_cast<double>(bits(random));
    // NaN compares false with everything, so it would break the ordering that the sort requires.
    if (std::isnan(v)) continue;
    values.push_back(v);
  }
  for (uint8_t type : {DATATYPE_FLOAT, DATATYPE_TIMESTAMP}) {
    ExpectKeyOrderMatchesValueOrder<double>(Field(type), values, Stored<double>);
  }
}

TEST(BuildFieldKeyValue, BcdSortsAsItsValue) {
  // Stored BCDs of mixed precisions and places (as tables of older programs
  // may hold them) next to the engine's own precision-32 form: equal values
  // must give equal keys whatever their layout.
  std::mt19937_64 random(1234);
  std::vector<std::array<uint8_t, 34>> values;
  auto add = [&](const rtl::TBcd& bcd) {
    std::array<uint8_t, 34> stored{};
    rtl::EncodeBcd(bcd, stored.data());
    values.push_back(stored);
  };
  auto addCurrency = [&](int decimals, rtl::TCurrency value) {
    std::array<uint8_t, 34> stored{};
    CurrencyToBCDValue(decimals, value, stored.data());
    values.push_back(stored);
  };
  addCurrency(4, rtl::CurrencyMinValue);
  addCurrency(4, rtl::CurrencyMaxValue);
  addCurrency(0, rtl::TCurrency());
  for (const char* text :
       {"0", "-0", "1.5", "1.50", "-1.5", "-1.50", "0.0001", "-0.0001", "922337203685477"}) {
    add(rtl::StrToBcd(text));
  }
  // At most 14 integer digits and 4 places keep each number below 100000000000000, inside the
  // currency range and exact at its scale of 10000. Rounding therefore cannot make two different
  // values share a key.
  std::uniform_int_distribution<int> digits(0, 14), places(0, 4), digit(0, 9);
  for (int i = 0; i < 2000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    const int integerDigits = digits(random);
    for (int d = 0; d < integerDigits; ++d) text += static_cast<char>('0' + digit(random));
    if (integerDigits == 0) text += '0';
    const int decimals = places(random);
    if (decimals > 0) {
      text += '.';
      for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + digit(random));
    }
    if (i % 2) {
      add(rtl::StrToBcd(text));
    } else {
      // `decimals` is the number of places in the text, so storing the value with it drops no
      // digit.
      addCurrency(decimals, rtl::StrToCurr(text));
    }
  }
  // The decoded numbers are compared, not the stored bytes: 1.5 and 1.50 count as equivalent here,
  // which makes the helper demand equal keys for them.
  auto less = [](const std::array<uint8_t, 34>& a, const std::array<uint8_t, 34>& b) {
    return rtl::BcdCompare(rtl::DecodeBcd(a.data()), rtl::DecodeBcd(b.data())) < 0;
  };
  ExpectKeyOrderMatchesValueOrder<std::array<uint8_t, 34>>(
      Field(DATATYPE_BCD), values,
      [](const std::array<uint8_t, 34>& v) { return std::vector<uint8_t>(v.begin(), v.end()); },
      less);
  // A BCD of precision 0 is the value 0.
  std::vector<uint8_t> zeroPrecision(34, 0);
  zeroPrecision[1] = 0x82;
  std::vector<uint8_t> zero(34);
  CurrencyToBCDValue(2, rtl::TCurrency(), zero.data());
  EXPECT_EQ(BuildKey(Field(DATATYPE_BCD), zeroPrecision), BuildKey(Field(DATATYPE_BCD), zero));
}

// Random CP932 text built from characters chosen to provoke byte-wise
// mistakes: ASCII letters, "\" and "]", and double-byte characters whose
// trail bytes are such ASCII bytes (ア 83 41, ソ 83 5C, 表 95 5C, ー 81 5B,
// ハ 83 6E) or above 0x80.
std::string RandomCp932(std::mt19937_64& random, size_t maxBytes) {
  static const char* const pieces[] = {"a",        "A",        "b",        "Z",        "z",
                                       "\\",       "]",        "_",        "0",        " ",
                                       "\x83\x41", "\x83\x5C", "\x95\x5C", "\x81\x5B", "\x83\x6E",
                                       "\x88\xA2", "\xE0\x40", "\xFC\xFC", "\xB1"};
  // The distribution includes its upper bound, hence the - 1.
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<size_t> length(0, maxBytes);
  std::string text;
  const size_t wanted = length(random);
  while (true) {
    const std::string_view piece = pieces[pick(random)];
    // A piece that no longer fits ends the text instead of being cut, so no double-byte character
    // loses its trail byte. The result may be shorter than `wanted`.
    if (text.size() + piece.size() > wanted) break;
    text += piece;
  }
  return text;
}

TEST(BuildFieldKeyValue, StringsSortAsTheirBytes) {
  std::mt19937_64 random(4242);
  const TFieldDefinition field = Field(DATATYPE_STRING, 12);
  std::vector<std::string> values = {"",         "a",        "ab", "abc",
                                     "\x83\x41", "\x83\x5C", "\\", "\xFC\xFC"};
  for (int i = 0; i < 3000; ++i) values.push_back(RandomCp932(random, 12));
  auto store = [&](const std::string& text) {
    // The zeros behind the copied text serve as its terminator, since a text of 12 bytes does not
    // fill the field.
    std::vector<uint8_t> stored(field.DataSize, 0);
    std::copy(text.begin(), text.end(), stored.begin());
    return stored;
  };
  // std::string orders its characters as unsigned bytes, so a lead byte such as 83 sorts above the
  // ASCII letters here as it does in the key.
  ExpectKeyOrderMatchesValueOrder<std::string>(field, values, store);

  // Case-insensitive keys sort as the texts with their ASCII letters (never
  // their trail bytes) upper-cased.
  auto foldedLess = [](const std::string& a, const std::string& b) {
    // Texts that differ only in ASCII case are equivalent under this comparison, so "a" and "A"
    // must yield the same key.
    return rtl::UpperCaseMbcs(a) < rtl::UpperCaseMbcs(b);
  };
  ExpectKeyOrderMatchesValueOrder<std::string>(field, values, store, foldedLess, true);
  // ア (83 41) and ハ (83 6E) keep their trail bytes under upper-casing.
  EXPECT_EQ(BuildKey(field,
                     store("\x83\x6E"
                           "a"),
                     true)[1],
            0x6E);
  // BuildKey has dropped the null byte, so index 2 is the letter after the double-byte character;
  // it must fold although the trail byte before it must not.
  EXPECT_EQ(BuildKey(field,
                     store("\x83\x6E"
                           "a"),
                     true)[2],
            'A');
}

TEST(BuildFieldKeyValue, StringKeysCopyUpToTheTerminatorAndZeroTheRest) {
  const TFieldDefinition field = Field(DATATYPE_STRING, 5);
  // Stale bytes after the terminator must not reach the key.
  const std::vector<uint8_t> stored = {'a', 'b', 0, 'x', 'y', 'z'};
  // Length 5 gives a span of six bytes, so the stale "xyz" has to turn into three zeros, not just
  // the byte after the terminator.
  EXPECT_EQ(BuildKey(field, stored), Bytes({'a', 'b', 0, 0, 0, 0}));
  // A full-width text without terminator stays within the span.
  const std::vector<uint8_t> full = {'a', 'b', 'c', 'd', 'e', 'f'};
  // With no zero byte to find, the whole span is copied and the zero fill has length 0; the guard
  // byte in BuildKey would show a write past the end.
  EXPECT_EQ(BuildKey(field, full), full);
}

TEST(BuildFieldKeyValue, RawTypesAreCopied) {
  std::mt19937_64 random(9);
  for (uint8_t type : {DATATYPE_BYTES, DATATYPE_VARBYTES}) {
    const TFieldDefinition field = Field(type, 6);
    std::vector<std::vector<uint8_t>> values;
    for (int i = 0; i < 500; ++i) {
      std::vector<uint8_t> v(6);
      // Zeros are made frequent, and unlike in a string they must not end the copy: bytes after a
      // zero still count in the order.
      for (uint8_t& b : v) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
      values.push_back(v);
    }
    ExpectKeyOrderMatchesValueOrder<std::vector<uint8_t>>(
        field, values, [](const std::vector<uint8_t>& v) { return v; });
  }
}

}  // namespace
}  // namespace korval
