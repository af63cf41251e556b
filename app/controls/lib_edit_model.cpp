/*
 * Holds the text, caret and rules of an edit field apart from the widget that shows it. Text
 * passes through UsingSet, which formats it by type and picture and applies the minimum and
 * maximum, and then through UsingCut, which takes the formatting off again for reading or storing.
 * Keys go through KeyDown and KeyPress, which change the text where needed and report to the
 * caller what to refuse or where to move the focus. A data link carries values to and from a bound
 * field. Enter and Exit must come in pairs, because Enter saves a length that Exit restores.
 */
#include "app/controls/lib_edit_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "app/controls/lib_date_text.h"
#include "app/controls/lib_date_utils.h"
#include "app/controls/lib_format.h"
#include "app/controls/lib_text_utils.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// Numbers beyond this are refused: the amounts of the books stay far below.
constexpr double LARGEST_NUMBER = 500000000000.0;

struct TTypeSettings {
  const char* Picture;
  TAlignment Align;
};

// Gives the picture and alignment a type starts with; an alignment or picture set by a form before
// the type changes is replaced by these. Numin alone is right-aligned.
TTypeSettings SettingsOf(TEditType type) {
  switch (type) {
    case TEditType::Strin:
      return {"", TAlignment::taLeftJustify};
    case TEditType::Numin:
      return {"###,###,###,###,##0.####", TAlignment::taRightJustify};
    case TEditType::NuminNo:
      return {"00000000", TAlignment::taLeftJustify};
    case TEditType::Dayin:
      return {"yyyy/mm/dd", TAlignment::taLeftJustify};
    case TEditType::DayinWa:
      return {"gg ee/mm/dd", TAlignment::taLeftJustify};
    case TEditType::DayinBi:
      return {"gg ee\"年\" mm\"月\" dd\"日\"", TAlignment::taLeftJustify};
    case TEditType::StrinNo:
    case TEditType::Codein:
      return {"000-000-000", TAlignment::taLeftJustify};
    case TEditType::Timein:
    case TEditType::TimeinH:
      return {"00:00:00", TAlignment::taLeftJustify};
  }
  return {"", TAlignment::taLeftJustify};
}

// The whole text must parse, otherwise the result is 0: "12a" and an empty text both give 0.
// Formatted text therefore has to go through ValStr first.
double ToNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool Contains(std::string_view text, char32_t ch) {
  return ToUtf32(text).find(ch) != std::u32string::npos;
}

// CP932 bytes of one character; a character CP932 lacks counts as none
// (it is refused before it is counted).
size_t Cp932Size(char32_t ch) {
  std::string bytes;
  return rtl::TryUtf8ToCp932(ToUtf8(std::u32string(1, ch)), bytes) ? bytes.size() : 0;
}

size_t Cp932Size(std::u32string_view text) {
  size_t total = 0;
  for (char32_t ch : text) total += Cp932Size(ch);
  return total;
}

bool InCp932(std::string_view text) {
  std::string bytes;
  return rtl::TryUtf8ToCp932(text, bytes);
}

constexpr char32_t BACKSPACE_CHAR = 8;
constexpr char32_t ENTER_CHAR = 13;
constexpr char32_t CTRL_V_CHAR = 22;
constexpr char32_t CTRL_X_CHAR = 24;
constexpr char32_t ESCAPE_CHAR = 27;
constexpr char32_t LAST_CHECKED = 0xF8F3;

// Characters a date may be typed with: digits, separators and era letters.
constexpr std::u32string_view DATE_CHARS =
    U" -/0123456789,.MTSHRmtshrＭＴＳＨＲｍｔｓｈｒ明治大正昭和平成令";

}  // namespace

// The callbacks capture this, which is sound because the model owns the link. Data changes flow in
// through DataChange and go out through UpdateData.
TLibEditModel::TLibEditModel() : FDataLink(std::make_unique<fw::TFieldDataLink>()) {
  FDataLink->OnDataChange = [this](fw::TFieldDataLink&) { DataChange(); };
  FDataLink->OnUpdateData = [this](fw::TFieldDataLink&) { UpdateData(); };
  FImeMode = TImeMode::imClose;
  SetOriginalStyle(true);
}

