#pragma once
// Drawing a rendered page with a QPainter: the one drawing routine of the
// PDF writer, the preview and printing.

#include <QPainter>

#include "platform/report/qt/report_fonts.h"
#include "platform/report/rendered_document.h"

namespace fw {

// Draws `page` with its top-left corner at the painter's origin. The
// painter's transform must map report units onto its device (see
// UnitsScale); `deviceDpi` is the device's resolution.
void PaintPage(QPainter& painter, const TRenderedPage& page, const TReportFonts& fonts,
               double deviceDpi);

// The scale from report units (96 per inch) to a device of `deviceDpi`.
inline double UnitsScale(double deviceDpi) { return deviceDpi / 96.0; }

}  // namespace fw
