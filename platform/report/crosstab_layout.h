#pragma once
// Laying a cross-tab out across pages.

#include "platform/report/rendered_document.h"
#include "platform/report/report_objects.h"
#include "platform/report/text_measurer.h"

namespace fw {

// The page flow a cross-tab writes into: the engine's current page and
// position, and a way on to the next page.
class TPageFlow {
public:
  virtual ~TPageFlow() = default;
  virtual TRenderedPage& Page() = 0;  // begins a page when none is open
  virtual double Y() const = 0;
  virtual void SetY(double y) = 0;
  virtual double Bottom() const = 0;        // lowest y content may reach
  virtual double Left() const = 0;          // left edge of the flow
  virtual double ContentWidth() const = 0;  // from Left to the right margin
  virtual void NewPage() = 0;               // ends the page; the next begins at Y()
};

// Prints the cross-tab from y = flow.Y() + crossTab.Top. Rows that do not fit
// the page continue on the next page under the column headings again;
// columns that do not fit the width form further slices of pages, each
// beginning on a new page, each row with its headings. Reads every row of
// the cross-tab's source (First, Next).
void LayoutCrossTab(const TCrossTab& crossTab, TPageFlow& flow, const TTextMeasurer& measurer);

}  // namespace fw