TLibEditModel::~TLibEditModel() = default;

// The new picture also resets the maximum length, so a length of the form's own must be set after
// the type. Between types that share a picture, such as Timein and TimeinH, SetUsingText returns
// early and the length stays as it was.
void TLibEditModel::SetEditType(TEditType value) {
  if (value == FEditType) return;
  FEditType = value;
  const TTypeSettings settings = SettingsOf(value);
  FAlignment = settings.Align;
  SetUsingText(settings.Picture);
}

void TLibEditModel::SetUsingText(std::string value) {
  if (value == FUsingText) return;
  FUsingText = std::move(value);
  // The length follows the picture: "yyyy/mm/dd" has 10 characters and a date type adds 5, giving
  // 15. An empty picture gives 0, which means no limit.
  SetMaxLength(static_cast<int>(CharLength(FUsingText)) + (IsDateType() ? 5 : 0));
}

// Passing false only records the flag and leaves the other options as they are. The flag also
// decides whether Enter sets the overwrite and input modes for the type.
void TLibEditModel::SetOriginalStyle(bool value) {
  FOriginalStyle = value;
  if (!value) return;
  FEnterKey = true;
  FOverWrite = false;
  FAlignment = TAlignment::taLeftJustify;
  FAutoSelect = true;
  FAutoClear = false;
  FAutoRelease = false;
  FCurSorTop = false;
  FCheckBeep = true;
  FNextPrevKey = true;
  if (FEditType == TEditType::Numin) FAlignment = TAlignment::taRightJustify;
}

void TLibEditModel::SetMaxLength(int value) {
  FMaxLengthProp = value;
  // Set while focused: leaving restores the new length, not the one saved.
  FYbMaxLength = value;
}

// Positions count characters, not UTF-8 bytes. Caret and selection are pulled back inside the new
// text: with caret 5 and 3 selected, a text of 4 characters leaves caret 4 and nothing selected.
void TLibEditModel::SetText(std::string value) {
  FText = std::move(value);
  const int length = static_cast<int>(CharLength(FText));
  if (FCaret > length) FCaret = length;
  if (FCaret + FSelLength > length) FSelLength = length - FCaret;
}

// Stores both values without a range check, so they must fit the current text.
void TLibEditModel::SetCaret(int caret, int selLength) {
  FCaret = caret;
  FSelLength = selLength;
}

void TLibEditModel::SetTextFromModel(std::string value) {
  SetText(std::move(value));
  // The flag stops OnTextSet from calling itself through a nested assignment, and tells Changed
  // that this text did not come from the user.
  if (OnTextSet && !FSettingText) {
    FSettingText = true;
    OnTextSet();
    FSettingText = false;
  }
}

bool TLibEditModel::IsDateType() const {
  return FEditType == TEditType::Dayin || FEditType == TEditType::DayinWa ||
         FEditType == TEditType::DayinBi;
}

// Codes and times count as numbers too, so their limits are compared by value and not as text.
bool TLibEditModel::IsNumberType() const { return FEditType != TEditType::Strin && !IsDateType(); }

// With false the sound comes even when FCheckBeep is off; refused keys and pastes use that.
void TLibEditModel::Beep(bool onlyWhenChecking) const {
  if (!onlyWhenChecking || FCheckBeep) fw::MessageSink().Beep();
}

rtl::TDateTime TLibEditModel::Today() const { return FClock ? FClock() : rtl::Date(); }

// --- Formatting --------------------------------------------------------

std::string TLibEditModel::Normalise(std::string_view value) const {
  switch (FExitMode) {
    case TExitMode::Zenkaku:
      return TrimBlanks(HalfToFullWidth(value, 3), "R");
    case TExitMode::Hankaku:
      // Hiragana have no half-width form, so they become katakana first; otherwise the last step
      // would delete them with the other double-byte characters.
      return TrimBlanks(DeleteDoubleByteChars(FullToHalfWidth(HiraganaToKatakana(value), 3)), "R");
    case TExitMode::None:
      break;
  }
  return TrimBlanks(value, "R");
}

