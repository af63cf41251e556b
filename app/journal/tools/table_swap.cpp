#include "app/journal/tools/table_swap.h"

#include <stdexcept>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"

namespace app::journal {

bool TTableSwap::Exists(const std::string& name) const {
  return FDM.NewTable(FDatabase, name)->Exists();
}

void TTableSwap::Rename(const std::string& from, const std::string& to) const {
  FDM.NewTable(FDatabase, from)->RenameTable(to);
}

std::vector<std::string> TTableSwap::Swap(const std::vector<TSwapPair>& pairs) {
  for (const TSwapPair& pair : pairs) {
    if (Exists(AsideName(pair.Target))) {
      throw std::runtime_error(
          "テーブル「" + AsideName(pair.Target) + "」が残っているため、テーブル「" + pair.Target +
          "」を置き換えられません。「" + AsideName(pair.Target) + "」の内容を確認してください。");
    }
    if (!Exists(pair.Scratch)) {
      throw std::runtime_error("テーブル「" + pair.Scratch + "」がありません。");
    }
  }
  size_t setAside = 0;   // targets renamed to their aside names
  size_t swappedIn = 0;  // scratch tables renamed to their targets
  try {
    for (; setAside < pairs.size(); ++setAside) {
      const TSwapPair& pair = pairs[setAside];
      Step(TSwapStep::SetAside);
      // A target that is not there yet simply has nothing to set aside.
      if (Exists(pair.Target)) Rename(pair.Target, AsideName(pair.Target));
    }
    for (; swappedIn < pairs.size(); ++swappedIn) {
      Step(TSwapStep::SwapIn);
      Rename(pairs[swappedIn].Scratch, pairs[swappedIn].Target);
    }
  } catch (const std::exception& failure) {
    // Back in reverse order: scratch tables to their own names, then the
    // targets out of their aside names. A step that cannot be undone does
    // not stop the others; the message then says where the rows wait.
    std::string stranded;
    while (swappedIn > 0) {
      --swappedIn;
      try {
        Rename(pairs[swappedIn].Target, pairs[swappedIn].Scratch);
      } catch (const std::exception&) {
        stranded += "\nテーブル「" + pairs[swappedIn].Target + "」を元に戻せませんでした。";
      }
    }
    while (setAside > 0) {
      --setAside;
      const TSwapPair& pair = pairs[setAside];
      try {
        if (Exists(AsideName(pair.Target))) Rename(AsideName(pair.Target), pair.Target);
      } catch (const std::exception&) {
        stranded += "\n元のデータはテーブル「" + AsideName(pair.Target) + "」に残っています。";
      }
    }
    if (stranded.empty()) throw;
    throw std::runtime_error(failure.what() + stranded);
  }
  std::vector<std::string> left;
  for (const TSwapPair& pair : pairs) {
    const std::string aside = AsideName(pair.Target);
    try {
      Step(TSwapStep::DropAside);
      if (Exists(aside)) FDM.NewTable(FDatabase, aside)->DeleteTable();
    } catch (const std::exception& e) {
      left.push_back("以前のテーブルがテーブル「" + aside + "」に残っています。\n" + e.what());
    }
  }
  return left;
}

}  // namespace app::journal
