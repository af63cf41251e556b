#include "platform/rtl/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/rtl/ascii.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/utf8.h"

namespace rtl {

namespace {

// The conversion runs on tables that are filled once, on first use, from the
// system's iconv "CP932" converter and then corrected by the fixed rules of
// the header. After that no iconv handle is used again, so the tables are
// shared read-only by every thread and a conversion never allocates per byte.

constexpr uint16_t NO_CODE = 0xFFFF;  // No CP932 code (0xFF is never a trail byte).
constexpr char16_t UNASSIGNED_PAIR = 0x30FB;
constexpr uint32_t LONE_LEAD_BASE = 0xF700;

// Lead bytes 0x81-0x9F and 0xE0-0xFC as rows 0-59.
constexpr int LEAD_ROWS = 60;
constexpr int LeadRow(uint8_t lead) noexcept {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}
constexpr uint8_t RowLead(int row) noexcept {
  return static_cast<uint8_t>(row < 31 ? 0x81 + row : 0xE0 + row - 31);
}

struct TCp932Tables {
  // Code point of each byte read as a character of its own.
  std::array<char16_t, 256> Single{};
  // Code point of each lead/trail pair; 0 where CP932 assigns none.
  std::array<std::array<char16_t, 256>, LEAD_ROWS> Double{};
  // CP932 code of each BMP code point: below 0x100 one byte, else two bytes
  // (lead << 8 | trail); NO_CODE when the code point cannot be stored.
  std::array<uint16_t, 0x10000> Encode{};
};

// Where Windows decodes differently from what a converter may choose.
constexpr std::pair<uint16_t, char16_t> WINDOWS_DECODE[] = {
    {0x5C, 0x005C},   {0x7E, 0x007E},   {0x8160, 0xFF5E}, {0x817C, 0xFF0D},
    {0x8161, 0x2225}, {0x8191, 0xFFE0}, {0x8192, 0xFFE1}, {0x81CA, 0xFFE2},
};

// JIS forms and the yen sign / overline, accepted on the way in only.
constexpr std::pair<char16_t, uint16_t> ACCEPTED_FORMS[] = {
    {0x301C, 0x8160}, {0x2212, 0x817C}, {0x2016, 0x8161}, {0x00A2, 0x8191},
    {0x00A3, 0x8192}, {0x00AC, 0x81CA}, {0x00A5, 0x005C}, {0x203E, 0x007E},
};

// Among the codes of a character CP932 holds more than once, Windows encodes
// to the JIS form (rank 0), then NEC row 13 (0x87xx), then the IBM extension
// (0xFA-0xFC), and last the NEC-selected IBM copy (0xED-0xEE).
int CanonicalRank(uint16_t code) noexcept {
  const uint8_t lead = static_cast<uint8_t>(code >> 8);
  if (lead == 0x87) return 1;
  if (lead >= 0xFA && lead <= 0xFC) return 2;
  if (lead == 0xED || lead == 0xEE) return 3;
  return 0;
}

class TIconv {
public:
  TIconv() : FHandle(iconv_open("UCS-4LE", "CP932")) {
    if (FHandle == reinterpret_cast<iconv_t>(-1)) {
      throw Exception("The system's CP932 converter (iconv \"CP932\") is not available");
    }
  }
  ~TIconv() { iconv_close(FHandle); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // The one BMP code point the bytes decode to, or 0 when they decode to
  // nothing, to an error, or to more than one code point.
  char16_t DecodeOne(const uint8_t* bytes, size_t count) {
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    std::memcpy(in, bytes, count);
    char* inPtr = in;
    size_t inLeft = count;
    char out[16];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(FHandle, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0 || sizeof out - outLeft != 4) {
      return 0;
    }
    const auto* u = reinterpret_cast<const uint8_t*>(out);
    const uint32_t cp = u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
    return cp <= 0xFFFF ? static_cast<char16_t>(cp) : 0;
  }

private:
  iconv_t FHandle;
};

std::unique_ptr<TCp932Tables> BuildTables() {
  auto t = std::make_unique<TCp932Tables>();
  TIconv conv;

  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    char16_t cp;
    if (byte == 0)
      cp = 0;
    else if (byte == 0x80)
      cp = 0x0080;
    else if (byte == 0xA0)
      cp = 0xF8F0;
    else if (byte >= 0xFD)
      cp = static_cast<char16_t>(0xF8F1 + (byte - 0xFD));
    else if (IsLeadByte(byte))
      cp = static_cast<char16_t>(LONE_LEAD_BASE + byte);
    else
      cp = conv.DecodeOne(&byte, 1);
    if (cp == 0 && byte != 0) {
      throw Exception("The system's CP932 converter does not decode the byte " + std::to_string(b));
    }
    t->Single[byte] = cp;
  }
  for (int row = 0; row < LEAD_ROWS; ++row) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrailByte(static_cast<uint8_t>(trail))) continue;
      const uint8_t pair[2] = {RowLead(row), static_cast<uint8_t>(trail)};
      t->Double[row][trail] = conv.DecodeOne(pair, 2);
    }
  }
  for (const auto& [code, cp] : WINDOWS_DECODE) {
    if (code < 0x100)
      t->Single[code] = cp;
    else
      t->Double[LeadRow(static_cast<uint8_t>(code >> 8))][code & 0xFF] = cp;
  }

  t->Encode.fill(NO_CODE);
  for (int b = 0; b < 256; ++b) t->Encode[t->Single[b]] = static_cast<uint16_t>(b);
  for (int row = 0; row < LEAD_ROWS; ++row) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const char16_t cp = t->Double[row][trail];
      if (cp == 0) continue;
      const auto code = static_cast<uint16_t>(RowLead(row) << 8 | trail);
      uint16_t& slot = t->Encode[cp];
      if (slot == NO_CODE || (slot >= 0x100 && CanonicalRank(code) < CanonicalRank(slot))) {
        slot = code;
      }
    }
  }
  for (const auto& [cp, code] : ACCEPTED_FORMS) {
    if (t->Encode[cp] == NO_CODE) t->Encode[cp] = code;
  }
  return t;
}

