#pragma once
// TReIndex: mends every table of the data folder and of the work folder
// (repair, then a compacting copy) and renumbers the learning table
// "WKTBL0" of the work folder 1, 2, 3, … in its present order.
//
// Each table is repaired on its own: one that cannot be mended is passed
// over so the others still are, and the closing message names it instead
// of reporting plain success. Repair needs each table exclusively, so it
// is meant to run while no screen holds a table open.

#include <string>
#include <vector>

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
}

namespace app {

class TReIndex {
public:
  TReIndex(korval::TKORVALDatabase& data, korval::TKORVALDatabase& work,
           fw::TMessageSink& sink) noexcept
      : FData(data), FWork(work), FSink(sink) {}

  // Repairs both folders and renumbers "WKTBL0"; one closing message.
  void Work();

  // The tables the last Work could not mend, as "folder/name".
  const std::vector<std::string>& Failed() const noexcept { return FFailed; }

private:
  // Repairs and compacts every table of the folder; `forceIndexRebuild`
  // rebuilds the indexes even when they look sound.
  void RepairFolder(korval::TKORVALDatabase& database, bool forceIndexRebuild);
  // Renumbers "WKTBL0"; false when it could not.
  bool RenumberLearning();

  korval::TKORVALDatabase& FData;
  korval::TKORVALDatabase& FWork;
  fw::TMessageSink& FSink;
  std::vector<std::string> FFailed;
};

// The names of the table files ("*.dat", any letter case) in `folder`,
// without the extension, sorted.
std::vector<std::string> TableNamesIn(const std::string& folder);

}  // namespace app
