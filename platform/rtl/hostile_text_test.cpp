// Hostile texts for every parser and every picture of the runtime: random
// strings built from the characters the syntaxes care about, CP932 lead
// bytes (also at the very end) and arbitrary bytes. Each call either
// succeeds or throws EConvertError; the sanitizer build checks that nothing
// reads out of bounds or overflows on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/int_text.h"
#include "platform/rtl/string_format.h"

namespace {

class TRandomText {
public:
  explicit TRandomText(uint64_t seed) : FState(seed) {}

  std::string Next() {
    static const std::string ALPHABET =
        "0123456789000999.,;+-eE $xX:/#'\"%*dsfgnmuxyhzctaAMPpE\x81\x83\x95\x5c\x9f\xe0\xfc";
    std::string s;
    const size_t length = Below(24);
    for (size_t i = 0; i < length; ++i) {
      if (Below(10) == 0) {
        s.push_back(static_cast<char>(Below(256)));
      } else {
        s.push_back(ALPHABET[Below(ALPHABET.size())]);
      }
    }
    return s;
  }

private:
  size_t Below(size_t n) {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<size_t>(FState % n);
  }

  uint64_t FState;
};

template <typename F>
void SucceedsOrRefuses(const std::string& text, F call) {
  try {
    call();
  } catch (const rtl::EConvertError&) {
  } catch (const std::exception& e) {
    FAIL() << "unexpected exception for '" << text << "': " << e.what();
  }
}

TEST(HostileText, ParsersSucceedOrRefuse) {
  TRandomText random(20260401);
  for (int n = 0; n < 20000; ++n) {
    const std::string t = random.Next();
    double f = 0;
    rtl::TCurrency c;
    rtl::TBcd b;
    rtl::TDateTime d = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    if (rtl::TryStrToFloat(t, f)) {
      EXPECT_TRUE(std::isfinite(f)) << t;
    }
    rtl::TryStrToCurr(t, c);
    if (rtl::TryStrToBcd(t, b)) {
      EXPECT_TRUE(rtl::IsValidBcd(b)) << t;
    }
    rtl::TryStrToDate(t, d);
    rtl::TryStrToTime(t, d);
    rtl::TryStrToDateTime(t, d);
    rtl::TryStrToInt(t, i32);
    rtl::TryStrToInt64(t, i64);
  }
}

TEST(HostileText, PicturesAndPatternsSucceedOrRefuse) {
  TRandomText random(77);
  const rtl::TDateTime when = rtl::EncodeDate(2024, 2, 29) + 0.5;
  for (int n = 0; n < 20000; ++n) {
    const std::string t = random.Next();
    SucceedsOrRefuses(t, [&] { rtl::FormatFloat(t, -1234.5678); });
    SucceedsOrRefuses(t, [&] { rtl::FormatFloat(t, 1e300); });
    SucceedsOrRefuses(t, [&] { rtl::FormatCurr(t, rtl::CurrencyMinValue); });
    SucceedsOrRefuses(t, [&] { rtl::FormatDateTime(t, when); });
    SucceedsOrRefuses(t, [&] { rtl::Format(t, {5, "abc", 2.5, rtl::TCurrency::FromRaw(-1), 7}); });
  }
}

}  // namespace
