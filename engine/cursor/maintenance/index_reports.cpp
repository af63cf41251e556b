// DumpIndex and the space statistics of index_maintenance.h: walks of one
// index's tree under the table's read lock.

#include <cstring>
#include <functional>
#include <string>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/storage/btree/page_header_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {
namespace {

constexpr int MAX_TREE_DEPTH = 64;  // deeper: a loop of damaged pages
constexpr std::string_view CRLF = "\r\n";

// Runs `walk` on the index's pages with the table read lock held; nothing
// for an index without keys.
void WithIndexPages(TDataCursor& cursor, uint8_t indexPos,
                    const std::function<void(TCursorPages&, int32_t root)>& walk) {
  TCursorTable& table = *cursor.DataTable();
  // Taken outside the try block, so a lock that could not be had is not released.
  cursor.Changes().ReadLockTable();
  try {
    const int32_t root = table.GetRootPageNumber(indexPos);
    if (root > 0) {
      // Lives only in this block and is therefore destroyed before the lock is released, also when
      // the walk throws.
      TCursorPages pages(table, &cursor, CursorErrorNames(cursor));
      pages.SelectIndexPos(indexPos);
      walk(pages, root);
    }
  } catch (...) {
    cursor.Changes().ReadUnlockTable();
    throw;
  }
  cursor.Changes().ReadUnlockTable();
}

// A page fetched for the length of one visit.
class THeldPage {
public:
  THeldPage(TCursorPages& pages, int32_t number) : FPages(pages) {
    FPages.GetPage(number, FPage);
    // The destructor does not run when the constructor throws, so PutPage is not called for a page
    // that was never fetched.
    if (FPage == nullptr) RaiseError(KORVAL_INDEXCORRUPT, FPages.ErrorNames());
  }
  ~THeldPage() { FPages.PutPage(FPage); }
  // A copy would give the same page back twice.
  THeldPage(const THeldPage&) = delete;
  THeldPage& operator=(const THeldPage&) = delete;
  const TPage& operator*() const { return *FPage; }
  const TPage* operator->() const { return FPage; }

private:
  TCursorPages& FPages;
  TPage* FPage = nullptr;
};

std::string PageHeading(uint8_t pageType) {
  switch (pageType) {
    case PAGETYPE_ROOT:
      return "Root Page # ";
    case PAGETYPE_INTERNAL:
      return "Internal Page # ";
    case PAGETYPE_LEAF:
      return "External Page # ";
    case PAGETYPE_ROOT_LEAF:
      return "Root/External Page # ";
    default:
      // Without a heading the dump leaves out the page number too, but still prints the counts and
      // keys.
      return {};
  }
}

// Appends the text of page `number` (and below); an error ends that page's
// text quietly.
void DumpIndexPage(TCursorPages& pages, int32_t number, bool recurse, std::string& text,
                   int depth) {
  // Kept outside the try block so that the page is given back before the children are dumped.
  std::vector<int32_t> children;
  try {
    if (depth > MAX_TREE_DEPTH) return;
    THeldPage page(pages, number);
    const std::string rule(30, '=');
    text += CRLF;
    text += CRLF;
    const std::string heading = PageHeading(page->PageType());
    if (!heading.empty()) text += heading + std::to_string(number);
    text += std::string(CRLF) + rule + std::string(CRLF) +
            "Key Count: " + std::to_string(page->NumberOfKeys()) + std::string(CRLF) +
            "Total Page Size: " + std::to_string(page->CompressedSize()) + std::string(CRLF) +
            rule + std::string(CRLF);
    const size_t keySize = page->Layout().KeySize;
    for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) {
      const auto* key = reinterpret_cast<const char*>(page->GetKey(i));
      // Stops at the first zero byte or at the key size, whichever comes first. The string key 01
      // 'a' 00 prints two bytes, and a number is cut at its first zero byte.
      text.append(key, strnlen(key, keySize));
      text += std::string(CRLF) + std::string(CRLF) +
              "Row/Page Pointer: " + std::to_string(page->GetRecordNumber(i)) + std::string(CRLF) +
              std::string(CRLF);
      // In a page that is not a leaf, the record number of an entry is the number of a child page.
      if (!page->IsLeaf()) children.push_back(page->GetRecordNumber(i));
    }
  } catch (const std::exception&) {
    // Text already appended stays, the children of this page are skipped, and the caller goes on
    // with the next sibling.
    return;
  }
  if (!recurse) return;
  for (int32_t child : children) DumpIndexPage(pages, child, true, text, depth + 1);
}

