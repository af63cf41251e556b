/*
 * Binds the copy logic to this grid's model and makes progress windows on demand.
 */
#include "app/controls/lib_xgrid.h"

#include "platform/ui/progress_window.h"

namespace app {

TLibXGrid::TLibXGrid(QWidget* parent)
    : TLibGrid(parent),
      FCopy(Model(), [this] { return std::make_unique<fw::TQtProgressWindow>(this); }) {}

TLibXGrid::~TLibXGrid() = default;

}  // namespace app
