#include "platform/rtl/cp932.h"
#include "platform/rtl/utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::AnsiString;

// UTF-8 of one code point, written here independently of the module.
std::string U(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The bytes of a CP932 code: one byte below 0x100, else lead and trail.
AnsiString B(uint16_t code) {
  if (code < 0x100) return AnsiString(1, static_cast<char>(code));
  return AnsiString{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

std::string Hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

// ---------------------------------------------------------------- decoding

TEST(Cp932Decode, CodesToCodePoints) {
  struct Case {
    AnsiString Bytes;
    std::string Utf8;
  };
  const Case cases[] = {
      {"", ""},
      {"Abc 09~\\", "Abc 09~\\"},           // 0x5C and 0x7E stay ASCII
      {"\xB1\xDF", U(0xFF71) + U(0xFF9F)},  // half-width kana
      {"\x95\x5C", "表"},
      {"\x83\x5C", "ソ"},
      {"\x81\x5B", "ー"},
      {"\x82\xA0", "あ"},
      {"\x81\x60", U(0xFF5E)},
      {"\x81\x7C", U(0xFF0D)},
      {"\x81\x61", U(0x2225)},
      {"\x81\x91", U(0xFFE0)},
      {"\x81\x92", U(0xFFE1)},
      {"\x81\xCA", U(0xFFE2)},
      {"\x81\x5C", U(0x2015)},
      {"\x87\x40", "①"},
      {"\x87\x54", U(0x2160)},
      {"\xFA\x40", U(0x2170)},
      {"\xEE\xEF", U(0x2170)},  // NEC-selected copy of ⅰ
      {"\xFB\xFC", "髙"},
      {"\xEE\xE0", "髙"},
      {"\xF0\x40", U(0xE000)},  // user-defined area
      {"\xF9\xFC", U(0xE757)},
      // Bytes CP932 leaves undefined.
      {"\x80", U(0x0080)},
      {"\xA0", U(0xF8F0)},
      {"\xFD\xFE\xFF", U(0xF8F1) + U(0xF8F2) + U(0xF8F3)},
      // Lone lead bytes: at the end, or before a byte that cannot trail.
      {"A\x81", "A" + U(0xF781)},
      {"\xFC", U(0xF7FC)},
      {"\x81 ", U(0xF781) + " "},
      {"\x9F\x7F", U(0xF79F) + "\x7F"},
      {"\xE0\xFD", U(0xF7E0) + U(0xF8F1)},
      {std::string("\x88\0", 2), U(0xF788) + std::string(1, '\0')},
      // Valid pairs that CP932 does not assign.
      {"\x85\x40", U(0x30FB)},
      {"\xEB\x40x", U(0x30FB) + "x"},
      {"\x81\xAD", U(0x30FB)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::Cp932ToUtf8(c.Bytes), c.Utf8) << Hex(c.Bytes);
  }
}

// Every byte and every pair: decoding never fails, gives as many code points
// as CharCount counts, each assigned code gives exactly one code point, and
// encoding the result gives the bytes back, or for a duplicated character its
// canonical code, or for an unassigned pair the code of U+30FB.
TEST(Cp932Decode, EverySequenceDecodesAndEncodesBack) {
  int assigned = 0;
  int userDefined = 0;
  for (int first = 0; first < 256; ++first) {
    const AnsiString single = B(static_cast<uint16_t>(first));
    const std::string one = rtl::Cp932ToUtf8(single);
    EXPECT_EQ(rtl::Utf8CharCount(one), 1u) << Hex(single);
    EXPECT_EQ(rtl::Utf8ToCp932(one), single) << Hex(single);
    if (!rtl::IsLeadByte(static_cast<uint8_t>(first))) continue;
    for (int second = 0; second < 256; ++second) {
      const AnsiString pair{static_cast<char>(first), static_cast<char>(second)};
      const std::string text = rtl::Cp932ToUtf8(pair);
      ASSERT_EQ(rtl::Utf8CharCount(text), rtl::CharCount(pair)) << Hex(pair);
      const AnsiString back = rtl::Utf8ToCp932(text);
      if (!rtl::IsTrailByte(static_cast<uint8_t>(second))) {
        EXPECT_EQ(back, pair) << Hex(pair);
        continue;
      }
      if (text == U(0x30FB) && pair != "\x81\x45") {
        EXPECT_EQ(back, "\x81\x45") << Hex(pair);
        continue;
      }
      ++assigned;
      if (first >= 0xF0 && first <= 0xF9) ++userDefined;
      if (back != pair) {
        // A duplicate: the canonical code is another code of the same character.
        EXPECT_EQ(back.size(), 2u) << Hex(pair);
        EXPECT_EQ(rtl::Cp932ToUtf8(back), text) << Hex(pair);
      }
    }
  }
  EXPECT_EQ(assigned, 9604);  // 7724 characters of the code page and 1880 user-defined
  EXPECT_EQ(userDefined, 1880);
}

// The codes that do not come back byte for byte are exactly the duplicates
// the header lists, each giving the canonical code it names.
TEST(Cp932Decode, DuplicatesComeBackAsTheirCanonicalCode) {
  auto isTrail = [](int code) { return rtl::IsTrailByte(static_cast<uint8_t>(code & 0xFF)); };
  // The codes from..to (inclusive) in order, over the trail bytes.
  auto codes = [&](int from, int to) {
    std::vector<int> list;
    for (int code = from; code <= to; ++code)
      if (isTrail(code)) list.push_back(code);
    return list;
  };
  std::vector<std::pair<int, int>> expected = {
      {0x8790, 0x81E0}, {0x8791, 0x81DF}, {0x8792, 0x81E7}, {0x8795, 0x81E3}, {0x8796, 0x81DB},
      {0x8797, 0x81DA}, {0x879A, 0x81E6}, {0x879B, 0x81BF}, {0x879C, 0x81BE}, {0xFA54, 0x81CA},
      {0xFA58, 0x878A}, {0xFA59, 0x8782}, {0xFA5A, 0x8784}, {0xFA5B, 0x81E6}, {0xEEF9, 0x81CA},
  };
  auto addRun = [&](int from, int to, int toFrom, int toTo) {
    const std::vector<int> a = codes(from, to);
    const std::vector<int> b = codes(toFrom, toTo);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) expected.emplace_back(a[i], b[i]);
  };
  addRun(0xFA4A, 0xFA53, 0x8754, 0x875D);
  addRun(0xED40, 0xEEEC, 0xFA5C, 0xFC4B);
  addRun(0xEEEF, 0xEEF8, 0xFA40, 0xFA49);
  addRun(0xEEFA, 0xEEFC, 0xFA55, 0xFA57);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected.size(), 398u);

  std::vector<std::pair<int, int>> found;
  for (int code = 0x8140; code <= 0xFCFC; ++code) {
    if (!rtl::IsLeadByte(static_cast<uint8_t>(code >> 8)) || !isTrail(code)) continue;
    const AnsiString pair = B(static_cast<uint16_t>(code));
    const AnsiString back = rtl::Utf8ToCp932(rtl::Cp932ToUtf8(pair));
    if (back == pair || back == "\x81\x45") continue;  // round trip, or unassigned
    ASSERT_EQ(back.size(), 2u) << Hex(pair);
    found.emplace_back(code, static_cast<uint8_t>(back[0]) << 8 | static_cast<uint8_t>(back[1]));
  }
  EXPECT_EQ(found, expected);
}

// ---------------------------------------------------------------- encoding

TEST(Cp932Encode, CanonicalCodes) {
  struct Case {
    uint32_t Cp;
    uint16_t Code;
  };
  const Case cases[] = {
      {'A', 0x41},
      {0xFF71, 0xB1},
      {0x3042, 0x82A0},
      {0x8868, 0x955C},
      {0x30BD, 0x835C},
      {0x30FC, 0x815B},
      {0x30FB, 0x8145},
      {0x2015, 0x815C},
      // NEC row 13 over the IBM extension.
      {0x2460, 0x8740},
      {0x2473, 0x8753},
      {0x2160, 0x8754},
      {0x2169, 0x875D},
      {0x3349, 0x875F},
      {0x2116, 0x8782},
      {0x2121, 0x8784},
      {0x3231, 0x878A},
      {0x222E, 0x8793},
      {0x221F, 0x8798},
      {0x22BF, 0x8799},
      // JIS row 2 over NEC row 13 and the IBM extension.
      {0x2235, 0x81E6},
      {0x2252, 0x81E0},
      {0x2261, 0x81DF},
      {0x222B, 0x81E7},
      {0x221A, 0x81E3},
      {0x22A5, 0x81DB},
      {0x2220, 0x81DA},
      {0x2229, 0x81BF},
      {0x222A, 0x81BE},
      {0xFFE2, 0x81CA},
      // The IBM extension over the NEC-selected copies.
      {0x2170, 0xFA40},
      {0x2179, 0xFA49},
      {0xFFE4, 0xFA55},
      {0xFF07, 0xFA56},
      {0xFF02, 0xFA57},
      {0x9AD9, 0xFBFC},
      {0x7E8A, 0xFA5C},
      {0x9ED1, 0xFC4B},
      {0xFA11, 0xFAB1},
      // Decoded forms of the JIS row-1 characters, and their JIS code points.
      {0xFF5E, 0x8160},
      {0x301C, 0x8160},
      {0xFF0D, 0x817C},
      {0x2212, 0x817C},
      {0x2225, 0x8161},
      {0x2016, 0x8161},
      {0xFFE0, 0x8191},
      {0x00A2, 0x8191},
      {0xFFE1, 0x8192},
      {0x00A3, 0x8192},
      {0x00AC, 0x81CA},
      {0x005C, 0x5C},
      {0x00A5, 0x5C},
      {0x007E, 0x7E},
      {0x203E, 0x7E},
      // User-defined area and the fixed code points of undefined bytes.
      {0xE000, 0xF040},
      {0xE757, 0xF9FC},
      {0x0080, 0x80},
      {0xF8F0, 0xA0},
      {0xF8F1, 0xFD},
      {0xF8F3, 0xFF},
      {0xF781, 0x81},
      {0xF7FC, 0xFC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(rtl::Utf8ToCp932(U(c.Cp))), Hex(B(c.Code))) << std::hex << "U+" << c.Cp;
  }
  EXPECT_EQ(rtl::Utf8ToCp932("表計算 ｱｲｳ ①髙～"),
            "\x95\x5C\x8C\x76\x8E\x5A \xB1\xB2\xB3 \x87\x40\xFB\xFC\x81\x60");
}

TEST(Cp932Encode, RefusesWhatCp932CannotHold) {
  const uint32_t refused[] = {
      0x20AC,   // €
      0x00A6,   // ¦
      0x00B5,   // µ
      0x2014,   // em dash: 0x815C is U+2015
      0x00E9,   // é
      0xFFFD,   // replacement character
      0xE758,   // past the user-defined area
      0xF7A0,   // between the lone-lead code points
      0xF780,   // 0x80 is not a lead byte
      0xF8F4,   // past the undefined-byte code points
      0x1F600,  // outside the Basic Multilingual Plane
      0x0085,   // a C1 control other than U+0080
  };
  for (uint32_t cp : refused) {
    const std::string text = "ok " + U(cp) + " end";
    AnsiString out = "unchanged";
    EXPECT_FALSE(rtl::TryUtf8ToCp932(text, out)) << std::hex << cp;
    EXPECT_EQ(out, "unchanged");
    EXPECT_THROW(rtl::Utf8ToCp932(text), rtl::EConvertError) << std::hex << cp;
  }
  try {
    rtl::Utf8ToCp932("価格€");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "The character \"€\" (U+20AC) cannot be stored in Shift-JIS text");
  }
  try {
    rtl::Utf8ToCp932("a" + U(0x1F600));
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), ("The character \"" + U(0x1F600) +
                            "\" (U+1F600) cannot be stored in Shift-JIS text")
                               .c_str());
  }
}