// Visits every page below `number`, children first, with `visit`.
void VisitPages(TCursorPages& pages, int32_t number, int depth,
                const std::function<void(const TPage&)>& visit) {
  // Raises where the dump would just stop, since totals from part of a tree would be wrong. The
  // root has depth 0.
  if (depth > MAX_TREE_DEPTH) RaiseError(KORVAL_INDEXCORRUPT, pages.ErrorNames());
  std::vector<int32_t> children;
  {
    THeldPage page(pages, number);
    // A leaf is visited in its one fetch. Other pages are fetched twice, the first time only to
    // copy the child numbers, so that none is held during the descent.
    if (page->IsLeaf()) return visit(*page);
    for (int32_t i = 1; i <= page->NumberOfKeys(); ++i)
      children.push_back(page->GetRecordNumber(i));
  }
  for (int32_t child : children) VisitPages(pages, child, depth + 1, visit);
  THeldPage page(pages, number);
  visit(*page);
}

// Does the counting for both reports; freeSpace chooses whether the space fields add up the bytes
// left or the bytes taken.
TIndexSpaceStats CollectSpace(TDataCursor& cursor, uint8_t indexPos, bool freeSpace) {
  TIndexSpaceStats stats;
  WithIndexPages(cursor, indexPos, [&](TCursorPages& pages, int32_t root) {
    const auto keySize = static_cast<int32_t>(pages.KeyLayout().KeySize);
    const bool compressed = pages.Definition().KeyCompressionType != KEYCOMPRESS_NONE;
    VisitPages(pages, root, 0, [&](const TPage& page) {
      const auto bufferSize = static_cast<int32_t>(page.BufferSize());
      const int32_t keys = page.NumberOfKeys();
      if (page.IsLeaf()) {
        ++stats.ExternalCount;
        // Each uncompressed leaf entry takes its key and 4 more bytes: 10 keys of 16 bytes use
        // 200, which leaves 811 of a 1011 byte buffer.
        const int32_t used = compressed ? page.CompressedSize() : keys * (keySize + 4);
        if (freeSpace) {
          // Free space goes by the compressed size only when the leaf holds more keys than
          // MaximumKeys; otherwise it is worked out from whole entries.
          const bool packed = compressed && keys > page.MaximumKeys();
          stats.ExternalSpace +=
              packed ? bufferSize - page.CompressedSize() : bufferSize - keys * (keySize + 4);
        } else {
          stats.ExternalSpace += used;
          // Counted on leaves alone, because entries higher up point to pages and not to records.
          stats.KeyCount += keys;
        }
      } else {
        ++stats.InternalCount;
        // Entries here take 8 bytes beside the key, so 10 keys of 16 bytes use 240. Compression
        // plays no part in this sum.
        const int32_t used = keys * (keySize + 8);
        stats.InternalSpace += freeSpace ? bufferSize - used : used;
      }
    });
  });
  return stats;
}

}  // namespace

AnsiString DumpIndex(TDataCursor& cursor, uint8_t indexPos) {
  std::string text;
  WithIndexPages(cursor, indexPos, [&](TCursorPages& pages, int32_t root) {
    // Starts at depth 0 and prints each page before its children. An index without keys never gets
    // here, so its text stays empty.
    DumpIndexPage(pages, root, true, text, 0);
  });
  return text;
}

TIndexSpaceStats GetIndexFreeSpaceStats(TDataCursor& cursor, uint8_t indexPos) {
  // KeyCount remains 0 in this report.
  return CollectSpace(cursor, indexPos, true);
}

TIndexSpaceStats GetIndexSpaceStats(TDataCursor& cursor, uint8_t indexPos) {
  return CollectSpace(cursor, indexPos, false);
}

}  // namespace korval
