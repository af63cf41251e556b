#pragma once
// The plan of a statement's execution: entries of text that the executor
// writes while it runs, when the caller asked for a plan. Each entry is
// wrapped so that no line passes 80 bytes, a CR LF being inserted after the
// last blank, comma or hyphen that keeps the line within the width (a line
// with no such place stays long); an empty text adds an empty entry (a blank
// line). Without the switch nothing is kept, and callers test Enabled()
// before they compose expensive lines.

#include <string_view>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

// `text` with CR LF inserted so that no line passes `width` bytes where a
// break is possible.
rtl::AnsiString WrapPlanText(std::string_view text, size_t width = 80);

class TPlanWriter {
public:
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value) noexcept { FEnabled = value; }
  void Clear() noexcept { FEntries.clear(); }
  void Add(std::string_view text);
  const std::vector<rtl::AnsiString>& Entries() const noexcept { return FEntries; }
  // The entries as one text, each followed by CR LF.
  rtl::AnsiString Text() const;

private:
  bool FEnabled = false;
  std::vector<rtl::AnsiString> FEntries;
};

}  // namespace korval