TEST(Cp932Encode, RefusesMalformedUtf8) {
  const std::string malformed[] = {
      "\x80",              // stray continuation byte
      "a\xC3",             // cut short
      "\xE3\x81",          // cut short
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // surrogate U+D800
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",
      "\xE8\xA1\xA8\x95\x5C",  // CP932 bytes passed as UTF-8
  };
  for (const std::string& text : malformed) {
    AnsiString out = "unchanged";
    EXPECT_FALSE(rtl::TryUtf8ToCp932(text, out)) << Hex(text);
    EXPECT_EQ(out, "unchanged");
  }
  try {
    rtl::Utf8ToCp932("ab\xC0\xAF");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "The text is not valid UTF-8 (byte 0xC0 at offset 2)");
  }
}

// A text, and what its conversion gives: the bytes, or the message of its
// refusal.
struct TEncodeCase {
  std::string Utf8;
  AnsiString Bytes;  // empty: refused
  std::string Message;
};

// Each case through every form of the conversion: into a string (reused),
// into a buffer of the UTF-8 text's size, and tried; a refused one raises
// its message from each.
void CheckEncodeCases(std::span<const TEncodeCase> cases) {
  for (const TEncodeCase& c : cases) {
    AnsiString out = "a reused buffer, longer than every case's result";
    if (c.Message.empty()) {
      EXPECT_TRUE(rtl::TryUtf8ToCp932(c.Utf8, out)) << Hex(c.Utf8);
      EXPECT_EQ(out, c.Bytes) << Hex(c.Utf8);
      rtl::Utf8ToCp932(c.Utf8, out);
      EXPECT_EQ(out, c.Bytes) << Hex(c.Utf8);
      // The yen sign is stored as 0x5C, which reads back as the backslash.
      std::string back = c.Utf8;
      for (size_t at = back.find("¥"); at != std::string::npos; at = back.find("¥", at))
        back.replace(at, std::string("¥").size(), "\\");
      EXPECT_EQ(rtl::Cp932ToUtf8(out), back);
      // Into a buffer of the UTF-8 text's size: the same bytes, no more.
      std::string room(c.Utf8.size() + 1, '#');
      ASSERT_EQ(rtl::Utf8ToCp932(c.Utf8, room.data()), c.Bytes.size()) << Hex(c.Utf8);
      EXPECT_EQ(room.substr(0, c.Bytes.size()), c.Bytes) << Hex(c.Utf8);
      EXPECT_EQ(room.back(), '#') << Hex(c.Utf8);
      continue;
    }
    EXPECT_FALSE(rtl::TryUtf8ToCp932(c.Utf8, out)) << Hex(c.Utf8);
    std::string room(c.Utf8.size(), '#');
    for (const bool intoBuffer : {false, true}) {
      try {
        if (intoBuffer) {
          rtl::Utf8ToCp932(c.Utf8, room.data());
        } else {
          rtl::Utf8ToCp932(c.Utf8);
        }
        ADD_FAILURE() << "no exception for " << Hex(c.Utf8);
      } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.what(), c.Message) << Hex(c.Utf8);
      }
    }
  }
}

