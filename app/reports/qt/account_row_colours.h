#pragma once
// The row colours of the account grids (trial balance, monthly report,
// statements): a level-3 total row reads in blue and an account marked red
// ("FlgD" 1) in red, see RowColour(). Only the text colour changes: the
// cell keeps the background the grid gave it (the second row colour on
// every other record, the highlight on the selected row), or the column's
// tint where the screen tints a column whatever the row.
//
// Use: `ShowAccountRowColours(*grid, page);` once, after the grid's row
// colour is set; the grid's draw event is taken over.

#include <QColor>
#include <functional>
#include <optional>

namespace fw {
class TDataSet;
class TField;
}  // namespace fw

namespace app {
class TLibGrid;
}

namespace app::reports {

// The background of a column on every row, or none for the grid's own.
using TColumnTint = std::function<std::optional<QColor>(int column, const fw::TField& field)>;

void ShowAccountRowColours(TLibGrid& grid, const fw::TDataSet& page, TColumnTint tint = {});

}  // namespace app::reports
