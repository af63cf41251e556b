/*
 * Keeps an index file's header and definition block in memory and moves them, and page images,
 * between memory and file. Definition changes and page-number changes first alter memory and set
 * dirty flags; WriteHeader and WriteIndexDefinitions later encode, encipher and store the result.
 * The header ties the rest together: its index count bounds the definitions in use, its ending
 * page bounds valid page numbers, and its free-page number heads a chain linked through the pages'
 * right numbers. Pages travel either through the inherited buffer cache (GetPage, AllocatePage,
 * FreePage) or directly as images (ReadPage, WritePage, TakePage, ReleasePage). Each stored header
 * gets a new stamp, by which CheckForChanges notices another writer.
 */
#include "engine/storage/btree/index_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/text_utils.h"
#include "platform/rtl/ascii.h"

namespace korval {

namespace {

// Guards the fixed arrays of definitions and root pages. It accepts every slot, 0 to 31, whether
// or not the index count covers it.
void CheckPosition(uint8_t indexPos) {
  if (indexPos >= INDEX_DEFINITION_SLOTS) throw std::out_of_range("no such index position");
}

}  // namespace

TIndexFile::TIndexFile(TTableFileParams params, uint16_t indexPageSize, TFileRegistry* registry,
                       TCacheTable* table)
    : TTableFile(std::move(params), registry, table), FIndexPageSize(indexPageSize) {
  // BufferSize() subtracts the page header from the page size as unsigned numbers, so a size at or
  // below the header's would leave no room for entries or wrap around.
  if (indexPageSize <= PAGE_HEADER_SIZE) throw std::invalid_argument("index page size too small");
}

void TIndexFile::Raise(uint16_t code, std::string_view indexName,
                       std::string_view fieldName) const {
  RaiseError(code, Names().Index(AnsiString(indexName)).Field(AnsiString(fieldName)));
}

// ---------------------------------------------------------------------------
// Opening, creating, closing

void TIndexFile::OpenFile() {
  TEngineFile::OpenFile();
  try {
    // Starts from an empty header, so a failed read does not leave the values of an earlier open
    // behind.
    FHeader = {};
    std::array<uint8_t, INDEX_HEADER_SIZE> bytes;
    ReadAt(0, bytes);
    // Must come before TakeHeader, which deciphers the same bytes in place: the kept definitions
    // are matched against the header as the file stores it. A null result means the block has to
    // be read.
    const TIndexDefinitions* kept = FKept->Opened(Identity(), bytes);
    TakeHeader(bytes);
    CheckFileVersion(Names(), Settings().SignatureDigest, FHeader.VersionNum,
                     FHeader.FileSignature);
    // Needed for both branches below: kept definitions skip the decoding, which would otherwise be
    // what refuses a count above 30.
    if (FHeader.IndexCount > MAX_SECONDARY_INDEXES) Raise(KORVAL_HEADERCORRUPT);
    if (kept != nullptr) {
      FDefinitions.Assign(*kept);
      FIndexesAreDirty = false;
    } else {
      ReadIndexDefinitions();
      FKept->Read(FDefinitions.All());
    }
    InitializeBuffers();
  } catch (...) {
    // Either branch above replaces every definition; a failed open leaves
    // none.
    ClearIndexDefinitions();
    TEngineFile::CloseFile();
    throw;
  }
}

// Kept definitions are forgotten first, since they describe the file that is being replaced.
// Header and definitions are then set up in memory only, with the header marked dirty for a later
// WriteHeader. An ending page of 1 means no pages, as IOBlocksUsed is that number less one.
void TIndexFile::CreateFile() {
  FKept.Forget();
  TEngineFile::CreateFile();
  FHeader = {};
  ClearIndexDefinitions();
  FHeader.VersionNum = INDEX_FILE_VERSION;
  FHeader.FileSignature = Settings().SignatureDigest;
  FHeader.NextEndingPage = 1;
  MarkHeaderDirty();
  InitializeBuffers();
}

void TIndexFile::CloseFile() {
  ClearIndexDefinitions();
  TBufferedFile::CloseFile();
}

// ---------------------------------------------------------------------------
// Header and definition block

void TIndexFile::ReadHeader() {
  std::array<uint8_t, INDEX_HEADER_SIZE> bytes;
  ReadAt(0, bytes);
  // Handed over before TakeHeader deciphers the bytes in place, so it sees the same stored form
  // that OpenFile passes to Opened.
  FKept->HeaderRead(bytes);
  TakeHeader(bytes);
}

// The bytes are plain text afterwards, so a caller that needs the stored form must use it first.
// FHeader is assigned only once the decoding has returned; if that raises, the previous header
// stays.
void TIndexFile::TakeHeader(std::span<uint8_t> bytes) {
  Decipher(bytes);
  const TErrorNames names = Names();
  FHeader = DecodeIndexHeader(bytes, &names);
  FHeader.IsDirty = false;
}

// The stamp is raised before encoding so that the stored header differs from the one other openers
// remember. Enciphering works on the encoded copy, leaving FHeader readable. The dirty flag falls
// only after WriteAt returns, so a failed write is tried again by the next call.
bool TIndexFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  FHeader.UpdateStamp++;
  std::vector<uint8_t> bytes(INDEX_HEADER_SIZE);
  EncodeIndexHeader(FHeader, bytes);
  Encipher(bytes);
  WriteAt(0, bytes);
  FHeader.IsDirty = false;
  return true;
}

void TIndexFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp++;
  MarkHeaderDirty();
}

void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  EmptyHeader();
}

// Index count and file signature are left alone, because the definitions outlive the pages. Zero
// in a root or free-page number means none, and the ending page of 1 makes page 1 the next to be
// appended.
void TIndexFile::EmptyHeader() noexcept {
  FHeader.VersionNum = INDEX_FILE_VERSION;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
  MarkHeaderDirty();
}

// Cached buffers go first, so none of them still stands for a page that is cut off. Cutting at the
// offset of page 2 keeps exactly page 1; EmptyHeader then resets the ending page to 1, which is
// why it is set to 2 only afterwards.
void TIndexFile::ClearHeaderKeepingDataPage(uint8_t indexPos) {
  CheckPosition(indexPos);
  FreeBuffers();
  TruncateAt(PageOffset(2));
  EmptyHeader();
  // As TakePage hands out page 1 and the writer makes it the data root.
  FHeader.NextEndingPage = 2;
  FHeader.DataRootPages[indexPos] = 1;
}

// The image is returned as stored, still enciphered for an encrypted table. FirstPageHolds
// compares in the same form, so the two fit together without deciphering.
std::vector<uint8_t> TIndexFile::FirstPageImage() {
  if (FHeader.NextEndingPage < 2) return {};
  std::vector<uint8_t> image(FIndexPageSize);
  ReadAt(PageOffset(1), image);
  return image;
}

bool TIndexFile::FirstPageHolds(std::span<const uint8_t> image) {
  if (FHeader.NextEndingPage < 2 || image.size() != FIndexPageSize) return false;
  // Read in parts: no page-sized buffer to allocate for a look, and a page
  // of the usual size in one read.
  std::array<uint8_t, 4096> part;
  // An 8192-byte page takes two reads of 4096 bytes, a 1024-byte page a single read of 1024. The
  // first part that differs ends the comparison.
  for (size_t done = 0; done < image.size(); done += part.size()) {
    const size_t count = std::min(part.size(), image.size() - done);
    const std::span<uint8_t> bytes(part.data(), count);
    ReadAt(PageOffset(1) + static_cast<int64_t>(done), bytes);
    if (std::memcmp(bytes.data(), image.data() + done, count) != 0) return false;
  }
  return true;
}

