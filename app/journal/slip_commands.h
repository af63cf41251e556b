#pragma once
// The slip commands of the entry page besides writing: deleting the slip
// on the screen, copying it as a new slip, opening a slip by its number,
// and taking back the lines of a journal pattern.

#include <string>

namespace app::journal {

class TSlipBuffer;

class TSlipCommands {
public:
  explicit TSlipCommands(TSlipBuffer& buffer) noexcept : FBuffer(buffer) {}

  // "伝票削除" (correction mode): asks, deletes every line of the slip in
  // one transaction and shows the first slip of the list, or a new slip
  // when none is left. True when deleted.
  bool DeleteSlip();
  // "伝票複写" (correction mode): asks, then the lines on the screen become
  // a new slip under the next number (the writer takes the number again).
  bool CopySlip();
  // "伝票番号検索": the slip whose number is `text`, else the list's last
  // slip, in correction mode.
  void OpenByNumber(const std::string& text);
  // After the pattern form closed: a loaded pattern's lines (in Lines())
  // fill the edit buffer of a new slip, default classes becoming classes.
  void PatternClosed(bool loaded);

private:
  TSlipBuffer& FBuffer;
};

}  // namespace app::journal
