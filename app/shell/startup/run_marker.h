#pragma once
// The marker file "$$$$$" in the program folder: it exists while a copy of
// the program runs there. It is made with an exclusive create, so of two
// copies started together exactly one gets it; the other is refused. Only
// the run that made it deletes it; after a crash it stays until the user
// deletes it by hand.

#include <string>

namespace app {

class TRunMarker {
public:
  static constexpr const char* FileName = "$$$$$";
  static constexpr const char* InUseText =
      "他のユーザーがこのプログラムを使用しているか、あるいは前回正常に終了されていません。\r\r"
      "データ共有等で誰も使用していない場合はプログラムフォルダの中の”$$$$$\"ファイルを削除すると"
      "起動出来るようになります。";

  // `progPathName` ends in "/".
  explicit TRunMarker(std::string progPathName) : FPath(std::move(progPathName) + FileName) {}
  // The marker is left in place: a run that did not close normally keeps
  // the next one out, as a crash does.
  ~TRunMarker() = default;
  TRunMarker(const TRunMarker&) = delete;
  TRunMarker& operator=(const TRunMarker&) = delete;

  // Creates the marker; false when it exists already. Other failures
  // (a folder that cannot be written) throw std::system_error.
  bool Acquire();
  bool Owned() const noexcept { return FOwned; }
  // Deletes the marker when this run made it.
  void Release() noexcept;

private:
  std::string FPath;
  bool FOwned = false;
};

}  // namespace app