// The ASCII run is copied eight bytes at a time and the rest decoded a
// character at a time: where one hands over to the other, a character cut
// by an eight-byte boundary, and a fault just after a run must come out as
// from a character-by-character conversion, the offset of a fault counted
// from the start of the text.
TEST(Cp932Encode, AsciiRunBoundaries) {
  const std::string seven = "1234567";
  const std::string eight = "12345678";
  const TEncodeCase cases[] = {
      {"", "", ""},
      {seven, seven, ""},
      {eight, eight, ""},
      {eight + "9", eight + "9", ""},
      {seven + "表", seven + B(0x955C), ""},  // 3 bytes across the boundary
      {eight + "表\x80", "", "The text is not valid UTF-8 (byte 0x80 at offset 11)"},
      {seven + "\xE8\xA1", "", "The text is not valid UTF-8 (byte 0xE8 at offset 7)"},
      {eight + "\xC3", "", "The text is not valid UTF-8 (byte 0xC3 at offset 8)"},
      {eight + "\xE0\x80\xAF", "", "The text is not valid UTF-8 (byte 0xE0 at offset 8)"},
      {seven + "\xED\xA0\x80", "", "The text is not valid UTF-8 (byte 0xED at offset 7)"},
      {seven + "€", "", "The character \"€\" (U+20AC) cannot be stored in Shift-JIS text"},
      {eight + "表" + U(0x1F600), "",
       "The character \"" + U(0x1F600) + "\" (U+1F600) cannot be stored in Shift-JIS text"},
      {seven + "é", "", "The character \"é\" (U+00E9) cannot be stored in Shift-JIS text"},
      // Past sixteen bytes, where the buffer form looks for the run first.
      {eight + eight + "表", eight + eight + B(0x955C), ""},
      {eight + eight + eight, eight + eight + eight, ""},
      {eight + eight + "é", "", "The character \"é\" (U+00E9) cannot be stored in Shift-JIS text"},
  };
  CheckEncodeCases(cases);
}