std::string TLibEditModel::ValStr(std::string_view value) const {
  std::string clean = CleanNumberText(value);
  if (FEditType == TEditType::NuminNo || FEditType == TEditType::StrinNo ||
      FEditType == TEditType::Codein) {
    // In these types a hyphen separates groups and is no sign. Left in, "001-002-003" would fail
    // the whole-text parse of ToNumber and count as 0; without hyphens it is 1002003.
    std::erase(clean, '-');
  }
  return clean;
}

// Fills the picture's runs of placeholders with digits from left to right and copies its other
// characters as they are. With "000-000-000", the value "12-345" gives "012-345-000": a separator
// in the value ends a group early, and a group left without digits is formatted as 0.
std::string TLibEditModel::UsingStr(std::string_view value, std::string_view picture) {
  constexpr std::u32string_view PLACEHOLDERS = U"#0123456789";
  const std::u32string pic = ToUtf32(picture);
  const std::u32string text = ToUtf32(value);
  auto isDigit = [](char32_t ch) { return ch >= U'0' && ch <= U'9'; };
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i < pic.size();) {
    if (PLACEHOLDERS.find(pic[i]) == std::u32string_view::npos) {
      out += ToUtf8(std::u32string(1, pic[i++]));
      continue;
    }
    size_t end = i;
    while (end < pic.size() && PLACEHOLDERS.find(pic[end]) != std::u32string_view::npos) ++end;
    const size_t width = end - i;
    while (from < text.size() && !isDigit(text[from])) ++from;
    std::string digits;
    // A run takes no more digits than it has places, so "12345678" splits into 123, 456 and 78.
    // Digits beyond the last run are dropped.
    while (from < text.size() && isDigit(text[from]) && digits.size() < width) {
      digits += static_cast<char>(text[from++]);
    }
    if (digits.empty()) digits = "0";
    out += FormatFloatText(ToUtf8(pic.substr(i, width)), ToNumber(digits));
    i = end;
  }
  return out;
}

std::string TLibEditModel::FormatNumber(const std::string& t, bool fallBack) {
  const double value = ToNumber(ValStr(t));
  std::string r = FormatFloatText(FUsingText, value);
  if (r.starts_with('.')) r = "0" + r;
  // Puts a zero before a bare decimal point: "-.5" loses its sign by substr(1) and becomes "-0"
  // plus ".5".
  if (r.starts_with("-.")) r = "-0" + r.substr(1);
  if (r.find('E') != std::string::npos || std::fabs(value) > LARGEST_NUMBER) {
    Beep();
    // A number too large, or one that came out in exponent form, is replaced by the text saved on
    // entering. The second call passes false, so if that text is refused as well the result is
    // empty and the recursion ends.
    return fallBack ? FormatNumber(FEnterText, false) : std::string();
  }
  return r;
}

std::string TLibEditModel::FormatDate(const std::string& t) {
  // Called for its effect on FDate; the returned text is not needed here.
  DateStr(t);
  if (IsNoDate(FDate)) return {};
  return EraShowa64ToHeisei(FormatDateTimeText(FUsingText, FDate), FUsingText);
}

std::string TLibEditModel::FormatStrinNo(const std::string& t) {
  std::string r;
  if (ToNumber(ValStr(t)) == 0) {
    r = FormatFloatText(FUsingText, 0);
    // A zero or empty code is to show as blank: in "000-000-000" the zeros turn into blanks, and
    // the loop below then strips blanks and hyphens from the end until nothing is left.
    std::replace(r.begin(), r.end(), '0', ' ');
  } else {
    r = UsingStr(t, FUsingText);
  }
  while (!r.empty() && (r.back() == ' ' || r.back() == '.' || r.back() == '-')) r.pop_back();
  return FMaxLengthProp > 0 ? LeftChars(r, size_t(FMaxLengthProp)) : r;
}

