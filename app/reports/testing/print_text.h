#pragma once
// Test support: a prepared report as lines of text, the texts of one
// baseline joined by single blanks from left to right, laid out with the
// fixed-pitch measurer so that no font is needed.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/report/rendered_document.h"
#include "platform/report/report.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"

namespace app::reports::testing {

inline std::vector<std::string> PageLines(const fw::TRenderedPage& page) {
  std::map<long, std::vector<const fw::TTextRun*>> byLine;
  for (const fw::TTextRun& run : page.Texts) {
    if (!run.Text.empty()) byLine[long(run.Origin.Y * 10)].push_back(&run);
  }
  std::vector<std::string> lines;
  for (auto& [y, runs] : byLine) {
    std::sort(runs.begin(), runs.end(), [](const fw::TTextRun* a, const fw::TTextRun* b) {
      return a->Origin.X < b->Origin.X;
    });
    std::string line;
    for (const fw::TTextRun* run : runs) {
      // Pictures such as "%2.0n" pad short numbers; the padding is not compared.
      const size_t first = run->Text.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      line += (line.empty() ? "" : " ") + run->Text.substr(first);
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> ReportLines(fw::TReport& report,
                                            fw::TRenderedDocument* keep = nullptr) {
  fw::TRenderedDocument document;
  const fw::TFixedPitchMeasurer measurer;
  fw::PrepareReport(report, measurer, document);
  std::vector<std::string> lines;
  for (const fw::TRenderedPage& page : document.Pages()) {
    for (std::string& line : PageLines(page)) lines.push_back(std::move(line));
  }
  if (keep != nullptr) *keep = std::move(document);
  return lines;
}

// The lines from the first one starting with `first` on, `count` of them.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& lines,
                                          const std::string& first, size_t count) {
  auto it = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(first, 0) == 0; });
  std::vector<std::string> out;
  for (; it != lines.end() && out.size() < count; ++it) out.push_back(*it);
  return out;
}

}  // namespace app::reports::testing