// Kana and kanji are converted a run at a time: whatever ends a run (the
// end, ASCII, a character of one byte or of two UTF-8 bytes, one that CP932
// cannot hold, a surrogate, a cut-off sequence) comes out as a conversion
// character by character would have it, a fault's offset counted from the
// start of the text.
TEST(Cp932Encode, DoubleByteRunsEndAsSingleCharactersDo) {
  const std::string run = "会計年度";  // 12 bytes of UTF-8
  const AnsiString runBytes = B(0x89EF) + B(0x8C76) + B(0x944E) + B(0x9378);
  const TEncodeCase cases[] = {
      {run, runBytes, ""},
      {"表" + run + "表", B(0x955C) + runBytes + B(0x955C), ""},
      {run + "abc" + run, runBytes + "abc" + runBytes, ""},
      {run + "ｱｲ" + run, runBytes + "\xB1\xB2" + runBytes, ""},  // half-width: one byte each
      {run + "～", runBytes + B(0x8160), ""},
      {run + "¥" + run, runBytes + "\\" + runBytes, ""},
      {run + "\xE1\x80\x80", "",
       "The character \"\xE1\x80\x80\" (U+1000) cannot be stored in Shift-JIS text"},
      {run + "\xED\xA0\x80" + run, "", "The text is not valid UTF-8 (byte 0xED at offset 12)"},
      {run + "\xE3\x81", "", "The text is not valid UTF-8 (byte 0xE3 at offset 12)"},
      {run + "\xE3\x81" + "a", "", "The text is not valid UTF-8 (byte 0xE3 at offset 12)"},
      {run + "\xE3\x81\xC3\xA9", "", "The text is not valid UTF-8 (byte 0xE3 at offset 12)"},
      {run + "\xE3", "", "The text is not valid UTF-8 (byte 0xE3 at offset 12)"},
  };
  CheckEncodeCases(cases);
}

