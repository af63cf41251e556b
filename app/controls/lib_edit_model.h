#pragma once
// The typed edit's behaviour without the widget: formatting by type and
// picture, limits, the key filter and the navigation keys, entering and
// leaving, and the binding to one field of a dataset. The widget (TLibEdit)
// keeps the text and the caret in step with the model, asks it what a key
// does, and carries out the focus moves it returns. Texts are UTF-8;
// positions and lengths count characters. Beeps go to fw::MessageSink().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace fw {
class TDataSource;
class TField;
class TFieldDataLink;
}  // namespace fw

namespace app {

enum class TEditType {
  Strin,    // free text
  Numin,    // number with separators
  NuminNo,  // digits without separators
  Dayin,    // Western date
  DayinWa,  // era date, short form
  DayinBi,  // era date, long form
  StrinNo,  // number through a picture, blank when zero
  Codein,   // code through a picture
  Timein,   // time of day, checked
  TimeinH,  // hours and minutes, unchecked
};

enum class TExitMode { None, Zenkaku, Hankaku };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TImeMode { imDontCare, imClose, imOpen };

// Where a key sends the focus.
enum class TFocusMove { None, Next, Prior };

// What a typed character does.
struct TKeyPressResult {
  bool Accept = true;        // false: the character is dropped
  bool TextChanged = false;  // the model changed Text/caret first (cleared, overwrite)
};

// What a navigation or editing key does.
struct TKeyDownResult {
  bool Discard = false;  // the key goes no further
  TFocusMove Move = TFocusMove::None;
  bool TextChanged = false;
};

// Key codes the model tells apart (the widget maps its own to these).
enum class TEditKey { Other, Enter, Home, Left, Right, Up, Down, Insert, Delete };

class TLibEditModel {
public:
  using TClock = std::function<rtl::TDateTime()>;

  TLibEditModel();
  ~TLibEditModel();
  TLibEditModel(const TLibEditModel&) = delete;
  TLibEditModel& operator=(const TLibEditModel&) = delete;

  // "Today" for dates typed without year, month or day; the local clock
  // unless a test sets another.
  void SetClock(TClock clock) { FClock = std::move(clock); }

