/*
 * Exercises the edit model without a widget: the tests play the widget's part by handing the model
 * text and a caret, then check the text, the key verdicts and the beeps that come back. KeyPress
 * only judges a character, so a test follows an accepted key with SetText to stand for the
 * insertion. A base fixture supplies a model with a fixed today and a sink that records beeps; a
 * derived one binds that model to a one-record memory dataset. Reading the beeps also resets their
 * count, so a beep left unread turns up in the next reading of the same test.
 */
#include "app/controls/lib_edit_model.h"

#include <gtest/gtest.h>

#include "app/controls/testing/lib_edit_test_support.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/rtl/exceptions.h"

namespace app {
namespace {

class LibEditModel : public ::testing::Test {
protected:
  LibEditModel() {
    // A fixed today makes incomplete dates predictable: a typed "5" takes its year and month from
    // here and becomes 2017/03/05.
    FModel.SetClock([] { return rtl::EncodeDate(2017, 3, 28); });
  }
  // Formats `typed` the way the control shows it when it loses the focus.
  std::string Shown(TEditType type, const std::string& typed) {
    // The type goes first, because setting it also replaces the picture and the length that the
    // formatting of the text relies on.
    FModel.SetEditType(type);
    FModel.SetText(typed);
    return FModel.DisplayText();
  }

