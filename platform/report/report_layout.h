#pragma once
// Preparing a report: lays the report's pages out over its row sources and
// hands the rendered pages, one at a time and in order, to a sink.
//
// When a memo shows the total number of pages, the layout runs twice: the
// first pass only counts pages (it keeps none), the second prints them.
// Row sources are reopened (First) by each pass; hooks run in each pass.
// The report's pages are laid out one after another, each starting on a new
// page with its report title; page numbers run on through the document.

#include "platform/report/rendered_document.h"
#include "platform/report/report.h"
#include "platform/report/text_measurer.h"

namespace fw {

// Returns the number of pages handed to `sink`. Errors of sources, formats
// and hooks propagate; the sink then holds the pages laid out before.
int PrepareReport(TReport& report, const TTextMeasurer& measurer, TPageSink& sink);

}  // namespace fw