// A lone lead byte written next to a byte that would pair up with it would
// read back as another character, so that text is refused.
TEST(Cp932Encode, LoneLeadCodePointBeforeATrailByteIsRefused) {
  struct Case {
    std::string Utf8;
    bool Ok;
    AnsiString Bytes;
  };
  const Case cases[] = {
      {U(0xF781), true, "\x81"},
      {U(0xF781) + " ", true, "\x81 "},
      {U(0xF781) + U(0xF8F1), true, "\x81\xFD"},
      {U(0xF781) + U(0xF781), false, ""},  // 0x81 0x81 would pair
      {U(0xF781) + "A", false, ""},
      {U(0xF781) + "\\", false, ""},
      {U(0xF781) + U(0x0080), false, ""},
      {U(0xF781) + "ｱ", false, ""},
      {U(0xF781) + "表", false, ""},  // 0x95 is a trail byte too
      {"表" + U(0xF781) + " 表", true, "\x95\x5C\x81 \x95\x5C"},
      {"表" + U(0xF781) + "表", false, ""},
  };
  for (const Case& c : cases) {
    AnsiString out;
    EXPECT_EQ(rtl::TryUtf8ToCp932(c.Utf8, out), c.Ok) << Hex(c.Utf8);
    if (c.Ok) {
      EXPECT_EQ(out, c.Bytes) << Hex(c.Utf8);
    }
  }
  try {
    rtl::Utf8ToCp932(U(0xF781) + "A");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(),
                 "The character U+F781 (the lone Shift-JIS byte 0x81) cannot be followed by "
                 "\"A\" (U+0041): the two would be stored as one double-byte character");
  }
}