std::string TLibEditModel::FormatTime(std::string t) {
  // Timein must be a real time of day, or the text saved on entering comes back; TimeinH skips the
  // check. Digits fill from the left, so "930" becomes "93:00:00", which Timein refuses and
  // TimeinH keeps.
  if (FEditType == TEditType::Timein) {
    rtl::TDateTime unused = 0;
    if (!rtl::TryStrToTime(UsingStr(t, FUsingText), unused)) {
      Beep();
      t = FEnterText;
    }
  }
  // A value of zero gives an empty text, so midnight typed as "000000" is not shown.
  std::string r = ToNumber(ValStr(t)) == 0 ? std::string() : UsingStr(t, FUsingText);
  return FMaxLengthProp > 0 ? LeftChars(r, size_t(FMaxLengthProp)) : r;
}

std::string TLibEditModel::CutStrin(const std::string& t) {
  // Before the first Enter the limit is still only in FMaxLengthProp, so it is taken over here.
  // Zero in both means the text is not cut.
  if (FMaxLengthProp != 0 && FMaxLength == 0) FMaxLength = FMaxLengthProp;
  if (FMaxLength <= 0) return t;
  const std::u32string text = ToUtf32(t);
  if (!FMaxLengthBytes) return ToUtf8(std::u32string_view(text).substr(0, size_t(FMaxLength)));
  // The bound field's width counts CP932 bytes; a character is never split.
  size_t bytes = 0;
  size_t keep = 0;
  // With a limit of 5 and three two-byte characters, two are kept (4 bytes), since the third would
  // make 6.
  while (keep < text.size() && bytes + Cp932Size(text[keep]) <= size_t(FMaxLength)) {
    bytes += Cp932Size(text[keep]);
    ++keep;
  }
  return ToUtf8(std::u32string_view(text).substr(0, keep));
}

std::string TLibEditModel::FormatByType(std::string_view value) {
  const std::string t = Normalise(value);
  std::string r;
  switch (FEditType) {
    case TEditType::Strin:
      return CutStrin(t);
    case TEditType::Numin:
    case TEditType::NuminNo:
      r = FormatNumber(t, true);
      break;
    case TEditType::Codein:
      r = UsingStr(t, FUsingText);
      break;
    case TEditType::Dayin:
    case TEditType::DayinWa:
    case TEditType::DayinBi:
      return FormatDate(t);
    case TEditType::StrinNo:
      return FormatStrinNo(t);
    case TEditType::Timein:
    case TEditType::TimeinH:
      return FormatTime(t);
  }
  // Numbers and Codein reach this point and keep their right end when too long, whereas StrinNo
  // and times keep their left end.
  return FMaxLengthProp > 0 ? RightChars(r, size_t(FMaxLengthProp)) : r;
}

// Besides returning the text it leaves the date in FDate, FYear, FMonth and FDay, which FormatDate
// and UsingCut read straight afterwards. Dayin reads years as Western, the other date types as era
// years.
std::string TLibEditModel::DateStr(std::string_view value) {
  const TYearStyle style = FEditType == TEditType::Dayin ? TYearStyle::Western : TYearStyle::Era;
  const TParsedDate parsed = app::DateStr(value, FUsingText, style, Today());
  FDate = parsed.Checked.Date;
  rtl::DecodeDate(FDate, FYear, FMonth, FDay);
  if (parsed.Checked.Beeps()) Beep();
  return parsed.Text;
}

rtl::TDateTime TLibEditModel::ChkDate(int year, int month, int day) {
  const TCheckedDate checked = app::ChkDate(year, month, day);
  FDate = checked.Date;
  rtl::DecodeDate(FDate, FYear, FMonth, FDay);
  if (checked.Beeps()) Beep();
  return FDate;
}