const TCp932Tables& Tables() {
  static const std::unique_ptr<TCp932Tables> tables = BuildTables();
  return *tables;
}

// Writes a BMP code point as UTF-8 (1-3 bytes).
inline char* PutUtf8(char* o, uint32_t cp) noexcept {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | cp >> 6);
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xE0 | cp >> 12);
    *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

// Length of the leading run of ASCII bytes. Kept out of line on a cache
// line of its own: the eight-byte loop is the whole cost of converting ASCII
// text, and where it lands in the program otherwise decides its speed.
[[gnu::noinline, gnu::aligned(64)]] size_t AsciiPrefix(const uint8_t* p, size_t n) noexcept {
  size_t i = 0;
  // Eight bytes at a time while no byte has its top bit set.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

enum class TEncodeFault { None, Malformed, Unmappable, LoneLeadPairs };

struct TEncodeResult {
  TEncodeFault Fault = TEncodeFault::None;
  size_t Offset = 0;    // Byte offset of the offending UTF-8 sequence.
  uint32_t Cp = 0;      // The character that cannot be stored.
  uint32_t NextCp = 0;  // For LoneLeadPairs: the character after it.
};

// The code point of the one-, two- or three-byte UTF-8 sequence at p[0],
// with its length; 0 for anything else (a four-byte sequence or malformed
// bytes), which the caller hands to DecodeUtf8. Inlined into the encoder's
// loop: the BMP forms are the whole of the text CP932 can hold.
inline size_t DecodeBmp(const uint8_t* p, size_t left, uint32_t& cp) noexcept {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || (p[1] & 0xC0) != 0x80) return 0;
    cp = (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    // Overlong forms (below U+0800) and surrogates are not characters.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  return 0;
}

// Converts the run of kana and kanji at p[i]: three-byte forms (lead bytes
// 0xE1-0xEF, so no overlong form passes) of double-byte codes. Stops before
// anything else (the surrogates, lead 0xED, have no code in the table);
// returns where, with `o` past the bytes written. A loop of its own, so that
// Japanese text, which comes in such runs, keeps its state in registers.
inline size_t EncodeDoubleByteRun(const uint8_t* p, size_t i, size_t n, const uint16_t* encode,
                                  char*& o) noexcept {
  char* out = o;
  while (n - i >= 3) {
    const uint32_t b0 = p[i];
    const uint32_t b1 = p[i + 1];
    const uint32_t b2 = p[i + 2];
    if (b0 - 0xE1u > 0xEFu - 0xE1u || ((b1 | b2 << 8) & 0xC0C0u) != 0x8080u) break;
    const uint16_t code = encode[(b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu)];
    if (static_cast<uint16_t>(code - 0x100) >= NO_CODE - 0x100) break;
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
    out += 2;
    i += 3;
  }
  o = out;
  return i;
}

// The length of the leading ASCII run. Japanese text mostly starts with a
// kana or kanji: no run to find.
inline size_t AsciiStart(const uint8_t* p, size_t n) noexcept {
  return n > 0 && p[0] >= 0x80 ? 0 : AsciiPrefix(p, n);
}

// Converts into `begin`, which has room for utf8.size() bytes (no
// character takes more bytes in CP932 than in UTF-8), and sets `written`;
// the text's first `i` bytes are ASCII, already copied. Inlined into its
// callers: a call less for each text converted.
[[gnu::always_inline]] inline TEncodeResult Encode(std::string_view utf8, size_t i,
                                                   char* const begin, size_t& written) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  written = i;
  if (i == n) return {};
  const TCp932Tables& t = Tables();
  char* o = begin + i;
  while (i < n) {
    const uint8_t b0 = p[i];
    if (b0 < 0x80) {
      *o++ = static_cast<char>(b0);
      ++i;
      continue;
    }
    // Kana and kanji. The rest (lead 0xE0, the surrogates, single-byte and
    // missing codes) goes the general way below.
    if (static_cast<uint8_t>(b0 - 0xE1) <= 0xEF - 0xE1) {
      const size_t from = i;
      i = EncodeDoubleByteRun(p, i, n, t.Encode.data(), o);
      if (i != from) continue;
    }
    // Any other character, and every one that follows a lone lead byte.
    size_t loneLeadAt = n;  // Offset of a lone lead byte just written, if any.
    uint32_t loneLeadCp = 0;
    do {
      uint32_t cp;
      size_t len = DecodeBmp(p + i, n - i, cp);
      if (len == 0) {
        // Beyond the BMP (no CP932 code) or not UTF-8 at all.
        char32_t wide;
        len = DecodeUtf8(p + i, n - i, wide);
        if (len == 0) return {TEncodeFault::Malformed, i, p[i], 0};
        return {TEncodeFault::Unmappable, i, wide, 0};
      }
      const uint16_t code = t.Encode[cp];
      if (code == NO_CODE) return {TEncodeFault::Unmappable, i, cp, 0};
      const auto first = static_cast<uint8_t>(code < 0x100 ? code : code >> 8);
      if (loneLeadAt != n && IsTrailByte(first)) {
        return {TEncodeFault::LoneLeadPairs, loneLeadAt, loneLeadCp, cp};
      }
      loneLeadAt = n;
      if (code < 0x100) {
        *o++ = static_cast<char>(code);
        if (IsLeadByte(static_cast<uint8_t>(code))) {
          loneLeadAt = i;
          loneLeadCp = cp;
        }
      } else {
        *o++ = static_cast<char>(code >> 8);
        *o++ = static_cast<char>(code & 0xFF);
      }
      i += len;
    } while (loneLeadAt != n && i < n);
  }
  written = static_cast<size_t>(o - begin);
  return {};
}

