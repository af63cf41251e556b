#pragma once
// The options of the "補助作業" form kept in the program folder's "headM":
// "PM15", how descriptions are learnt (0 across departments, 1 per
// department), and "PM13", a display option the form carries but never
// shows. "PM13" has other uses too (the backup dialog keeps its mode
// there), and other forms may write either field while this one is open.
// So each field is written back only when the form changed it, into the row
// as it is at closing, never from the copy read at opening.
//
// Use: `TWorkOptions options(dm); ...; options.LearningScope = 1; options.Save();`

#include <cstdint>

namespace app {
class TDM;
}

namespace app::journal {

class TWorkOptions {
public:
  // Reads both fields; an absent row or an empty field reads as 0.
  explicit TWorkOptions(TDM& dm);

  int32_t LearningScope = 0;  // "PM15": 1 per department, else across
  int32_t DisplayOption = 0;  // "PM13"

  // Writes the fields that differ from what was read, nothing when none
  // does. Throws the engine's error.
  void Save();

private:
  TDM& FDM;
  int32_t FShownScope = 0;
  int32_t FShownDisplay = 0;
};

}  // namespace app::journal
