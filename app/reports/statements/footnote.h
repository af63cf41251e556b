#pragma once
// TFootnote: the balance sheet's footnote of one data folder and
// department, a plain-text file "cyuki" + department code + ".txt" in the
// data folder (department 3: "cyuki3.txt"), CP932 with CR LF line ends. The
// editor starts from the program folder's "cyuki.txt" while the
// department has no file of its own; the print reads the department's file
// only.
//
// Saving never leaves a half-written footnote: the text goes to the file's
// name + ".new" in the same folder, is flushed, and then replaces the file
// by a rename. A text that CP932 cannot hold or a folder that cannot be
// written leaves the old file as it was and says why.
//
// Texts outside this class are UTF-8 with "\n" line ends.

#include <optional>
#include <string>

namespace fw {
class TMessageSink;
}

namespace app::reports {

class TFootnote {
public:
  static constexpr const char* Heading = "貸借対照表の脚注";
  static constexpr const char* TemplateName = "cyuki.txt";

  // `dataFolder` and `programFolder` end in "/".
  TFootnote(std::string dataFolder, std::string programFolder, const std::string& bumonCode);

  // The department's file.
  const std::string& Path() const noexcept { return FPath; }
  // The editor's starting text: the department's file, else the template,
  // else nothing.
  std::string Load() const;
  // The department's file only; none when it does not exist.
  std::optional<std::string> Printed() const;
  // Writes `text` as the department's file; false, after a message, when it
  // could not (the old file is then unchanged).
  bool Save(const std::string& text, fw::TMessageSink& sink) const;

private:
  std::string FPath;
  std::string FTemplate;
};

// CP932 bytes with CR LF (or lone CR or LF) line ends as UTF-8 with "\n".
std::string FootnoteText(const std::string& bytes);

}  // namespace app::reports