// The same into a string (its storage reused); on failure `out` is empty.
[[gnu::always_inline]] inline TEncodeResult Encode(std::string_view utf8, AnsiString& out) {
  const size_t n = utf8.size();
  const size_t i = AsciiStart(reinterpret_cast<const uint8_t*>(utf8.data()), n);
  // ASCII text is the bytes themselves: copied without the sizing below.
  if (i == n) {
    AssignBytes(out, utf8);
    return {};
  }
  out.resize(n);
  std::memcpy(out.data(), utf8.data(), i);
  size_t written = 0;
  const TEncodeResult r = Encode(utf8, i, out.data(), written);
  if (r.Fault != TEncodeFault::None) {
    out.clear();
    return r;
  }
  out.resize(written);
  return r;
}

std::string CodePointName(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// The character itself, in quotes, with its code point: "€" (U+20AC). A
// control character shows as its code point only.
std::string QuotedCharacter(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return CodePointName(cp);
  char buf[4];
  size_t len;
  if (cp < 0x10000) {
    len = static_cast<size_t>(PutUtf8(buf, cp) - buf);
  } else {
    buf[0] = static_cast<char>(0xF0 | cp >> 18);
    buf[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 4;
  }
  return "\"" + std::string(buf, len) + "\" (" + CodePointName(cp) + ")";
}

std::string EncodeFaultMessage(const TEncodeResult& r) {
  switch (r.Fault) {
    case TEncodeFault::Malformed: {
      char buf[96];
      std::snprintf(buf, sizeof buf, "The text is not valid UTF-8 (byte 0x%02X at offset %zu)",
                    static_cast<unsigned>(r.Cp), r.Offset);
      return buf;
    }
    case TEncodeFault::Unmappable:
      return "The character " + QuotedCharacter(r.Cp) + " cannot be stored in Shift-JIS text";
    case TEncodeFault::LoneLeadPairs: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(r.Cp - LONE_LEAD_BASE));
      return "The character " + CodePointName(r.Cp) + " (the lone Shift-JIS byte " + buf +
             ") cannot be followed by " + QuotedCharacter(r.NextCp) +
             ": the two would be stored as one double-byte character";
    }
    case TEncodeFault::None:
      break;
  }
  return {};
}

