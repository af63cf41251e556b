/*
 * Stores a sequence of items in linked data pages and reads them back in the same order. Writer
 * and reader each hold one current page and an offset into it, and move to the right-hand page
 * when the next item does not fit. Both apply the same fitting rule, so the reader has to ask for
 * the same item sizes that were written. Each page entered is recorded in FVisited, which turns a
 * looping chain into a corruption error. A writer's last page is stored only by Finish.
 */
#include "engine/storage/btree/data_page_chain.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// Raises index corruption for a page met twice in one walk.
void Visit(std::vector<int32_t>& visited, int32_t pageNumber, const TTableFileParams& params) {
  if (std::find(visited.begin(), visited.end(), pageNumber) != visited.end())
    RaiseError(KORVAL_INDEXCORRUPT, params.Names());
  visited.push_back(pageNumber);
}

void LoadDataPage(TIndexFile& file, int32_t pageNumber, TPage& page,
                  std::vector<int32_t>& visited) {
  Visit(visited, pageNumber, file.Params());
  file.Pages().ReadPage(pageNumber, page);
  if (page.PageType() != PAGETYPE_DATA) RaiseError(KORVAL_INDEXCORRUPT, file.Params().Names());
}

}  // namespace

TDataPageWriter::TDataPageWriter(TIndexFile& file, uint8_t indexPos)
    : FFile(file), FIndexPos(indexPos), FPage(file.IndexPageSize()) {
  FPage.Initialize(file.Definitions().PageKeyLayout(indexPos));
  const int32_t root = file.PageNumbers().GetDataRootPageNumber(indexPos);
  if (root != 0) {
    // An existing chain is overwritten from its first page; its old contents are not cleared.
    LoadDataPage(file, root, FPage, FVisited);
    return;
  }
  file.Pages().TakePage(FPage, indexPos);
  FPage.SetPageType(PAGETYPE_DATA);
  FPage.AllocateBuffer();
  FVisited.push_back(FPage.Number());
  // The root can be recorded only after TakePage, which gives the page its number.
  file.PageNumbers().SetDataRootPageNumber(indexPos, FPage.Number());
}

uint8_t* TDataPageWriter::Reserve(size_t size) {
  const size_t room = FFile.BufferSize();
  if (size > room) throw std::invalid_argument("data page item longer than a page");
  // With 51 bytes of room and 26 used, a 40-byte item would end at 66, so it goes to offset 0 of
  // the next page and the remaining 25 bytes stay unused.
  if (FOffset + size > room) {
    TPage next(FFile.IndexPageSize());
    next.Initialize(FFile.Definitions().PageKeyLayout(FIndexPos));
    if (FPage.RightNumber() != 0) {
      LoadDataPage(FFile, FPage.RightNumber(), next, FVisited);
    } else {
      FFile.Pages().TakePage(next, FIndexPos);
      next.SetPageType(PAGETYPE_DATA);
      next.AllocateBuffer();
      Visit(FVisited, next.Number(), FFile.Params());
      // The link must be set before the current page is written below, or the stored chain would
      // end here.
      FPage.SetRightNumber(next.Number());
    }
    FFile.Pages().WritePage(FPage);
    FPage.Copy(next);
    FPage.SetNumber(next.Number());
    FOffset = 0;
  }
  uint8_t* at = FPage.Data().data() + FOffset;
  FOffset += size;
  FPage.SetDirty(true);
  // The pointer leads into FPage, so it must be filled before the next Reserve, which may replace
  // the page's contents.
  return at;
}

void TDataPageWriter::WriteInteger(int32_t value) {
  EncodeFixed32(Reserve(4), static_cast<uint32_t>(value));
}

void TDataPageWriter::WriteBytes(std::span<const uint8_t> bytes) {
  uint8_t* at = Reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

void TDataPageWriter::Finish() { FFile.Pages().WritePage(FPage); }

TDataPageReader::TDataPageReader(TIndexFile& file, uint8_t indexPos)
    : FFile(file), FPage(file.IndexPageSize()) {
  FPage.Initialize(file.Definitions().PageKeyLayout(indexPos));
  const int32_t root = file.PageNumbers().GetDataRootPageNumber(indexPos);
  // Without a root nothing is loaded, and the first Take raises corruption.
  if (root != 0) LoadDataPage(file, root, FPage, FVisited);
}

const uint8_t* TDataPageReader::Take(size_t size) {
  const size_t room = FFile.BufferSize();
  if (Empty() || size > room) RaiseError(KORVAL_INDEXCORRUPT, FFile.Params().Names());
  if (FOffset + size > room) {
    if (FPage.RightNumber() == 0) RaiseError(KORVAL_INDEXCORRUPT, FFile.Params().Names());
    // The page number is passed by value, so FPage can be overwritten while its own right-hand
    // link is being followed.
    LoadDataPage(FFile, FPage.RightNumber(), FPage, FVisited);
    FOffset = 0;
  }
  const uint8_t* at = FPage.Data().data() + FOffset;
  FOffset += size;
  return at;
}

int32_t TDataPageReader::ReadInteger() { return static_cast<int32_t>(DecodeFixed32(Take(4))); }

void TDataPageReader::ReadBytes(std::span<uint8_t> bytes) {
  const uint8_t* at = Take(bytes.size());
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), at, bytes.size());
}

}  // namespace korval