  // Declared before the model, so it is constructed earlier and destroyed later, and is there for
  // a beep at any point of the model's life.
  testing::TRecordingSink FSink;
  TLibEditModel FModel;
};

// One row per typed text: `shown` is what DisplayText gives, `exit` what ExitText gives. `beeps`
// is the total over both calls, since the sink is read only after the second; the 2 for a bad date
// covers the pair.
struct TShowCase {
  TEditType type;
  const char* typed;
  const char* shown;
  const char* exit;
  int beeps;
};

TEST_F(LibEditModel, EachTypeSetsItsPictureAlignmentAndLength) {
  struct Case {
    TEditType type;
    const char* picture;
    TAlignment align;
    int maxLength;
  };
  // For numbers, codes and times the length equals the picture's own, 24 characters for Numin. The
  // date types allow five more than the picture, quotation marks counted: 10 + 5 = 15, 11 + 5 = 16
  // and 20 + 5 = 25. Strin has no picture, and its 0 means unlimited.
  const Case cases[] = {
      {TEditType::Numin, "###,###,###,###,##0.####", TAlignment::taRightJustify, 24},
      {TEditType::NuminNo, "00000000", TAlignment::taLeftJustify, 8},
      {TEditType::Dayin, "yyyy/mm/dd", TAlignment::taLeftJustify, 15},
      {TEditType::DayinWa, "gg ee/mm/dd", TAlignment::taLeftJustify, 16},
      {TEditType::DayinBi, "gg ee\"年\" mm\"月\" dd\"日\"", TAlignment::taLeftJustify, 25},
      {TEditType::StrinNo, "000-000-000", TAlignment::taLeftJustify, 11},
      {TEditType::Codein, "000-000-000", TAlignment::taLeftJustify, 11},
      {TEditType::Timein, "00:00:00", TAlignment::taLeftJustify, 8},
      {TEditType::TimeinH, "00:00:00", TAlignment::taLeftJustify, 8},
      {TEditType::Strin, "", TAlignment::taLeftJustify, 0},
  };
  // One model runs through all the rows, so each type must replace what the one before it set:
  // NuminNo has to undo Numin's right alignment, and Strin at the end has to empty the picture and
  // lift the length.
  for (const Case& c : cases) {
    FModel.SetEditType(c.type);
    EXPECT_EQ(FModel.UsingText(), c.picture);
    EXPECT_EQ(FModel.Alignment(), c.align) << c.picture;
    EXPECT_EQ(FModel.MaxLength(), c.maxLength) << c.picture;
  }
  // Read after ten type changes, these must still equal the defaults of the member initialisers.
  EXPECT_TRUE(FModel.EnterKeyNextField());
  EXPECT_TRUE(FModel.CheckBeep());
  EXPECT_TRUE(FModel.NextPrevKey());
  EXPECT_EQ(FModel.ImeMode(), TImeMode::imClose);
}

TEST_F(LibEditModel, ShowsAndExitsEachTypeThroughItsPicture) {
  // Numin takes a minus from anywhere in the text (12-3 becomes -123), rounds to the picture's
  // four decimals (.12345 to .1235) and exits without separators. Codein pads within a group, so
  // 12 fills the first one as 012 and the others stay zero; its exit form drops the hyphens, while
  // StrinNo's keeps them. Among the dates, 2017/2/30 falls back to the last day of February, but
  // 2100/1/1 is emptied. Era dates exit in Western form, so R6.4.1 leaves as 2024/04/01.
  const TShowCase cases[] = {
      {TEditType::Numin, "9876543", "9,876,543", "9876543", 0},
      {TEditType::Numin, ".5", "0.5", "0.5", 0},
      {TEditType::Numin, "-.5", "-0.5", "-0.5", 0},
      {TEditType::Numin, "12-3", "-123", "-123", 0},
      {TEditType::Numin, "9,876.5", "9,876.5", "9876.5", 0},
      {TEditType::Numin, "-1234567.12345", "-1,234,567.1235", "-1234567.1235", 0},
      {TEditType::Numin, "", "0", "0", 0},
      {TEditType::NuminNo, "123", "00000123", "00000123", 0},
      {TEditType::NuminNo, "-123", "00000123", "00000123", 0},
      {TEditType::Codein, "12", "012-000-000", "012000000", 0},
      {TEditType::Codein, "123456789", "123-456-789", "123456789", 0},
      {TEditType::StrinNo, "0", "", "", 0},
      {TEditType::StrinNo, "123", "123-000-000", "123-000-000", 0},
      {TEditType::Timein, "1230", "12:30:00", "12:30:00", 0},
      {TEditType::Timein, "12:30", "12:30:00", "12:30:00", 0},
      {TEditType::TimeinH, "2500", "25:00:00", "25:00:00", 0},
      {TEditType::TimeinH, "0", "", "", 0},
      {TEditType::Dayin, "", "", "", 0},
      {TEditType::Dayin, "2100/1/1", "", "", 2},
      {TEditType::Dayin, "2017/2/30", "2017/02/28", "2017/02/28", 2},
      {TEditType::Dayin, "5", "2017/03/05", "2017/03/05", 0},
      {TEditType::DayinWa, "1989/1/7", "平成 01/01/07", "1989/01/07", 0},
      {TEditType::DayinWa, "1989/1/8", "平成 01/01/08", "1989/01/08", 0},
      {TEditType::DayinWa, "R06.04.01", "令和 06/04/01", "2024/04/01", 0},
      {TEditType::DayinWa, "令和6年4月1日", "令和 06/04/01", "2024/04/01", 0},
      {TEditType::DayinWa, "2019/4/30", "平成 31/04/30", "2019/04/30", 0},
      {TEditType::DayinBi, "R6.4.1", "令和 06年 04月 01日", "2024/04/01", 0},
      {TEditType::DayinBi, "S64.1.7", "平成 01年 01月 07日", "1989/01/07", 0},
  };
  for (const TShowCase& c : cases) {
    EXPECT_EQ(Shown(c.type, c.typed), c.shown) << c.typed;
    EXPECT_EQ(FModel.ExitText(), c.exit) << c.typed;
    EXPECT_EQ(FSink.TakeBeeps(), c.beeps) << c.typed;
  }
}

// Text that cannot be formatted is replaced by EnterText. Enter() records it in formatted form,
// which is why 9876.5 comes back as 9,876.5. Of the two large amounts, 500000000000 is still
// accepted and 600000000000 is not, so the bound lies between them.
TEST_F(LibEditModel, TooLargeNumbersAndBadTimesBringBackTheTextBeforeEditing) {
  FModel.SetEditType(TEditType::Numin);
  FModel.SetText("9876.5");
  FModel.Enter();
  FModel.SetText("600000000000");
  EXPECT_EQ(FModel.DisplayText(), "9,876.5");
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  FModel.SetText("500000000000");
  EXPECT_EQ(FModel.DisplayText(), "500,000,000,000");
  EXPECT_EQ(FSink.TakeBeeps(), 0);

  FModel.SetEditType(TEditType::Timein);
  // Sets the fallback by hand, since the old one is a number and Enter() is not called again after
  // the change of type.
  FModel.SetEnterText("08:15:00");
  // Reads as 25:00:00, which Timein refuses because it checks the time of day; TimeinH accepts the
  // same digits.
  FModel.SetText("2500");
  EXPECT_EQ(FModel.DisplayText(), "08:15:00");
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  // CheckBeep governs only the sound here: the bad time is still replaced, but silently.
  FModel.SetCheckBeep(false);
  FModel.SetText("2500");
  EXPECT_EQ(FModel.DisplayText(), "08:15:00");
  EXPECT_EQ(FSink.TakeBeeps(), 0);
}

// Both readings start from the exit form, so the separator in 9,876.5 does no harm. ExitInteger
// gives 0 for a fraction instead of rounding it, and an empty date, whose exit form is empty,
// reads as 0 in both.
TEST_F(LibEditModel, ExitValueAndExitInteger) {
  FModel.SetEditType(TEditType::Numin);
  FModel.SetText("9,876.5");
  EXPECT_DOUBLE_EQ(FModel.ExitValue(), 9876.5);
  EXPECT_EQ(FModel.ExitInteger(), 0);  // not an integer
  FModel.SetText("12-3");
  EXPECT_DOUBLE_EQ(FModel.ExitValue(), -123);
  EXPECT_EQ(FModel.ExitInteger(), -123);
  FModel.SetEditType(TEditType::Dayin);
  FModel.SetText("");
  EXPECT_EQ(FModel.ExitValue(), 0);
  EXPECT_EQ(FModel.ExitInteger(), 0);
}

TEST_F(LibEditModel, ExitModeConvertsWidths) {
  // Widening joins a half-width kana and its separate sound mark into one character (ﾊﾟ becomes パ)
  // and turns the inner space into a full-width one. The trailing spaces are cut.
  FModel.SetExitMode(TExitMode::Zenkaku);
  EXPECT_EQ(Shown(TEditType::Strin, "ﾊﾟｿｺﾝ 1  "), "パソコン　１");
  // Hiragana becomes half-width katakana and the full-width letter an ASCII one. The kanji has no
  // half-width form and is dropped.
  FModel.SetExitMode(TExitMode::Hankaku);
  EXPECT_EQ(Shown(TEditType::Strin, "ぱそこんＡ漢 "), "ﾊﾟｿｺﾝA");
  // Without a mode the widths stay as typed, and only trailing blanks go, full-width ones
  // included; the leading blank is kept.
  FModel.SetExitMode(TExitMode::None);
  EXPECT_EQ(Shown(TEditType::Strin, "　a b　 "), "　a b");
}

TEST_F(LibEditModel, NumberLimitsCompareByValue) {
  FModel.SetEditType(TEditType::Numin);
  // 9 and 10 tell the two comparisons apart: as text "10" sorts before "9", so the limits would
  // look reversed and 9.5 would lie outside them.
  FModel.SetExitMinChk("9");
  FModel.SetExitMaxChk("10");
  FModel.SetText("9.5");
  EXPECT_EQ(FModel.DisplayText(), "9.5");
  EXPECT_EQ(FModel.ExitMinChk(), "9");  // not swapped
  EXPECT_EQ(FModel.ExitMaxChk(), "10");
  EXPECT_EQ(FSink.TakeBeeps(), 0);
  FModel.SetText("11");
  EXPECT_EQ(FModel.DisplayText(), "10");
  // DisplayText is more than a read: a value outside the limits is replaced in Text as well.
  EXPECT_EQ(FModel.Text(), "10");
  FModel.SetText("8");
  EXPECT_EQ(FModel.DisplayText(), "9");
  EXPECT_EQ(FSink.TakeBeeps(), 0);
  // Limits the wrong way round are swapped, with a beep.
  FModel.SetExitMinChk("1,000");
  // Until this call the minimum of 1,000 stands against the old maximum of 10. The single beep
  // expected below is for the final pair, 1,000 and 200, between which 500 lies once they are
  // swapped.
  FModel.SetExitMaxChk("200");
  FModel.SetText("500");
  EXPECT_EQ(FModel.DisplayText(), "500");
  EXPECT_EQ(FModel.ExitMinChk(), "200");
  EXPECT_EQ(FModel.ExitMaxChk(), "1,000");
  EXPECT_EQ(FSink.TakeBeeps(), 1);
}

TEST_F(LibEditModel, DateLimitsCompareByDateAcrossEras) {
  FModel.SetEditType(TEditType::DayinWa);
  // Limits may be typed in any date form and are kept in the edit's own picture. This pair spans
  // the change of era, where the year falls from 31 to 01, so only a comparison by date puts them
  // in order. The texts below lie inside the range, one day before it and one day after it.
  FModel.SetExitMinChk("H31.4.1");
  FModel.SetExitMaxChk("2019/5/31");
  EXPECT_EQ(FModel.ExitMinChk(), "平成 31/04/01");
  EXPECT_EQ(FModel.ExitMaxChk(), "令和 01/05/31");
  FModel.SetText("R1.5.10");
  EXPECT_EQ(FModel.DisplayText(), "令和 01/05/10");
  FModel.SetText("H31.3.31");
  EXPECT_EQ(FModel.DisplayText(), "平成 31/04/01");
  FModel.SetText("R1.6.1");
  EXPECT_EQ(FModel.DisplayText(), "令和 01/05/31");
  EXPECT_EQ(FSink.TakeBeeps(), 0);
  // An empty limit stays empty instead of being read as a date.
  FModel.SetExitMinChk("");
  EXPECT_EQ(FModel.ExitMinChk(), "");
}

TEST_F(LibEditModel, UsingStrFillsTheDigitGroupsOfAPicture) {
  // Digits fill the groups from the left, and any other character closes a group that has begun.
  // In a1b22 the leading a closes nothing, the b ends the first group as 01, and 22 fills the
  // second. Groups of 0 are padded and # places are not, so 5 through ###-0 gives 5-0. Missing
  // digits become zeros, and a tenth digit has no place and is dropped.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"123456789", "000-000-000", "123-456-789"},
      {"12:30", "00:00:00", "12:30:00"},
      {"1234567890", "000-000-000", "123-456-789"},
      {"a1b22", "00-00", "01-22"},
      {"", "000-000", "000-000"},
      {"5", "###-0", "5-0"},
  };
  for (const auto& [value, picture, expected] : cases) {
    EXPECT_EQ(TLibEditModel::UsingStr(value, picture), expected) << value << " " << picture;
  }
}

TEST_F(LibEditModel, KeyFilterPerType) {
  struct Case {
    TEditType type;
    const char32_t* accepted;
    const char32_t* refused;
  };
  // Strin refuses é and the emoji because CP932 has no code for them. The date types take the era
  // letters in both cases and widths and the kanji of the era names, but not 年 or 月. That limits
  // typing only: text set as a whole, such as 令和6年4月1日, is still understood by the formatting.
  const Case cases[] = {
      {TEditType::Strin, U"aあ表ｱ", U"é😀"},
      {TEditType::Numin, U"0123456789-,.０ｱ", U"\\a+ 😀"},
      {TEditType::NuminNo, U"0123456789", U"-.,a"},
      {TEditType::Codein, U"0123456789-", U".,a"},
      {TEditType::StrinNo, U"0123456789-", U".,a"},
      {TEditType::Dayin, U"0123456789 -/,.HSTMRhstmrＨＳＴＭＲｈｓｔｍｒ明治大正昭和平成令",
       U"aX:年"},
      {TEditType::DayinWa, U"R令和5.", U"月"},
      {TEditType::Timein, U"0123456789:", U"-./a"},
      {TEditType::TimeinH, U"0123456789:", U"-./a"},
  };
  for (const Case& c : cases) {
    FModel.SetEditType(c.type);
    for (const char32_t* ch = c.accepted; *ch != 0; ++ch) {
      // Starting from empty text leaves the character itself as the only ground for refusal.
      FModel.SetText("");
      EXPECT_TRUE(FModel.KeyPress(*ch).Accept) << int(c.type) << " U+" << std::hex << uint32_t(*ch);
    }
    EXPECT_EQ(FSink.TakeBeeps(), 0);
    for (const char32_t* ch = c.refused; *ch != 0; ++ch) {
      EXPECT_FALSE(FModel.KeyPress(*ch).Accept)
          << int(c.type) << " U+" << std::hex << uint32_t(*ch);
      EXPECT_EQ(FSink.TakeBeeps(), 1) << "refusals beep even without CheckBeep";
    }
  }
  // Control characters pass; Enter and Esc are swallowed.
  FModel.SetEditType(TEditType::Numin);
  EXPECT_TRUE(FModel.KeyPress(8).Accept);
  EXPECT_FALSE(FModel.KeyPress(13).Accept);
  EXPECT_FALSE(FModel.KeyPress(27).Accept);
  // Pasted text that CP932 cannot hold is refused too.
  EXPECT_FALSE(FModel.PasteAllowed("caf\u00e9"));
  // The edit is still a Numin, yet full-width kana may be pasted, so the single beep belongs to
  // the refusal above.
  EXPECT_TRUE(FModel.PasteAllowed("カフェ"));
  EXPECT_EQ(FSink.TakeBeeps(), 1);
}

TEST_F(LibEditModel, TheFirstKeyAtTheStartClearsTheText) {
  FModel.SetEditType(TEditType::Numin);
  FModel.SetText("123");
  // Enter() arms the first-key rule, which also needs the caret at the start. KeyPress then
  // empties the text and reports TextChanged, so that the widget shows the empty text before it
  // inserts the character.
  FModel.Enter();
  FModel.SetCaret(0);
  EXPECT_TRUE(FModel.KeyPress(U'4').TextChanged);
  EXPECT_EQ(FModel.Text(), "");
  // Stands for the widget inserting the 4. The caret goes back to 0 so that only the spent first
  // key can explain why the 5 clears nothing.
  FModel.SetText("4");
  FModel.SetCaret(0);
  EXPECT_FALSE(FModel.KeyPress(U'5').TextChanged);  // only the first key
  EXPECT_EQ(FModel.Text(), "4");

  // Strin only with AutoClear; elsewhere than at the start never.
  FModel.SetEditType(TEditType::Strin);
  FModel.SetText("abc");
  FModel.Enter();
  FModel.SetCaret(0);
  FModel.KeyPress(U'x');
  EXPECT_EQ(FModel.Text(), "abc");
  FModel.SetAutoClear(true);
  // Enters again because the x above was already the first key; now the caret at 1 is what keeps
  // the text.
  FModel.Enter();
  FModel.SetCaret(1);
  FModel.KeyPress(U'x');
  EXPECT_EQ(FModel.Text(), "abc");
  FModel.Enter();
  FModel.SetCaret(0, 3);  // everything selected on entry
  FModel.KeyPress(U'x');
  EXPECT_EQ(FModel.Text(), "");
}

// Home empties the text only with the caret at 0, no selection and no Shift. Each condition is
// broken in turn before the call that meets all three.
TEST_F(LibEditModel, NavigationKeys) {
  FModel.SetText("123");
  FModel.Enter();
  FModel.SetCaret(1);
  TKeyDownResult r = FModel.KeyDown(TEditKey::Home, false);
  EXPECT_FALSE(r.TextChanged);  // not at the start: only moves
  EXPECT_EQ(FModel.Text(), "123");
  FModel.SetCaret(0, 2);
  EXPECT_FALSE(FModel.KeyDown(TEditKey::Home, false).TextChanged);  // a selection
  FModel.SetCaret(0);
  EXPECT_FALSE(FModel.KeyDown(TEditKey::Home, true).TextChanged);  // with Shift
  r = FModel.KeyDown(TEditKey::Home, false);
  EXPECT_TRUE(r.TextChanged);
  EXPECT_EQ(FModel.Text(), "");

  r = FModel.KeyDown(TEditKey::Enter, false);
  EXPECT_TRUE(r.Discard);
  EXPECT_EQ(r.Move, TFocusMove::Next);
  FModel.SetEnterKeyNextField(false);
  EXPECT_EQ(FModel.KeyDown(TEditKey::Enter, false).Move, TFocusMove::None);
  EXPECT_EQ(FModel.KeyDown(TEditKey::Up, false).Move, TFocusMove::Prior);
  EXPECT_EQ(FModel.KeyDown(TEditKey::Down, false).Move, TFocusMove::Next);
  // With NextPrevKey off, Down is still swallowed; only the move is gone.
  FModel.SetNextPrevKey(false);
  r = FModel.KeyDown(TEditKey::Down, false);
  EXPECT_TRUE(r.Discard);
  EXPECT_EQ(r.Move, TFocusMove::None);

  EXPECT_EQ(TLibEditModel::Wheel(-120), TFocusMove::Next);
  EXPECT_EQ(TLibEditModel::Wheel(120), TFocusMove::Prior);
  // Two notches in one event move nothing, since only a delta of exactly one notch counts.
  EXPECT_EQ(TLibEditModel::Wheel(-240), TFocusMove::None);

  FModel.Exit();
  EXPECT_TRUE(FModel.KeyDown(TEditKey::Enter, false).Discard);
  EXPECT_EQ(FModel.KeyDown(TEditKey::Enter, false).Move, TFocusMove::None);  // not focused
}

TEST_F(LibEditModel, InsertTogglesOverwriteWithItsBlockCaret) {
  FModel.SetText("abc");
  FModel.Enter();
  EXPECT_FALSE(FModel.OverWrite());
  EXPECT_EQ(FModel.BlockCaretChar(), 0u);
  FModel.KeyDown(TEditKey::Insert, false);
  EXPECT_TRUE(FModel.OverWrite());
  FModel.SetCaret(1);
  EXPECT_EQ(FModel.BlockCaretChar(), U'b');
  // In overwrite mode KeyPress makes the room itself by removing the b under the caret, so the
  // widget's ordinary insertion is enough to give aXc.
  EXPECT_TRUE(FModel.KeyPress(U'X').TextChanged);
  EXPECT_EQ(FModel.Text(), "ac");  // the widget then inserts X at 1
  FModel.SetCaret(2);
  EXPECT_EQ(FModel.BlockCaretChar(), U'A');
  FModel.SetCaret(0, 1);
  EXPECT_EQ(FModel.BlockCaretChar(), 0u);

  // The other types overwrite from entry on, with a thin caret.
  FModel.SetEditType(TEditType::Dayin);
  FModel.Enter();
  EXPECT_TRUE(FModel.OverWrite());
  FModel.SetCaret(0);
  EXPECT_EQ(FModel.BlockCaretChar(), 0u);
}

// Moving on takes three things: AutoRelease set, the text at its full length (8 for NuminNo) and
// the caret at the end. With the caret at 3 the edit is full but keeps the focus, so a digit in
// the middle can be corrected.
TEST_F(LibEditModel, AutoReleaseMovesOnWhenTheLastPlaceIsFilled) {
  FModel.SetEditType(TEditType::NuminNo);
  FModel.SetAutoRelease(true);
  FModel.Enter();
  FModel.SetText("1234567");
  FModel.SetCaret(7);
  EXPECT_FALSE(FModel.Changed());
  FModel.SetText("12345678");
  FModel.SetCaret(8);
  EXPECT_TRUE(FModel.Changed());
  FModel.SetCaret(3);
  EXPECT_FALSE(FModel.Changed());
  FModel.SetAutoRelease(false);
  FModel.SetCaret(8);
  EXPECT_FALSE(FModel.Changed());
}

// While focused the limit is enforced by the model and not through MaxLength: KeyPress refuses a
// fourth character, and DisplayText cuts abcdef, which SetText let through, to abc. Exit() puts
// the 3 back.
TEST_F(LibEditModel, StrinKeepsItsLengthWhileEditingAndCutsOnFormatting) {
  FModel.SetMaxLength(3);
  FModel.Enter();
  EXPECT_EQ(FModel.MaxLength(), 0);  // unlimited while focused
  FModel.SetText("ab");
  FModel.SetCaret(2);
  EXPECT_TRUE(FModel.KeyPress(U'c').Accept);
  FModel.SetText("abc");
  FModel.SetCaret(1);
  EXPECT_FALSE(FModel.KeyPress(U'x').Accept);
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  FModel.SetText("abcdef");
  EXPECT_EQ(FModel.DisplayText(), "abc");
  FModel.Exit();
  EXPECT_EQ(FModel.MaxLength(), 3);
}

class LibEditBound : public LibEditModel {
protected:
  LibEditBound() {
    // The size counts CP932 bytes: あいう at two bytes each fills all six.
    FData.FieldDefs().Add("NAME", fw::TFieldType::ftString, 6);
    FData.FieldDefs().Add("AMOUNT", fw::TFieldType::ftFloat);
    FData.Open();
    FData.Append();
    FData.FieldByName("NAME")->SetAsString("あいう");
    FData.FieldByName("AMOUNT")->SetAsFloat(1234);
    FData.Post();
    FSource.SetDataSet(&FData);
    FModel.SetDataSource(&FSource);
  }
  // The source is declared after the dataset it points to and is therefore destroyed before it.
  // Both go before the model, which belongs to the base fixture.
  fw::testing::TMemoryDataSet FData;
  fw::TDataSource FSource;
};

TEST_F(LibEditBound, AStringFieldCountsCp932Bytes) {
  FModel.SetDataField("NAME");
  EXPECT_EQ(FModel.Text(), "あいう");
  FModel.Enter();
  FModel.SetText("ab表");  // 4 of 6 bytes
  FModel.SetCaret(3);
  EXPECT_TRUE(FModel.KeyPress(U'c').Accept);
  FModel.SetText("ab表c");
  // The text holds 5 of 6 bytes here. 表 needs two and would make 7, d makes exactly 6, and pasting
  // xy would again make 7.
  FModel.SetCaret(4);
  EXPECT_FALSE(FModel.KeyPress(U'表').Accept);  // 7 bytes
  EXPECT_TRUE(FModel.KeyPress(U'd').Accept);
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  EXPECT_FALSE(FModel.PasteAllowed("xy"));
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  // The field is in edit state since the first key; leaving writes it.
  EXPECT_EQ(FData.State(), fw::TDataSetState::dsEdit);
  FModel.SetText("ab表cd");
  // Reports the new text as the user's change, which Exit() then writes to the field.
  FModel.Changed();
  FModel.Exit();
  EXPECT_EQ(FData.FieldByName("NAME")->AsString(), "ab表cd");
}

TEST_F(LibEditBound, EscShowsTheStoredValueAgain) {
  FModel.SetDataField("NAME");
  FModel.Enter();
  FModel.SetCaret(0, 3);
  FModel.KeyPress(U'x');
  FModel.SetText("x");
  FModel.Changed();
  // Esc discards the typed x by reading the bound field again. The key itself is not accepted, as
  // there is nothing to insert.
  EXPECT_FALSE(FModel.KeyPress(27).Accept);
  EXPECT_EQ(FModel.Text(), "あいう");
}

TEST_F(LibEditBound, ANumberFieldShowsThroughThePictureAndTakesItsLimits) {
  // The type is set before the field is bound, so the stored 1234 already arrives through the
  // Numin picture.
  FModel.SetEditType(TEditType::Numin);
  FModel.SetDataField("AMOUNT");
  EXPECT_EQ(FModel.Text(), "1,234");
  FModel.SetExitMaxChk("1000");
  // Applying the limit below also changes the field, so the dataset has to be in edit state first.
  FData.Edit();
  FModel.SetText("1,234");
  EXPECT_EQ(FModel.DisplayText(), "1,000");
  EXPECT_EQ(FData.FieldByName("AMOUNT")->AsFloat(), 1000);
  // On a bound field the replacement beeps, whereas the unbound edit takes its limit silently.
  EXPECT_EQ(FSink.TakeBeeps(), 1);
}

TEST_F(LibEditBound, ARecordThatCannotBeUpdatedFailsTheExit) {
  FModel.SetDataField("NAME");
  // Installed after the fixture has posted its record, so it strikes only the value that the edit
  // writes.
  FData.FieldByName("NAME")->OnValidate = [](fw::TField&) {
    throw rtl::EDatabaseError("名称が正しくありません");
  };
  FModel.Enter();
  FModel.KeyPress(U'x');
  FModel.SetText("x");
  FModel.Changed();
  // Exit() lets the exception through, so the caller learns that the value was not taken.
  EXPECT_THROW(FModel.Exit(), rtl::EDatabaseError);
}

}  // namespace
}  // namespace app