template <uint8_t (*Fold)(uint8_t) noexcept>
AnsiString FoldCase(std::string_view text) {
  AnsiString out(text);
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  const size_t n = out.size();
  for (size_t i = 0; i < n;) {
    if (IsLeadByte(p[i]) && i + 1 < n && IsTrailByte(p[i + 1])) {
      i += 2;
    } else {
      p[i] = Fold(p[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

bool IsTrailByteAt(std::string_view text, size_t index) noexcept {
  for (size_t i = 0; i < index && i < text.size();) {
    const size_t size = CharSizeAt(text, i);
    if (size == 2 && i + 1 == index) return true;
    i += size;
  }
  return false;
}

size_t LeftBytesMbcs(std::string_view text, size_t maxBytes) noexcept {
  if (maxBytes >= text.size()) return text.size();
  size_t i = 0;
  while (i < maxBytes) {
    const size_t next = NextCharIndex(text, i);
    if (next > maxBytes) break;
    i = next;
  }
  return i;
}

AnsiString LeftStrMbcs(std::string_view text, size_t maxBytes) {
  return AnsiString(text.substr(0, LeftBytesMbcs(text, maxBytes)));
}

size_t CharCount(std::string_view text) noexcept {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i = NextCharIndex(text, i)) ++count;
  return count;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  const auto* p = reinterpret_cast<const uint8_t*>(cp932.data());
  const size_t n = cp932.size();
  size_t i = AsciiPrefix(p, n);
  if (i == n) return std::string(cp932);
  const TCp932Tables& t = Tables();
  // At most three UTF-8 bytes for each remaining byte (a half-width kana).
  std::string out;
  out.resize(i + (n - i) * 3);
  char* const begin = out.data();
  std::memcpy(begin, p, i);
  char* o = begin + i;
  while (i < n) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
      ++i;
    } else if (IsLeadByte(b) && i + 1 < n && IsTrailByte(p[i + 1])) {
      const char16_t cp = t.Double[LeadRow(b)][p[i + 1]];
      o = PutUtf8(o, cp != 0 ? cp : UNASSIGNED_PAIR);
      i += 2;
    } else {
      o = PutUtf8(o, t.Single[b]);
      ++i;
    }
  }
  out.resize(static_cast<size_t>(o - begin));
  return out;
}

AnsiString Utf8ToCp932(std::string_view utf8) {
  AnsiString out;
  Utf8ToCp932(utf8, out);
  return out;
}

void Utf8ToCp932(std::string_view utf8, AnsiString& out) {
  const TEncodeResult r = Encode(utf8, out);
  if (r.Fault != TEncodeFault::None) throw EConvertError(EncodeFaultMessage(r));
}

size_t Utf8ToCp932(std::string_view utf8, char* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  if (n <= 16) {
    // A short text (a code, a number) is copied as it is looked at.
    while (i < n && p[i] < 0x80) {
      out[i] = static_cast<char>(p[i]);
      ++i;
    }
  } else {
    i = AsciiStart(p, n);
    if (i > 0) std::memcpy(out, p, i);
  }
  if (i == n) return n;
  size_t written = 0;
  const TEncodeResult r = Encode(utf8, i, out, written);
  if (r.Fault != TEncodeFault::None) throw EConvertError(EncodeFaultMessage(r));
  return written;
}

bool TryUtf8ToCp932(std::string_view utf8, AnsiString& out) {
  AnsiString result;
  if (Encode(utf8, result).Fault != TEncodeFault::None) return false;
  out = std::move(result);
  return true;
}

AnsiString UpperCaseMbcs(std::string_view text) { return FoldCase<AsciiUpper>(text); }

AnsiString LowerCaseMbcs(std::string_view text) { return FoldCase<AsciiLower>(text); }

int CompareTextMbcs(std::string_view a, std::string_view b) noexcept {
  const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
  const size_t na = a.size();
  const size_t nb = b.size();
  const size_t n = std::min(na, nb);
  // Each text is stepped on its own: the same offset may be a trail byte in
  // one and a letter in the other.
  bool trailA = false;
  bool trailB = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ca = trailA ? pa[i] : AsciiUpper(pa[i]);
    const uint8_t cb = trailB ? pb[i] : AsciiUpper(pb[i]);
    trailA = !trailA && IsLeadByte(pa[i]) && i + 1 < na && IsTrailByte(pa[i + 1]);
    trailB = !trailB && IsLeadByte(pb[i]) && i + 1 < nb && IsTrailByte(pb[i + 1]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

bool SameTextMbcs(std::string_view a, std::string_view b) noexcept {
  // The same bytes are the same text; a name is mostly looked up as it was
  // written, so that answer comes first, without stepping through them.
  return a.size() == b.size() && (a == b || CompareTextMbcs(a, b) == 0);
}

}  // namespace rtl
