#pragma once
// TdataBackUpB: copies the current data folder, with everything in it,
// into a backup folder, either time-stamped (a new folder per backup) or
// over the last copy. The destination and the mode are remembered in the
// program folder's "headM" ("PathName2", "PM13").

#include <cstdint>
#include <string>

#include "app/shell/data_path.h"
#include "platform/rtl/date_time.h"

namespace app {

class TdataBackUpB {
public:
  static constexpr const char* BadDestinationText =
      "保存先のデータパス名が正しくないので、確かめてください。";
  static constexpr const char* FailedText = "保存先が正しくありません。";
  enum TMode : int32_t { TimeStamped = 0, Overwrite = 1 };

  explicit TdataBackUpB(TFolderContext context) : FContext(std::move(context)) {}

  // The destination edit and the mode from "headM" (read fresh); without a
  // stored destination, "会計保存" in the home folder.
  void FormActivate();
  // The folder the copy goes into ("Edit1"): the destination with a
  // trailing "/", under the program folder when relative, and with
  // TimeStamped the folder of `now` ("2017年03月28日14時05分/").
  std::string FinalDestination(rtl::TDateTime now) const;
  // "実　　行": true when every file was copied (the dialog closes).
  bool Execute(rtl::TDateTime now);
  // "PathName2" := the destination; "PM13" := the mode when it changed.
  void FormClose();

  std::string Destination;  // the destination edit
  int32_t Mode = TimeStamped;

private:
  TFolderContext FContext;
  int32_t FShownMode = TimeStamped;
};

}  // namespace app