// The in-memory header is replaced whole, so changes to it that were not yet written are lost. The
// test is for a different stamp, not a larger one, because EmptyHeader sets the stamp back to 0.
bool TIndexFile::CheckForChanges() {
  const int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

// The block's buffers are left unset: the read fills all of it, and the
// encoding clears it first (zeroing them too cost a third of each call).
void TIndexFile::ReadIndexDefinitions() {
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(INDEX_DEFINITION_BLOCK_SIZE);
  const std::span<uint8_t> block(buffer.get(), INDEX_DEFINITION_BLOCK_SIZE);
  ReadAt(INDEX_DEFINITION_BLOCK_OFFSET, block);
  // The kept copy takes the block before it is deciphered; RecheckKeptDefinitions later compares
  // against a block that is not deciphered either.
  FKept->ReadBytes(block);
  Decipher(block);
  const TErrorNames names = Names();
  // Relies on FHeader.IndexCount, so the header must have been read first: the count decides which
  // slots are decoded and which stay empty.
  FDefinitions.Assign(DecodeIndexDefinitions(block, FHeader.IndexCount, &names));
  FIndexesAreDirty = false;
}

void TIndexFile::RecheckKeptDefinitions() {
  if (!FKept->NeedsRecheck()) return;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(INDEX_DEFINITION_BLOCK_SIZE);
  const std::span<uint8_t> block(buffer.get(), INDEX_DEFINITION_BLOCK_SIZE);
  ReadAt(INDEX_DEFINITION_BLOCK_OFFSET, block);
  FKept->Recheck(block);
}

bool TIndexFile::WriteIndexDefinitions(bool force) {
  if (!force && !FIndexesAreDirty) return false;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(INDEX_DEFINITION_BLOCK_SIZE);
  const std::span<uint8_t> block(buffer.get(), INDEX_DEFINITION_BLOCK_SIZE);
  // The encoding requires a count of at most 30, while SetIndexCount stores any value, hence the
  // limit here.
  EncodeIndexDefinitions(FDefinitions.All(), std::min(FHeader.IndexCount, MAX_SECONDARY_INDEXES),
                         block);
  Encipher(block);
  WriteAt(INDEX_DEFINITION_BLOCK_OFFSET, block);
  if (Settings().ForceBufferFlush) Flush();
  FIndexesAreDirty = false;
  return true;
}

// Only the definitions go; the header's index count and FIndexesAreDirty keep their values.
void TIndexFile::ClearIndexDefinitions() { FDefinitions.Clear(); }

// ---------------------------------------------------------------------------
// Definitions

const TIndexDefinition& TIndexFile::GetIndexDefinition(uint8_t indexPos) const {
  CheckPosition(indexPos);
  return FDefinitions[indexPos];
}

// Rebuilds the slot from an empty definition, so whatever is not copied here, such as the
// foreign-key members, returns to its default. RemoveIndex is the exception: it is taken from the
// slot, not from the source. The header is marked dirty too, which makes the next WriteHeader
// raise the stamp; callers rely on that when they change root pages right after this call.
void TIndexFile::StoreDefinition(uint8_t indexPos, const TIndexDefinition& source, bool unique) {
  const TIndexDefinition d = source;  // the source may be the stored definition itself
  TIndexDefinition& stored = FDefinitions.Change()[indexPos];
  const bool removeIndex = stored.RemoveIndex;
  stored = {};
  stored.IndexName = rtl::LeftStrMbcs(d.IndexName, INDEX_NAME_WIDTH);
  stored.KeySize = d.KeySize;
  stored.KeyDescending = d.KeyDescending;
  stored.KeyCaseInsensitive = d.KeyCaseInsensitive;
  stored.KeyUnique = unique;
  stored.KeyCompressionType = d.KeyCompressionType;
  stored.NoKeyStatistics = d.NoKeyStatistics;
  stored.KeyFieldCount = d.KeyFieldCount;
  stored.KeyFields = d.KeyFields;
  stored.KeyDescendingFields = d.KeyDescendingFields;
  stored.RemoveIndex = removeIndex;
  FIndexesAreDirty = true;
  MarkHeaderDirty();
}

void TIndexFile::SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
  CheckPosition(indexPos);
  StoreDefinition(indexPos, definition, definition.KeyUnique);
  // A root of 0 means an empty index: pages built under the old definition must not be read with
  // the new key layout.
  FHeader.RootPages[indexPos] = 0;
}

// For changes that leave the stored keys as they are, such as a rename or renumbered fields. Key
// size, uniqueness, compression and root page stay, so existing pages still decode.
void TIndexFile::UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
  CheckPosition(indexPos);
  TIndexDefinition& stored = FDefinitions.Change()[indexPos];
  stored.IndexName = rtl::LeftStrMbcs(definition.IndexName, INDEX_NAME_WIDTH);
  stored.KeyFields = definition.KeyFields;
  stored.KeyDescendingFields = definition.KeyDescendingFields;
  FIndexesAreDirty = true;
}