// Stored values with undefined bytes and lone lead bytes come back unchanged
// through UTF-8.
TEST(Cp932Encode, StoredValuesRoundTrip) {
  const AnsiString stored[] = {
      "\x80\xA0\xFD\xFE\xFF",
      "\x95\x5C\x81",  // ends in a lone lead byte
      "abc\xE0",
      "\x81\x20\x9F\x7F\xFC\xFD",  // lone lead bytes before non-trail bytes
      "\x83\x5C\\\xA0\x80x",
      std::string("\x81\0\x81", 3),
  };
  for (const AnsiString& value : stored) {
    EXPECT_EQ(Hex(rtl::Utf8ToCp932(rtl::Cp932ToUtf8(value))), Hex(value));
  }
}

// The module's canonical choice is what the system converter picks, and the
// two accept the same characters, except the em dash that the system maps to
// the horizontal bar and the fixed code points of undefined bytes.
TEST(Cp932Encode, AgreesWithTheSystemConverter) {
  iconv_t cd = iconv_open("CP932", "UCS-4LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::vector<uint32_t> onlySystem;
  std::vector<uint32_t> onlyHere;
  for (uint32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[4] = {static_cast<char>(cp), static_cast<char>(cp >> 8), 0, 0};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 4;
    size_t outLeft = sizeof out;
    const bool system = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    AnsiString here;
    const bool ok = rtl::TryUtf8ToCp932(U(cp), here);
    if (system && ok) {
      EXPECT_EQ(Hex(here), Hex(std::string_view(out, sizeof out - outLeft))) << std::hex << cp;
    } else if (system) {
      onlySystem.push_back(cp);
    } else if (ok) {
      onlyHere.push_back(cp);
    }
  }
  iconv_close(cd);
  EXPECT_EQ(onlySystem, std::vector<uint32_t>{0x2014});
  std::vector<uint32_t> fixed = {0x0080};
  for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
    if (rtl::IsLeadByte(static_cast<uint8_t>(lead))) fixed.push_back(0xF700 + lead);
  }
  for (uint32_t cp = 0xF8F0; cp <= 0xF8F3; ++cp) fixed.push_back(cp);
  EXPECT_EQ(onlyHere, fixed);
}

// ------------------------------------------------------ stepping and cutting

TEST(Cp932Text, StepsByCharacter) {
  const AnsiString text = "a\x95\x5C\\\x83\x5C\x81\x5B\xB1\x81 \x81";  // a表\ソーｱ<lone> <lone>
  const std::vector<size_t> sizes = {1, 2, 1, 2, 2, 1, 1, 1, 1};
  std::vector<size_t> seen;
  for (size_t i = 0; i < text.size(); i = rtl::NextCharIndex(text, i)) {
    seen.push_back(rtl::CharSizeAt(text, i));
  }
  EXPECT_EQ(seen, sizes);
  EXPECT_EQ(rtl::CharCount(text), sizes.size());
  EXPECT_EQ(rtl::CharCount(""), 0u);

  const std::vector<size_t> trails = {2, 5, 7};
  for (size_t i = 0; i < text.size() + 2; ++i) {
    const bool expected = std::find(trails.begin(), trails.end(), i) != trails.end();
    EXPECT_EQ(rtl::IsTrailByteAt(text, i), expected) << i;
  }
}

