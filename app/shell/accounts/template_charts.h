#pragma once
// The template charts of accounts kept in the program folder: engine
// tables "kamoku" and "hojokamoku" in "KM/Data1/" .. "KM/Data3/", one
// folder per template choice, built from CSV sources that ship with the
// program.
//
// A template folder is built aside and then exchanged with the old one in
// one rename, so its "kamoku.dat" and "kamoku.idx" are always those of one
// build: both replaced, or neither.

#include <string>
#include <utility>

namespace fw {
class TMessageSink;
}

namespace app::accounts {

constexpr int TemplateCount = 3;

// Where the sources of a template come from.
class TTemplateFetch {
public:
  virtual ~TTemplateFetch() = default;
  // Writes the template's "kamoku.csv" and "hojokamoku.csv" into `folder`
  // (existing, ending in "/"); false when the template is not available.
  virtual bool Fetch(int number, const std::string& folder) = 0;
};

// Reads the sources shipped in a folder ("1/", "2/", ...); a template
// without its own sources takes those of template 2.
class TShippedTemplates : public TTemplateFetch {
public:
  // The sources installed with the running program, else those of the
  // source tree it was built from (ShippedTemplateFolder).
  TShippedTemplates();
  explicit TShippedTemplates(std::string sourceFolder) : FSource(std::move(sourceFolder)) {}
  bool Fetch(int number, const std::string& folder) override;

private:
  std::string FSource;
};

// Where the template sources of a program whose executable is
// `executable` lie: `installed` taken relative to the executable's folder
// when it holds the sources, else `builtIn`.
std::string ShippedTemplateFolder(const std::string& executable, const std::string& installed,
                                  const std::string& builtIn);

// Builds the template folders under `programFolder` (ending in "/") in the
// session `sessionName`. A template whose sources are missing or hold a
// bad code is named in a message and its folder keeps what it had. False
// when any template was not built.
bool BuildTemplateCharts(const std::string& programFolder, const std::string& sessionName,
                         TTemplateFetch& fetch, fw::TMessageSink& sink);

}  // namespace app::accounts