// Field numbers count from 1 and the list ends at the first 0: number 3 is looked up at fields[2].
// A number beyond the given fields is passed over, so an empty span raises nothing.
void TIndexFile::CheckBlobKeyFields(const TIndexDefinition& definition, TTableFields fields,
                                    const AnsiString& indexName) const {
  for (uint16_t field : definition.KeyFields) {
    if (field == 0) break;
    if (field <= fields.size() && fields[field - 1].DataType == DATATYPE_BLOB)
      Raise(KORVAL_SEARCHCOLREQD, indexName, fields[field - 1].FieldName);
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& definition, TTableFields fields) {
  static const AnsiString primary = "Primary";
  const TIndexDefinition& current = FDefinitions[PRIMARY_INDEX_POS];
  // A primary index may be set only over an empty slot (key size 0) or over the automatic one; a
  // primary index defined earlier has to be deleted first.
  if (current.KeySize != 0 && !IsAutomaticPrimaryIndex(current))
    Raise(KORVAL_PRIMARYKEYREDEFINE, primary);
  if (definition.KeyFieldCount > MAX_KEY_FIELDS) Raise(KORVAL_INDEXLIMIT, primary);
  CheckBlobKeyFields(definition, fields, primary);
  TIndexDefinition d = definition;
  // The primary index is stored without a name and always as unique, whatever the given definition
  // says.
  d.IndexName.clear();
  StoreDefinition(PRIMARY_INDEX_POS, d, true);
  FHeader.RootPages[PRIMARY_INDEX_POS] = 0;
  FHeader.DataRootPages[PRIMARY_INDEX_POS] = 0;
}

// Every check runs before the count is raised, so a refused definition changes nothing. The new
// index takes the next position: with a count of 2 it goes to 3. As the count stops at 30, the
// position never reaches slot 31.
void TIndexFile::AddSecondaryIndex(const TIndexDefinition& definition, TTableFields fields) {
  const AnsiString& name = definition.IndexName;
  if (FHeader.IndexCount >= MAX_SECONDARY_INDEXES) Raise(KORVAL_INDEXLIMIT, name);
  if (definition.KeyFieldCount > MAX_KEY_FIELDS) Raise(KORVAL_INDEXLIMIT, name);
  if (name.empty()) Raise(KORVAL_INDEXNAMEREQUIRED, name);
  // Reads the first character, so the test for an empty name has to come before it.
  if (!rtl::IsIdentStartChar(static_cast<uint8_t>(name[0]))) Raise(KORVAL_INVALIDINDEXNAME, name);
  for (uint8_t i = 1; i <= FHeader.IndexCount; ++i) {
    if (SameIndexName(FDefinitions[i].IndexName, name)) Raise(KORVAL_INDEXEXISTS, name);
  }
  CheckBlobKeyFields(definition, fields, name);
  const uint8_t pos = ++FHeader.IndexCount;
  StoreDefinition(pos, definition, definition.KeyUnique);
  FHeader.RootPages[pos] = 0;
  FHeader.DataRootPages[pos] = 0;
}

// Only definitions and root numbers change here; no page is put on the free chain.
void TIndexFile::DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions) {
  CheckPosition(indexPos);
  if (adjustIndexDefinitions && indexPos >= 1 && indexPos <= MAX_SECONDARY_INDEXES) {
    // Closes the gap in one array. Deleting position 2 of 4 moves 3 … 30 down to 2 … 29 and
    // empties 30, so the former index 3 is now 2 and positions remembered by callers are out of
    // date. The range ends before slot 31, which keeps its place. All three arrays must shift
    // alike, or an index would get another's root.
    const auto shift = [&](auto& array, auto empty) {
      std::move(array.begin() + indexPos + 1, array.begin() + MAX_SECONDARY_INDEXES + 1,
                array.begin() + indexPos);
      array[MAX_SECONDARY_INDEXES] = empty;
    };
    shift(FDefinitions.Change(), TIndexDefinition{});
    shift(FHeader.RootPages, 0);
    shift(FHeader.DataRootPages, 0);
    if (FHeader.IndexCount > 0) FHeader.IndexCount--;
  } else if (indexPos > 0 || !AutoPrimaryIndex()) {
    // Without shifting, the slot keeps its definition and loses only its root. A deleted primary
    // index gives way to the automatic one; if it is automatic already, this branch is skipped and
    // its root stays.
    FHeader.RootPages[indexPos] = 0;
    if (indexPos == PRIMARY_INDEX_POS) FDefinitions.Change()[0] = AutomaticPrimaryIndexDefinition();
  }
  FIndexesAreDirty = true;
  MarkHeaderDirty();
}

