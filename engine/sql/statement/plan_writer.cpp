#include "engine/sql/statement/plan_writer.h"

namespace korval {

// The break characters are ASCII bytes below 0x40, which never occur as the
// trail byte of a CP932 character, so bytes can be scanned one by one.
rtl::AnsiString WrapPlanText(std::string_view text, size_t width) {
  rtl::AnsiString out;
  out.reserve(text.size() + text.size() / width * 2);
  size_t lineStart = 0;
  size_t breakAt = rtl::AnsiString::npos;  // where a CR LF may go in `out`
  for (const char c : text) {
    out += c;
    if (c == '\r' || c == '\n') {
      lineStart = out.size();
      breakAt = rtl::AnsiString::npos;
      continue;
    }
    if (c == ' ' || c == ',' || c == '-') breakAt = out.size();
    if (out.size() - lineStart > width && breakAt != rtl::AnsiString::npos && breakAt > lineStart &&
        breakAt < out.size()) {
      out.insert(breakAt, "\r\n");
      lineStart = breakAt + 2;
      breakAt = rtl::AnsiString::npos;
    }
  }
  return out;
}

void TPlanWriter::Add(std::string_view text) {
  if (FEnabled) FEntries.push_back(WrapPlanText(text));
}

rtl::AnsiString TPlanWriter::Text() const {
  rtl::AnsiString text;
  for (const auto& entry : FEntries) text += entry + "\r\n";
  return text;
}

}  // namespace korval