TEST(Cp932Text, CutsNeverSplitACharacter) {
  const AnsiString text =
      "A\x95\x5C\x83\x5C"
      "b\x81\x5B\xB1\x87\x40\xFB\xFC\x81";
  for (size_t width = 0; width <= text.size() + 1; ++width) {
    const size_t cut = rtl::LeftBytesMbcs(text, width);
    EXPECT_LE(cut, width);
    if (cut < text.size()) {
      EXPECT_FALSE(rtl::IsTrailByteAt(text, cut)) << width;      // on a boundary
      EXPECT_GT(rtl::NextCharIndex(text, cut), width) << width;  // and the longest
    }
    const AnsiString left = rtl::LeftStrMbcs(text, width);
    EXPECT_EQ(left, text.substr(0, cut));
    EXPECT_NO_THROW(rtl::Utf8ToCp932(rtl::Cp932ToUtf8(left)));
  }
  EXPECT_EQ(rtl::LeftStrMbcs(text, 2), "A");
  EXPECT_EQ(rtl::LeftStrMbcs(text, 3), "A\x95\x5C");
  EXPECT_EQ(rtl::LeftStrMbcs(text, text.size()), text);
}

TEST(Cp932Text, Utf8CharCount) {
  EXPECT_EQ(rtl::Utf8CharCount(""), 0u);
  EXPECT_EQ(rtl::Utf8CharCount("abc"), 3u);
  EXPECT_EQ(rtl::Utf8CharCount("表計算ｱ①" + U(0x1F600)), 6u);
  EXPECT_EQ(rtl::Utf8CharCount("a\x80\xE3\x81"), 4u);  // each malformed byte counts one
  EXPECT_EQ(rtl::Utf8CharCount("\xC0\xAF"
                               "b"),
            3u);
}

// ---------------------------------------------------------------- case

TEST(Cp932Case, FoldsAsciiLettersOnly) {
  // ア is 0x83 0x41 and ャ 0x83 0x61: their trail bytes look like 'A' and 'a'.
  const AnsiString text = "abcXYZ_\x83\x41\x83\x61\x95\x5C\xB1z\x81";
  EXPECT_EQ(rtl::UpperCaseMbcs(text), "ABCXYZ_\x83\x41\x83\x61\x95\x5C\xB1Z\x81");
  EXPECT_EQ(rtl::LowerCaseMbcs(text), "abcxyz_\x83\x41\x83\x61\x95\x5C\xB1z\x81");
  EXPECT_EQ(rtl::UpperCaseMbcs("\x81"
                               "a"),
            "\x81\x61");                              // 0x81 0x61 is one character
  EXPECT_EQ(rtl::UpperCaseMbcs("\x81 a"), "\x81 A");  // a lone lead byte
}

TEST(Cp932Case, ComparesIgnoringAsciiCase) {
  struct Case {
    AnsiString A;
    AnsiString B;
    int Sign;
  };
  const Case cases[] = {
      {"", "", 0},
      {"Table", "TABLE", 0},
      {"kamoku.DB", "KAMOKU.db", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"B", "a", 1},
      {"_", "a", 1},                 // letters fold to upper case: 'A' < '_'
      {"\x83\x41", "\x83\x61", -1},  // ア and ャ differ
      {"\x83\x6E", "\x83\x4E", 1},   // ハ above ク: trail bytes never fold
      {"a\x83\x61", "A\x83\x61", 0},
      {"\x83\x61x", "\x83\x41X", 1},
      {"\xB1", "\xB1", 0},
      {"\x95\x5C", "\x95\x5D", -1},
      {"\x82\xA0"
       "A",
       "\x82\xA0"
       "a",
       0},
  };
  for (const Case& c : cases) {
    const int r = rtl::CompareTextMbcs(c.A, c.B);
    EXPECT_EQ((r > 0) - (r < 0), c.Sign) << Hex(c.A) << "| " << Hex(c.B);
    const int back = rtl::CompareTextMbcs(c.B, c.A);
    EXPECT_EQ((back > 0) - (back < 0), -c.Sign) << Hex(c.A) << "| " << Hex(c.B);
    EXPECT_EQ(rtl::SameTextMbcs(c.A, c.B), c.Sign == 0) << Hex(c.A) << "| " << Hex(c.B);
  }
}

}  // namespace
