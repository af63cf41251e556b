/*
 * Creates a band's objects and answers what a row hook has overridden. The Add methods go through
 * one template, which places the object by its box, registers its name with the report and only
 * then lets the band own it.
 */
#include "platform/report/report_bands.h"

#include "platform/report/report.h"

namespace fw {

TBand::~TBand() = default;

template <typename T>
T& TBand::Add(std::string name, TRectF box) {
  auto object = std::make_unique<T>(name, *this);
  T& result = *object;
  result.Left = box.Left;
  result.Top = box.Top;
  result.Width = box.Width;
  result.Height = box.Height;
  FReport->Register(name, static_cast<TReportObject*>(&result));
  FObjects.push_back(std::move(object));
  return result;
}

TMemo& TBand::AddMemo(std::string name, TRectF box) { return Add<TMemo>(std::move(name), box); }
TSystemMemo& TBand::AddSystemMemo(std::string name, TRectF box) {
  return Add<TSystemMemo>(std::move(name), box);
}
TLine& TBand::AddLine(std::string name, TRectF box) { return Add<TLine>(std::move(name), box); }
TShape& TBand::AddShape(std::string name, TRectF box) { return Add<TShape>(std::move(name), box); }
TCrossTab& TBand::AddCrossTab(std::string name, TRectF box) {
  return Add<TCrossTab>(std::move(name), box);
}

// Null means the row sets no fill of its own.
const TRgb* TRowStyle::FillOf(const TReportObject& object) const {
  auto it = FFill.find(&object);
  return it == FFill.end() ? nullptr : &it->second;
}

// An override wins both ways: it can also show an object whose own Visible is false.
bool TRowStyle::IsVisible(const TReportObject& object) const {
  auto it = FVisible.find(&object);
  return it == FVisible.end() ? object.Visible : it->second;
}

}  // namespace fw