// Compares the primary index's name as well, but not slot 31.
bool TIndexFile::IndexExists(std::string_view newName) const {
  for (uint8_t i = 0; i <= std::min(FHeader.IndexCount, MAX_SECONDARY_INDEXES); ++i) {
    if (rtl::SameTextMbcs(FDefinitions[i].IndexName, newName)) return true;
  }
  return false;
}

void TIndexFile::SetIndexCount(uint8_t value) {
  if (FHeader.IndexCount == value) return;
  FHeader.IndexCount = value;
  MarkHeaderDirty();
}

// Positions outside the 32 slots give a default layout instead of an exception, as callers pass
// 128 and 255 for pages that belong to no definition.
TPageKeyLayout TIndexFile::PageKeyLayout(uint8_t definitionPos) const {
  if (definitionPos >= INDEX_DEFINITION_SLOTS) return {};
  const TIndexDefinition& d = FDefinitions[definitionPos];
  return {d.KeySize, d.KeyUnique, d.KeyCompressionType, d.NoKeyStatistics};
}

// ---------------------------------------------------------------------------
// Page numbers

int32_t TIndexFile::GetRootPageNumber(uint8_t indexPos) const {
  CheckPosition(indexPos);
  return FHeader.RootPages[indexPos];
}

void TIndexFile::SetRootPageNumber(uint8_t indexPos, int32_t value) {
  CheckPosition(indexPos);
  // An unchanged value must not dirty the header: the write would raise the stamp and make other
  // openers see a change.
  if (FHeader.RootPages[indexPos] == value) return;
  FHeader.RootPages[indexPos] = value;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(uint8_t indexPos) const {
  CheckPosition(indexPos);
  return FHeader.DataRootPages[indexPos];
}

void TIndexFile::SetDataRootPageNumber(uint8_t indexPos, int32_t value) {
  CheckPosition(indexPos);
  if (FHeader.DataRootPages[indexPos] == value) return;
  FHeader.DataRootPages[indexPos] = value;
  MarkHeaderDirty();
}

// The head of the free chain if there is one, otherwise the number one past the last page. With no
// free page and an ending page of 5, the answer is 5 and the file has to grow; callers detect this
// by comparing with NextEndingPage.
int32_t TIndexFile::GetNextFreePageNumber() const noexcept {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t value) {
  if (FHeader.NextFreePage == value) return;
  FHeader.NextFreePage = value;
  MarkHeaderDirty();
}

// Checks links as well as pages, so 0 (no page) passes. With an ending page of 5, 0 to 4 are valid
// and 5 is not.
bool TIndexFile::ValidPageNumber(int32_t pageNumber) const noexcept {
  return pageNumber == 0 || (pageNumber >= 1 && pageNumber < FHeader.NextEndingPage);
}

// The smaller of the two limits, with each page charged for its object as well as its buffer. At
// least 1 is returned, even when the size limit is below one page.
int32_t TIndexFile::MaxBuffers(int32_t maxIndexBufferSize,
                               int32_t maxIndexBufferCount) const noexcept {
  const int64_t perPage = int64_t(BufferSize()) + int64_t(sizeof(TPage));
  return static_cast<int32_t>(
      std::max<int64_t>(std::min<int64_t>(maxIndexBufferSize / perPage, maxIndexBufferCount), 1));
}

// Measures the pages already counted, not the one about to be added: ten pages of 4096 bytes give
// 25088 + 40960 = 66048. A size equal to the maximum passes, and a maximum of 0 means no limit.
void TIndexFile::CheckFileLimits() {
  const int64_t size = HeaderSize() + int64_t(IOBlocksUsed()) * FIndexPageSize;
  if (MaximumFileSize() > 0 && size > MaximumFileSize()) Raise(KORVAL_TABLEFULL);
}

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
  return std::make_unique<TPage>(FIndexPageSize, this);
}

int32_t TIndexFile::CorruptionErrorCode() const { return KORVAL_INDEXCORRUPT; }

int32_t TIndexFile::GetMaxBuffers() const {
  return MaxBuffers(Settings().MaxIndexBufferSize, Settings().MaxIndexBufferCount);
}

// The cast holds because CreateBuffer makes nothing but TPage objects for this file.
bool TIndexFile::KeepsResident(const TBuffer& buffer) const {
  return !static_cast<const TPage&>(buffer).IsLeaf();
}

int32_t TIndexFile::GetResidentBuffers() const {
  return static_cast<int32_t>(IndexResidentBytes /
                              (int64_t{std::max(IOBlockSize(), 1)} + BufferObjectOverhead));
}

