/*
 * Splits a text at its line ends, then fills the lines of each paragraph greedily. WrapText hands
 * a non-empty paragraph to WrapParagraph, which adds up the measurer's widths of single characters
 * and appends finished lines to the shared list. It remembers the last possible break, so on
 * overflow it can end the line there without measuring the carried characters again.
 */
#include "platform/report/text_wrap.h"

#include "platform/report/utf8_text.h"
#include "platform/rtl/utf8.h"

namespace fw {

namespace {

bool IsBlank(char32_t c) noexcept { return c == U' ' || c == U'\u3000'; }

// Closing punctuation never starts a line.
bool NoBreakBefore(char32_t c) noexcept {
  switch (c) {
    case U'、':
    case U'。':
    case U'，':
    case U'．':
    case U'）':
    case U'」':
    case U'』':
    case U'】':
    case U'〕':
    case U'］':
    case U'ー':
    case U'・':
    case U'：':
    case U'；':
    case U'！':
    case U'？':
      return true;
    default:
      return false;
  }
}

// The pieces are views into `text`. An empty line is kept as an empty piece: "a\r\n\nb" gives "a",
// "" and "b".
std::vector<std::string_view> SplitParagraphs(std::string_view text) {
  std::vector<std::string_view> result;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    result.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  result.push_back(text.substr(start));
  return result;
}

void WrapParagraph(std::string_view p, double maxWidth, const TFontSpec& font,
                   const TTextMeasurer& measurer, std::vector<std::string>& lines) {
  size_t lineStart = 0;
  double width = 0;
  // The last place the current line may end: its text ends at breakEnd, the
  // next line starts at breakNext, and the line is breakWidth wide up to
  // breakNext.
  size_t breakEnd = 0, breakNext = 0;
  double breakWidth = 0;
  char32_t prev = 0;
  size_t prevSize = 0;
  for (size_t i = 0; i < p.size();) {
    const rtl::TCodePoint cp = rtl::DecodeUtf8At(p, i);
    if (i > lineStart) {
      if (IsBlank(prev)) {
        breakEnd = i - prevSize;
        breakNext = i;
        breakWidth = width;
      } else if ((IsCjkBreakable(prev) || IsCjkBreakable(cp.Value)) && !NoBreakBefore(cp.Value)) {
        breakEnd = breakNext = i;
        breakWidth = width;
      }
    }
    const double w = measurer.TextWidth(p.substr(i, cp.Size), font);
    // `i > lineStart` lets a character wider than the limit onto an empty line; without it the
    // same character would come round forever.
    if (width + w > maxWidth && i > lineStart) {
      if (IsBlank(cp.Value)) {
        // The blank that does not fit ends the line and is dropped.
        lines.emplace_back(p.substr(lineStart, i - lineStart));
        i += cp.Size;
        lineStart = breakNext = i;
        width = 0;
        continue;
      }
      // With one unit per character and a limit of 4, "ab cd" overflows at "d": "ab" is emitted,
      // "c" opens the next line, and the width 4 drops by the 3 of "ab " to 1.
      if (breakNext > lineStart) {
        lines.emplace_back(p.substr(lineStart, breakEnd - lineStart));
        lineStart = breakNext;
        width -= breakWidth;
      } else {
        lines.emplace_back(p.substr(lineStart, i - lineStart));
        lineStart = i;
        width = 0;
      }
      breakNext = lineStart;
      continue;  // the same character again, on the new line
    }
    width += w;
    prev = cp.Value;
    prevSize = cp.Size;
    i += cp.Size;
  }
  lines.emplace_back(p.substr(lineStart));
}

}  // namespace

std::vector<std::string> WrapText(std::string_view utf8, double maxWidth, const TFontSpec& font,
                                  const TTextMeasurer& measurer, bool wordWrap) {
  std::vector<std::string> lines;
  for (std::string_view p : SplitParagraphs(utf8)) {
    if (!wordWrap || p.empty()) {
      lines.emplace_back(p);
    } else {
      WrapParagraph(p, maxWidth, font, measurer, lines);
    }
  }
  return lines;
}

}  // namespace fw