// Undoes the formatting for storing and comparing. StrinNo and the time types fall under default
// and keep their separators, unlike Codein.
std::string TLibEditModel::UsingCut(std::string_view value) {
  switch (FEditType) {
    case TEditType::Numin:
    case TEditType::NuminNo:
    case TEditType::Codein:
      return ValStr(value);
    case TEditType::Dayin:
    case TEditType::DayinWa:
    case TEditType::DayinBi: {
      std::string date = DateStr(value);
      return IsNoDate(FDate) ? std::string() : date;
    }
    default:
      return std::string(value);
  }
}

// --- Limits ------------------------------------------------------------

std::string TLibEditModel::NormaliseLimit(std::string_view value) {
  std::string limit(value);
  if (limit.empty()) return limit;
  // A date limit is parsed first and then formatted in the same way as the value it will be
  // compared with.
  if (IsDateType()) limit = DateStr(limit);
  return FormatByType(limit);
}

// Limits are formatted when they are set, so the edit type and picture must be set before them. An
// empty limit switches the check off.
void TLibEditModel::SetExitMaxChk(std::string_view value) { FExitMaxChk = NormaliseLimit(value); }
void TLibEditModel::SetExitMinChk(std::string_view value) { FExitMinChk = NormaliseLimit(value); }

// Returns -1, 0 or 1. Numbers compare by value, so "0100" equals "100"; plain text compares byte
// by byte, so "10" sorts before "9".
int TLibEditModel::CompareToLimit(const std::string& value, const std::string& limit) {
  if (IsNumberType()) {
    const double a = ToNumber(ValStr(value));
    const double b = ToNumber(ValStr(limit));
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // Dates compare in their "yyyy/mm/dd" form, which sorts by date (an era
  // name would not); no date sorts first.
  const std::string a = IsDateType() ? UsingCut(value) : value;
  const std::string b = IsDateType() ? UsingCut(limit) : FormatByType(limit);
  return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

std::string TLibEditModel::ApplyLimit(std::string t, std::string& limit, int outsideSign) {
  // The sign turns both checks into one test: for a minimum of 10 and a value of 5 the comparison
  // gives -1, times -1 is 1, so the value is outside. For a maximum the sign is +1.
  if (limit.empty() || CompareToLimit(t, limit) * outsideSign <= 0) return t;
  // The limit is cleared meanwhile, so that the change events of these
  // assignments do not check again.
  const std::string saved = std::exchange(limit, std::string());
  fw::TField* field = Field();
  if (field == nullptr) {
    if (FText != saved) SetTextFromModel(saved);
    t = saved;
  } else if (field->DataSet() != nullptr && fw::IsEditMode(field->DataSet()->State())) {
    // A bound value is corrected in the field itself, and only while its dataset is being edited;
    // in other states the value is returned unchanged.
    const std::string stored = field->Text();
    const std::string value = UsingCut(saved);
    if (!stored.empty() && UsingCut(stored) != value) Beep();
    if (stored != value) field->SetText(value);
    // Read back from the field, so the caller goes on with what the field now holds.
    t = field->Text();
  }
  limit = saved;
  return t;
}

// Limits set the wrong way round are swapped for good, with one beep. The minimum is applied
// before the maximum.
std::string TLibEditModel::UsingSet(std::string_view value) {
  std::string t = FormatByType(value);
  if (!FExitMinChk.empty() && !FExitMaxChk.empty() &&
      CompareToLimit(FExitMinChk, FExitMaxChk) > 0) {
    Beep();
    std::swap(FExitMinChk, FExitMaxChk);
  }
  t = ApplyLimit(std::move(t), FExitMinChk, -1);
  t = ApplyLimit(std::move(t), FExitMaxChk, +1);
  // Formatted once more because ApplyLimit may return a bound field's own text, which does not
  // follow the picture.
  return FormatByType(t);
}

// More than a getter: the limit check inside UsingSet can beep, replace the text and write to the
// bound field.
std::string TLibEditModel::ExitText() { return UsingCut(UsingSet(FText)); }

double TLibEditModel::ExitValue() {
  const std::string text = ExitText();
  return text.empty() ? 0 : ToNumber(ValStr(text));
}

int32_t TLibEditModel::ExitInteger() {
  const std::string text = ExitText();
  if (text.empty()) return 0;
  const std::string clean = ValStr(text);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  // Anything left over after the integer, or a value outside 32 bits such as 3000000000, gives 0.
  return error == std::errc() && end == clean.data() + clean.size() ? value : 0;
}

std::string TLibEditModel::DisplayText() { return UsingSet(FText); }

// --- Keys --------------------------------------------------------------

void TLibEditModel::MarkModified() {
  // Read-only controls must not put the dataset into edit state.
  if (FReadOnly) return;
  FDbModified = true;
  if (Field() != nullptr) {
    FDataLink->Edit();
    FDataLink->Modified();
  }
}

// Counts the CP932 bytes that remain once the selection, or the character to be overwritten, is
// gone, and adds the new one. With a limit of 4 and two two-byte characters, overwriting one by a
// single-byte letter gives 4 - 2 + 1 = 3, which fits.
bool TLibEditModel::FitsFieldBytes(char32_t ch) const {
  const std::u32string text = ToUtf32(FText);
  size_t kept = Cp932Size(text);
  const size_t caret = std::min(size_t(FCaret), text.size());
  if (FSelLength > 0) {
    kept -= Cp932Size(std::u32string_view(text).substr(caret, size_t(FSelLength)));
  } else if (FOverWrite && caret < text.size()) {
    kept -= Cp932Size(text[caret]);
  }
  return kept + Cp932Size(ch) <= size_t(FMaxLength);
}

bool TLibEditModel::CharAllowed(char32_t ch) const {
  switch (FEditType) {
    case TEditType::Strin: {
      if (!InCp932(ToUtf8(std::u32string(1, ch)))) return false;
      if (FMaxLength <= 0) return true;
      if (FMaxLengthBytes) return FitsFieldBytes(ch);
      const int length = static_cast<int>(CharLength(FText));
      const bool replaces = FSelLength > 0 || (FOverWrite && FCaret < length);
      // With a limit of 5 and 5 characters present, inserting would make 6 and is refused,
      // overwriting keeps 5, and typing over 2 selected characters gives 4.
      return length - FSelLength + (replaces && FSelLength == 0 ? 0 : 1) <= FMaxLength;
    }
    case TEditType::Numin:
      // Separators are accepted only if the picture has them, so a picture without a point takes
      // whole numbers.
      if (ch == U',' || ch == U'.' || ch == U'\\') return Contains(FUsingText, ch);
      return ch == U'-' || (ch >= U'0' && ch <= U'9');
    case TEditType::NuminNo:
    case TEditType::StrinNo:
    case TEditType::Codein:
      if (ch == U'-' || ch == U'.') return Contains(FUsingText, ch);
      return ch >= U'0' && ch <= U'9';
    case TEditType::Dayin:
    case TEditType::DayinWa:
    case TEditType::DayinBi:
      return DATE_CHARS.find(ch) != std::u32string_view::npos;
    case TEditType::Timein:
    case TEditType::TimeinH:
      if (ch == U':') return Contains(FUsingText, ch);
      return ch >= U'0' && ch <= U'9';
  }
  return false;
}

// Prepares the text for a key already accepted; the character itself is not inserted here. The
// first key after Enter, typed at caret 0, replaces the old text, but for Strin only with
// FAutoClear.
void TLibEditModel::FirstKeyRule(TKeyPressResult& result) {
  MarkModified();
  if (FEditClr && (FEditType != TEditType::Strin || FAutoClear) && FCaret == 0) {
    FSelLength = 0;
    SetText(std::string());
    result.TextChanged = true;
  }
  FEditClr = false;
  if (FOverWrite && FSelLength == 0) {
    std::u32string text = ToUtf32(FText);
    // In overwrite mode the character at the caret is removed to make room for the new one; at the
    // end of the text there is nothing to remove.
    if (size_t(FCaret) < text.size()) {
      text.erase(size_t(FCaret), 1);
      SetText(ToUtf8(text));
      result.TextChanged = true;
    }
  }
}

TKeyPressResult TLibEditModel::KeyPress(char32_t ch) {
  TKeyPressResult result;
  switch (ch) {
    case BACKSPACE_CHAR:
    case CTRL_X_CHAR:
      MarkModified();
      FEditClr = false;
      return result;
    case ENTER_CHAR:
      // Refused as a character; the focus move for this key comes from KeyDown.
      result.Accept = false;
      return result;
    case CTRL_V_CHAR:
      // A paste counts as a first key too, so it replaces the old text just as typing would.
      FirstKeyRule(result);
      return result;
    case ESCAPE_CHAR:
      result.Accept = false;
      if (Field() != nullptr) FDataLink->Reset();
      return result;
    default:
      break;
  }
  if (ch < 32) return result;
  // Beyond the private-use area (half-width katakana, full-width forms)
  // the type does not filter; the character must still fit CP932.
  if (ch > LAST_CHECKED && InCp932(ToUtf8(std::u32string(1, ch)))) return result;
  // Checked before FirstKeyRule, so a refused key neither clears the old text nor uses up the
  // first-key state.
  if (!CharAllowed(ch)) {
    Beep(false);
    result.Accept = false;
    return result;
  }
  FirstKeyRule(result);
  return result;
}

// A paste is taken whole or not at all. With a limit of 10, 8 bytes present and 4 of them
// selected, 6 pasted bytes give 8 - 4 + 6 = 10 and pass.
bool TLibEditModel::PasteAllowed(std::string_view text) {
  bool allowed = InCp932(text);
  if (allowed && FEditType == TEditType::Strin && FMaxLengthBytes && FMaxLength > 0) {
    const std::u32string typed = ToUtf32(text);
    const std::u32string current = ToUtf32(FText);
    const size_t selected = Cp932Size(std::u32string_view(current).substr(
        std::min(size_t(FCaret), current.size()), size_t(FSelLength)));
    allowed = Cp932Size(current) - selected + Cp932Size(typed) <= size_t(FMaxLength);
  }
  if (!allowed) Beep(false);
  return allowed;
}

TKeyDownResult TLibEditModel::KeyDown(TEditKey key, bool shift) {
  TKeyDownResult result;
  if (!FFocused) {
    result.Discard = true;
    return result;
  }
  switch (key) {
    case TEditKey::Enter:
      result.Discard = true;
      if (FEnterKey) result.Move = TFocusMove::Next;
      break;
    case TEditKey::Home:
      // Home pressed when the caret is already at the start, with nothing selected, clears the
      // text.
      if (!shift && FCaret == 0 && FSelLength == 0 && !FReadOnly && !FText.empty()) {
        SetText(std::string());
        MarkModified();
        result.TextChanged = true;
      }
      // Moving the caret shows that the user wants to edit the old text, so the next key no longer
      // clears it.
      FEditClr = false;
      break;
    case TEditKey::Left:
    case TEditKey::Right:
      FEditClr = false;
      break;
    case TEditKey::Up:
    case TEditKey::Down:
      result.Discard = true;
      if (FNextPrevKey) result.Move = key == TEditKey::Up ? TFocusMove::Prior : TFocusMove::Next;
      break;
    case TEditKey::Insert:
      FOverWrite = !FOverWrite;
      break;
    case TEditKey::Delete:
      MarkModified();
      break;
    case TEditKey::Other:
      break;
  }
  return result;
}

bool TLibEditModel::Changed() {
  // True reports that the text has reached its full length with the caret at the end. A full text
  // being edited in the middle does not count.
  if (FAutoRelease && FMaxLengthProp != 0 &&
      static_cast<int>(CharLength(FText)) == FMaxLengthProp && FCaret == FMaxLengthProp) {
    return true;
  }
  if (Field() != nullptr && !FSettingText) FDataLink->Modified();
  return false;
}

// Only a delta of exactly 120 either way moves the focus; 60 or 240 does nothing.
TFocusMove TLibEditModel::Wheel(int delta) {
  if (delta == -120) return TFocusMove::Next;
  if (delta == 120) return TFocusMove::Prior;
  return TFocusMove::None;
}

// Zero means that no block caret is to be drawn. Past the last character there is none to cover,
// so 'A' is returned instead.
char32_t TLibEditModel::BlockCaretChar() const {
  if (FEditType != TEditType::Strin || !FOverWrite || FSelLength != 0) return 0;
  const std::u32string text = ToUtf32(FText);
  return size_t(FCaret) < text.size() ? text[size_t(FCaret)] : U'A';
}

// --- Focus -------------------------------------------------------------

void TLibEditModel::Enter() {
  FFocused = true;
  // Saved before the Strin case sets the property to 0; a second Enter without an Exit between
  // them would save that 0.
  FYbMaxLength = FMaxLengthProp;
  FEditClr = true;
  // Kept as the text that FormatNumber and FormatTime fall back to when the input is refused.
  FEnterText = ExitText();
  FDbModified = false;
  if (FCurSorTop) SetCaret(0);
  if (!FOriginalStyle) return;
  switch (FEditType) {
    case TEditType::Strin:
      FOverWrite = false;
      FMaxLength = FMaxLengthProp;
      FMaxLengthBytes = false;
      if (FMaxLength == 0 && Field() != nullptr) {
        // Without a length of its own the control takes the bound field's size, which is counted
        // in bytes and not in characters.
        FMaxLength = Field()->Size();
        FMaxLengthBytes = true;
      }
      FMaxLengthProp = 0;
      break;
    case TEditType::Numin:
      FOverWrite = false;
      FImeMode = TImeMode::imClose;
      break;
    default:
      FOverWrite = true;
      FImeMode = TImeMode::imClose;
      break;
  }
}

void TLibEditModel::Exit() {
  // Focus state and length are put back before UpdateRecord, so that any callback it triggers
  // already formats with the restored length and shows the field's display text.
  FFocused = false;
  FMaxLengthProp = FYbMaxLength;
  if (Field() != nullptr) FDataLink->UpdateRecord();
}

// --- Binding -----------------------------------------------------------

void TLibEditModel::SetDataSource(fw::TDataSource* source) { FDataLink->SetDataSource(source); }
fw::TDataSource* TLibEditModel::DataSource() const { return FDataLink->DataSource(); }
void TLibEditModel::SetDataField(std::string name) { FDataLink->SetFieldName(std::move(name)); }
const std::string& TLibEditModel::DataField() const { return FDataLink->FieldName(); }
fw::TField* TLibEditModel::Field() const { return FDataLink->Field(); }

// While the user can edit, the field's plain text is loaded; otherwise its display text. Without a
// field the control reformats the text it has.
void TLibEditModel::DataChange() {
  fw::TField* field = Field();
  if (field == nullptr) {
    SetTextFromModel(UsingSet(FText));
  } else if (FFocused && FDataLink->CanModify()) {
    SetTextFromModel(UsingSet(field->Text()));
  } else {
    SetTextFromModel(UsingSet(field->DisplayText()));
  }
}

void TLibEditModel::UpdateData() {
  fw::TField* field = Field();
  if (field == nullptr) return;
  FDbModified = true;
  std::string value = ExitText();
  // A string field holds CP932 bytes: the text is cut there, whole
  // characters only.
  if (dynamic_cast<fw::TStringField*>(field) != nullptr && field->Size() > 0) {
    std::string bytes;
    if (rtl::TryUtf8ToCp932(value, bytes)) {
      // For a size of 5 and three two-byte characters, 4 bytes remain. If the text does not
      // convert to CP932, it goes to the field uncut.
      value = rtl::Cp932ToUtf8(rtl::LeftStrMbcs(bytes, size_t(field->Size())));
    }
  }
  try {
    field->SetText(value);
  } catch (const rtl::EConvertError&) {
    // Only a failed conversion ends in a beep; other exceptions from the field go on to the
    // caller.
    Beep();
  }
}

}  // namespace app