bool TIndexFile::GetPage(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t pageNum,
                         TPage*& page) {
  page = nullptr;
  TBuffer* buffer = nullptr;
  // A walk along the leaves crosses to the page after the one it read last
  // when the index grew in key order: in file order, that read stages the
  // pages behind it.
  if (!GetBufferInFileOrder(dataCursor, definitionPos, pageNum, buffer)) return false;
  page = static_cast<TPage*>(buffer);
  return true;
}

// As a miss would read it (the same change check first), but from the file
// into the image room once and decoded into the caller's page: no block of
// the cache is replaced, renumbered and filled only to be copied out. A
// plain image is read only as far as the page uses it: a leaf's entries
// fill a third to two thirds of it in a tree grown by inserts, and a leaf
// met at random comes from memory the processor has not cached, where each
// line read costs. An enciphered one is deciphered whole.
std::optional<bool> TIndexFile::ReadPagePastCache(TCacheCursor* dataCursor, uint8_t definitionPos,
                                                  int32_t pageNum, TPage& page) {
  if (FPastCacheImage == nullptr)
    FPastCacheImage = std::make_unique_for_overwrite<uint8_t[]>(FIndexPageSize);
  const std::span<uint8_t> image(FPastCacheImage.get(), FIndexPageSize);
  // An enciphered image is one unit and cannot be deciphered from a part, so it is copied in full
  // at once.
  const bool whole = FDataTable->Encrypted() || FIndexPageSize <= PAGE_HEADER_SIZE;
  const int32_t head = whole ? FIndexPageSize : static_cast<int32_t>(PAGE_HEADER_SIZE);
  // No value, or false, goes back to the caller as it is; in both cases the page has not been
  // touched.
  const std::optional<bool> copied = CopyMissedBlockStart(dataCursor, pageNum, image.data(), head);
  if (!copied || !*copied) return copied;
  const TPageKeyLayout layout = PageKeyLayout(definitionPos);
  if (!whole) {
    // A page type the header cannot hold is left to the decoding to refuse.
    const size_t used = image[0] <= PAGETYPE_DATA
                            ? TPage::ImageBytesRead(layout, FIndexPageSize,
                                                    DecodePageHeader(image.first(head), nullptr))
                            : FIndexPageSize;
    // Bytes past `used` are left from an earlier page or were never set, as the image room is
    // shared between calls. ImageBytesRead must therefore cover everything that TPage::Read looks
    // at.
    CopyMissedBlockRest(pageNum, head, image.data() + head, static_cast<int32_t>(used) - head);
  }
  // The layout has to be in place before decoding, which depends on it to interpret the entries.
  page.Initialize(layout);
  DecodeImage(image, page);
  page.SetNumber(pageNum);
  return true;
}

// Deciphers in place, so the same image must not be passed twice. Only the index-corruption error
// is raised anew with the table's names; other errors pass through unchanged.
void TIndexFile::DecodeImage(std::span<uint8_t> image, TPage& page) const {
  Decipher(image);
  // The table's names go with a page that is refused: building them for
  // every page a walk reads cost more than decoding its header.
  try {
    page.Read(image, nullptr);
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_INDEXCORRUPT) throw;
    const TErrorNames names = Names();
    RaiseCorruptionError(KORVAL_INDEXCORRUPT, &names);
  }
}

void TIndexFile::CheckHeader() { CheckHeader(Fields()); }

bool TIndexFile::RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) {
  return RepairHeader(
      Fields(),
      [dataCursor](const AnsiString& message) {
        if (dataCursor != nullptr) dataCursor->LogMessage(message);
      },
      verifyOnly);
}

void TIndexFile::IncIOBlocksUsed() {
  FHeader.NextEndingPage++;
  MarkHeaderDirty();
}

// ---------------------------------------------------------------------------
// Pages

int64_t TIndexFile::PageOffset(int32_t pageNumber) const noexcept {
  // Pages count from 1 and start right behind the definition block: with 4096-byte pages, page 1
  // is at 25088 and page 2 at 29184.
  return INDEX_FILE_HEADER_SIZE + int64_t(pageNumber - 1) * FIndexPageSize;
}

