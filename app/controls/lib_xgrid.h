#pragma once
// TLibXGrid: the list grid of nearly every screen. The grid of TLibGrid plus
// the copies of TLibXGridModel, whose progress window is the Qt one over
// this grid's form.

#include <string>

#include "app/controls/lib_grid.h"
#include "app/controls/lib_xgrid_model.h"

namespace app {

class TLibXGrid : public TLibGrid {
public:
  explicit TLibXGrid(QWidget* parent = nullptr);
  ~TLibXGrid() override;

  bool CopyExcel() { return FCopy.CopyExcel(); }
  int CopyCsvFile() { return FCopy.CopyCsvFile(); }
  int LoadCsvFile() { return FCopy.LoadCsvFile(); }
  void UsingSet(fw::TField* field, const std::string& uText) { FCopy.UsingSet(field, uText); }
  void ProButtonClick() noexcept { FCopy.ProButtonClick(); }

  TLibXGridModel& Copy() noexcept { return FCopy; }

private:
  TLibXGridModel FCopy;
};

}  // namespace app
