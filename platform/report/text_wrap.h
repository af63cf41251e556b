#pragma once
// Breaking a memo's text into lines.

#include <string>
#include <string_view>
#include <vector>

#include "platform/report/text_measurer.h"

namespace fw {

// The lines of a UTF-8 text in `font`. Line ends (CR LF, LF or CR) always
// break. With `wordWrap`, a line that would be wider than `maxWidth` breaks
// after a blank (which is dropped), or between two characters of which one
// is an ideograph, kana or full-width form (never before closing punctuation
// such as "、" "。" "）" "」"), or, when the line offers neither, before the
// character that does not fit. A line always keeps at least one character.
std::vector<std::string> WrapText(std::string_view utf8, double maxWidth, const TFontSpec& font,
                                  const TTextMeasurer& measurer, bool wordWrap);

}  // namespace fw