// The caller initializes the page with its key layout first, as TakePage does. Page 0 is refused
// here although ValidPageNumber accepts it as a link.
void TIndexFile::ReadPage(int32_t pageNumber, TPage& page) {
  if (pageNumber < 1 || pageNumber >= FHeader.NextEndingPage) Raise(KORVAL_INDEXCORRUPT);
  std::vector<uint8_t> image(FIndexPageSize);
  ReadAt(PageOffset(pageNumber), image);
  DecodeImage(image, page);
  page.SetNumber(pageNumber);
}

void TIndexFile::WritePage(TPage& page) {
  if (page.Number() < 1 || page.Number() >= FHeader.NextEndingPage) Raise(KORVAL_INDEXCORRUPT);
  // Left unset: the page's encoding fills the whole image (header, entries,
  // then zeros), so a page made for another page size must not reach it.
  if (page.BufferSize() + PAGE_HEADER_SIZE != FIndexPageSize) Raise(KORVAL_INDEXCORRUPT);
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(FIndexPageSize);
  const std::span<uint8_t> image(buffer.get(), FIndexPageSize);
  // Only the image is enciphered, so the page in memory stays usable after the write.
  page.Write(image);
  Encipher(image);
  WriteAt(PageOffset(page.Number()), image);
}

// Takes the head of the free chain, or appends when the chain is empty. If the head is 7 and page
// 7 links to 4, page 7 is handed out and 4 becomes the head. The page is only marked dirty;
// storing it is up to the caller.
void TIndexFile::TakePage(TPage& page, uint8_t indexPos) {
  const int32_t number = GetNextFreePageNumber();
  int32_t next = 0;
  if (number == FHeader.NextEndingPage) {
    // The limit is checked before the page is counted, so a full table leaves the header as it
    // was.
    CheckFileLimits();
    IncIOBlocksUsed();
  } else {
    page.Initialize(PageKeyLayout(indexPos));
    ReadPage(number, page);
    next = page.RightNumber();
    // A link out of the file, or back to the page itself, would hand the
    // same page out twice.
    if (!ValidPageNumber(next) || next == number) Raise(KORVAL_INDEXCORRUPT);
  }
  SetNextFreePageNumber(next);
  // Initialized again, since a reused page still carries the link of the free chain.
  page.Initialize(PageKeyLayout(indexPos));
  page.SetNumber(number);
  page.SetDirty(true);
}

// Puts the page at the head of the free chain: with head 4, releasing 7 links 7 to 4 and makes 7
// the head. The old head must be stored in the page before it is replaced. The link exists only in
// the page, which is why it has to be written. Releasing the head a second time would link it to
// itself, which TakePage and AllocatePage refuse.
void TIndexFile::ReleasePage(TPage& page) {
  if (page.Number() < 1 || page.Number() >= FHeader.NextEndingPage) Raise(KORVAL_INDEXCORRUPT);
  page.Initialize(page.Layout());
  page.SetRightNumber(FHeader.NextFreePage);
  SetNextFreePageNumber(page.Number());
  page.SetDirty(true);
}

// The cached counterpart of TakePage. On success the caller holds the page and must give it back
// with PutPage or FreePage; when false is returned, `page` is null and the free chain is
// unchanged.
bool TIndexFile::AllocatePage(TCacheCursor* dataCursor, uint8_t indexPos, TPage*& page) {
  page = nullptr;
  const int32_t number = GetNextFreePageNumber();
  const bool appending = number == FHeader.NextEndingPage;
  TPage* taken = nullptr;
  // Appending counts the page and checks the file's limits in the cache.
  if (!GetPage(dataCursor, indexPos, number, taken)) return false;
  int32_t next = 0;
  if (!appending) {
    next = taken->RightNumber();
    // A link out of the file, or back to the page itself, would hand the
    // same page out twice.
    if (!ValidPageNumber(next) || next == number) {
      // Given back before raising, because the caller never receives the pointer and could not do
      // it.
      PutPage(taken);
      Raise(KORVAL_INDEXCORRUPT);
    }
  }
  SetNextFreePageNumber(next);
  taken->Initialize(PageKeyLayout(indexPos));
  taken->SetDirty(true);
  page = taken;
  return true;
}

// Consumes the caller's hold on the page in either case: it is put back even when ReleasePage
// raises, so the caller must not put it back again.
void TIndexFile::FreePage(TPage* page) {
  try {
    ReleasePage(*page);
  } catch (...) {
    PutPage(page);
    throw;
  }
  PutPage(page);
}

}  // namespace korval