  // Properties.
  TEditType EditType() const noexcept { return FEditType; }
  void SetEditType(TEditType value);
  TExitMode ExitMode() const noexcept { return FExitMode; }
  void SetExitMode(TExitMode value) { FExitMode = value; }
  const std::string& UsingText() const noexcept { return FUsingText; }
  void SetUsingText(std::string value);
  int MaxLength() const noexcept { return FMaxLengthProp; }
  void SetMaxLength(int value);
  const std::string& ExitMaxChk() const noexcept { return FExitMaxChk; }
  const std::string& ExitMinChk() const noexcept { return FExitMinChk; }
  void SetExitMaxChk(std::string_view value);
  void SetExitMinChk(std::string_view value);
  const std::string& EnterText() const noexcept { return FEnterText; }
  void SetEnterText(std::string value) { FEnterText = std::move(value); }
  bool OriginalStyle() const noexcept { return FOriginalStyle; }
  void SetOriginalStyle(bool value);
  bool EnterKeyNextField() const noexcept { return FEnterKey; }
  void SetEnterKeyNextField(bool value) { FEnterKey = value; }
  bool OverWrite() const noexcept { return FOverWrite; }
  void SetOverWrite(bool value) { FOverWrite = value; }
  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  bool AutoClear() const noexcept { return FAutoClear; }
  void SetAutoClear(bool value) { FAutoClear = value; }
  bool AutoRelease() const noexcept { return FAutoRelease; }
  void SetAutoRelease(bool value) { FAutoRelease = value; }
  bool CheckBeep() const noexcept { return FCheckBeep; }
  void SetCheckBeep(bool value) { FCheckBeep = value; }
  bool EnteringCursorTop() const noexcept { return FCurSorTop; }
  void SetEnteringCursorTop(bool value) { FCurSorTop = value; }
  bool NextPrevKey() const noexcept { return FNextPrevKey; }
  void SetNextPrevKey(bool value) { FNextPrevKey = value; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  TImeMode ImeMode() const noexcept { return FImeMode; }
  void SetImeMode(TImeMode value) { FImeMode = value; }
  bool AutoSelect() const noexcept { return FAutoSelect; }
  void SetAutoSelect(bool value) { FAutoSelect = value; }

  // The text, the caret and the selection as the widget has them. The
  // caret is the selection's start when there is a selection.
  const std::string& Text() const noexcept { return FText; }
  void SetText(std::string value);
  int Caret() const noexcept { return FCaret; }
  int SelLength() const noexcept { return FSelLength; }
  void SetCaret(int caret, int selLength = 0);
  // Called when the model changed Text on its own (limits, the bound
  // field, Esc): the widget shows the new text.
  std::function<void()> OnTextSet;

  // Formatting.
  std::string FormatByType(std::string_view value);
  std::string UsingSet(std::string_view value);
  std::string UsingCut(std::string_view value);
  std::string ValStr(std::string_view value) const;
  static std::string UsingStr(std::string_view value, std::string_view picture);
  std::string DateStr(std::string_view value);
  rtl::TDateTime ChkDate(int year, int month, int day);
  rtl::TDateTime Date() const noexcept { return FDate; }

  // The value in exit form, as forms read it; writing it changes nothing.
  std::string ExitText();
  void SetExitText(std::string value) { FExitText = std::move(value); }
  double ExitValue();
  int32_t ExitInteger();
  // What the control shows while it does not have the focus.
  std::string DisplayText();

  // Keys. `ch` is the typed character (control characters included:
  // 8 Backspace, 13 Enter, 22 Ctrl+V, 24 Ctrl+X, 27 Esc). Paste text is
  // checked separately.
  TKeyPressResult KeyPress(char32_t ch);
  bool PasteAllowed(std::string_view text);
  TKeyDownResult KeyDown(TEditKey key, bool shift);
  // The user changed the text (typing, paste, cut): true when the focus
  // moves on by AutoRelease.
  bool Changed();
  // The mouse wheel: one notch down (-120) moves to the next control.
  static TFocusMove Wheel(int delta);
  // The character under a block caret (Strin in overwrite mode without a
  // selection; "A" at the end), or 0 for the thin caret.
  char32_t BlockCaretChar() const;
  // The first key since the focus arrived has not been typed yet.
  bool EditClear() const noexcept { return FEditClr; }

  // Focus.
  void Enter();
  // Leaving: restores MaxLength and writes the value to the bound field;
  // throws what writing the record throws.
  void Exit();
  bool Focused() const noexcept { return FFocused; }

  // The bound field.
  void SetDataSource(fw::TDataSource* source);
  fw::TDataSource* DataSource() const;
  void SetDataField(std::string name);
  const std::string& DataField() const;
  fw::TField* Field() const;
  fw::TFieldDataLink& DataLink() noexcept { return *FDataLink; }

private:
  bool IsDateType() const;
  bool IsNumberType() const;  // compared by value against limits
  std::string Normalise(std::string_view value) const;
  std::string FormatNumber(const std::string& t, bool fallBack);
  std::string FormatDate(const std::string& t);
  std::string FormatStrinNo(const std::string& t);
  std::string FormatTime(std::string t);
  std::string CutStrin(const std::string& t);
  std::string NormaliseLimit(std::string_view value);
  // Negative, zero or positive as `a` lies below, at or above `b`.
  int CompareToLimit(const std::string& value, const std::string& limit);
  std::string ApplyLimit(std::string t, std::string& limit, int outsideSign);
  bool CharAllowed(char32_t ch) const;
  bool FitsFieldBytes(char32_t ch) const;
  void MarkModified();
  void FirstKeyRule(TKeyPressResult& result);
  void SetTextFromModel(std::string value);
  void Beep(bool onlyWhenChecking = true) const;
  rtl::TDateTime Today() const;
  void DataChange();
  void UpdateData();

  TEditType FEditType = TEditType::Strin;
  TExitMode FExitMode = TExitMode::None;
  rtl::TDateTime FDate = 0;
  uint16_t FYear = 0;
  uint16_t FMonth = 0;
  uint16_t FDay = 0;
  std::string FEnterText;
  std::string FExitMaxChk;
  std::string FExitMinChk;
  std::string FExitText;
  std::string FUsingText;
  bool FOriginalStyle = false;
  bool FEnterKey = true;
  bool FOverWrite = false;
  bool FAutoClear = false;
  bool FAutoRelease = false;
  bool FCurSorTop = false;
  bool FNextPrevKey = true;
  bool FCheckBeep = true;
  bool FReadOnly = false;
  bool FAutoSelect = true;
  TImeMode FImeMode = TImeMode::imClose;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  std::unique_ptr<fw::TFieldDataLink> FDataLink;
  bool FFocused = false;
  bool FEditClr = false;
  int FMaxLength = 0;            // the Strin limit while focused
  bool FMaxLengthBytes = false;  // FMaxLength is the bound field's size in CP932 bytes
  int FMaxLengthProp = 0;        // MaxLength (0: unlimited)
  int FYbMaxLength = 0;
  bool FDbModified = false;
  bool FSettingText = false;
  std::string FText;
  int FCaret = 0;
  int FSelLength = 0;
  TClock FClock;
};

}  // namespace app
