#pragma once
// The model of the combined-department dialog: which input departments a
// summary department takes in, and what its total is called. It keeps the
// grouping fields of the data folder's "BUMON" in the form the totals read:
//
// "S1" … "S5": a summary department of class k (1-4, "F4") has "S"+k =
//   "10", "20", "30", "40"; an input department of class c has "S1" up to
//   "S"+(c-1) = "1".
// "F5" … "F8": in an input department, the code of the class-1 … class-4
//   summary department it belongs to (the next one of that class in code
//   order, the input departments standing just before their summary);
//   "F9", "F10" empty.
// "F11" 1: combined into the current summary: the summary itself and the
//   departments walked from it toward lower codes (from code 0 up for the
//   common department) while their class is deeper, where "F12" is 1.
//
// The dialog calls FormActivate when shown, Button2Click for "実　　行",
// LibBtBtn1Click for the cancel button and FormClose on every close; the
// caller then reads HeigouC.

#include <cstdint>
#include <string>

namespace app {
class TDM;
}

namespace app::totals {

class THeigou {
public:
  explicit THeigou(TDM& dm) noexcept : FDM(dm) {}

  // Empties every "F11", fills Name from the current department's row
  // ("合　計" when it has none) and recomputes the combination.
  void FormActivate();
  // Recomputes the combination; the dialog then closes as executed.
  void Button2Click();
  // The dialog closes as cancelled.
  void LibBtBtn1Click() noexcept { HeigouC = 1; }
  // Stores Name as the current department's name (only when its row
  // exists), as `BumonName` and as the work "head"'s "施設名".
  void FormClose();
  // "S1" … "S5", "F5" … "F11" of every department from "F1", "F4", "F12"
  // and the current department.
  void RebuildCombination();

  // A key pressed on the grid row of department `code`: its "F11" becomes 1
  // when its "F12" holds a value, else empty. The mark only colours the
  // grid until the next recomputation.
  void GridKeyPress(int32_t code);
  // The grid paints a row combined into the total ("F11" 1 and "F1" 1) in
  // this background colour (light red, 0x00BBGGRR).
  static constexpr int32_t COMBINED_ROW_COLOUR = 8421631;

  // 1 cancelled, 0 executed; cancelled until 実行 is pressed.
  int32_t HeigouC = 1;
  // The name of the total (the dialog's name box).
  std::string Name;

private:
  TDM& FDM;
};

// Full-width spaces made half-width, blanks trimmed at both ends.
std::string NormalizeSpacesTrim(const std::string& text);

}  // namespace app::totals
