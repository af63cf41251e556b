/*
 * Counts the page objects alive in the process: each constructor, copy and move included, adds one
 * to a shared atomic counter and the destructor takes one off, while assignment leaves it alone.
 */
#include "platform/report/rendered_document.h"

#include <atomic>

namespace fw {

namespace {
std::atomic<int> GLivePages{0};
}

TRenderedPage::TRenderedPage(int number, double widthUnits, double heightUnits)
    : Number(number), Width(widthUnits), Height(heightUnits) {
  ++GLivePages;
}

TRenderedPage::~TRenderedPage() { --GLivePages; }

TRenderedPage::TRenderedPage(const TRenderedPage& other)
    : Number(other.Number),
      Width(other.Width),
      Height(other.Height),
      Rects(other.Rects),
      Lines(other.Lines),
      Texts(other.Texts) {
  ++GLivePages;
}

// The moved-from page still runs its destructor, so a move has to count too.
TRenderedPage::TRenderedPage(TRenderedPage&& other) noexcept
    : Number(other.Number),
      Width(other.Width),
      Height(other.Height),
      Rects(std::move(other.Rects)),
      Lines(std::move(other.Lines)),
      Texts(std::move(other.Texts)) {
  ++GLivePages;
}

int TRenderedPage::LiveCount() noexcept { return GLivePages.load(); }

}  // namespace fw
