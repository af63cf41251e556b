// The cursor's state: its data, the parts made for the cursor that owns it,
// and the steps on the data alone.

#include "engine/cursor/core/cursor_state.h"

#include "engine/cursor/core/cursor_steps.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

// Builds and wires up what a cursor holds: the value members here, then the heap-made parts in
// MakeParts, which needs a cursor that already holds this state. ShowParts and ShowEnds copy plain
// addresses of these objects into the face, so each must run again when what it points at is
// replaced. The remaining steps need an open table: they build the field list, size the record
// buffers from it and make the index tree.
TCursorState::TCursorState(TDataCursor& cursor, TCacheCursor& cache, TCursorDirectory& owner,
                           TCursorFace& face)
    : FCacheCursor(cache),
      FDataDirectory(owner),
      FNaming(cursor, *this),
      FGuards(*this, FMode, FIsOpen),
      FKeys(cursor, *this, FIndexInfo),
      FValues(cursor, *this),
      FDefinitions(cursor, *this),
      FBlobHost(*this),
      FOpenBlobs(FBlobHost),
      FFace(face) {}

void TCursorState::MakeParts(TDataCursor& cursor) {
  FOrder = MakeCursorOrder(cursor, *this);
  FBookmarks = MakeCursorBookmarks(cursor);
  FBlobs = std::make_unique<TCursorBlobs>(cursor);
  FRanges = MakeCursorRanges(cursor);
  FSearch = MakeCursorSearch(cursor);
  FFiltering = MakeCursorFiltering(cursor);
  FNavigation = MakeCursorNavigation(cursor);
  FCounts = MakeCursorCounts(cursor);
  FChanges = MakeCursorChanges(cursor);
  FIndexes = MakeCursorIndexes(cursor);
  FWriter = MakeRecordWriter(cursor);
  FSteps = std::make_unique<TCursorSteps>(cursor);
  ShowParts();
}

// The face gets borrowed pointers: a part replaced without another call here leaves its entry
// dangling. The ends are not set here but by ShowEnds.
void TCursorState::ShowParts() noexcept {
  FFace.Naming = &FNaming;
  FFace.Mode = &FMode;
  FFace.CachedUpdates = &FCacheData;
  FFace.Fields = &FFields;
  FFace.Values = &FValues;
  FFace.Definitions = &FDefinitions;
  FFace.Bookmarks = FBookmarks.get();
  FFace.Guards = &FGuards;
  FFace.OpenBlobs = &FOpenBlobs;
  FFace.Blobs = FBlobs.get();
  FFace.Writer = FWriter.get();
  FFace.Ranges = FRanges.get();
  FFace.Search = FSearch.get();
  FFace.Filtering = FFiltering.get();
  FFace.Keys = &FKeys;
  FFace.Navigation = FNavigation.get();
  FFace.Counts = FCounts.get();
  FFace.Changes = FChanges.get();
  FFace.Indexes = FIndexes.get();
}

// FPages and FDataTable must be set first, as both are dereferenced.
void TCursorState::MakeTree() {
  FTree = MakeKeptObject<TIndexTree>(*FPages, FDataTable->IndexPageSize());
  ShowEnds(FTree->FBOF, FTree->FEOF);
}

void TCursorState::FreeTree() noexcept {
  // Without a tree the ends stay as they are, so a second call changes nothing.
  if (FTree == nullptr) return;
  FTree.reset();
  // The ends still point into the freed tree until this call moves them to the constant.
  ShowEnds(NO_POSITION_END, NO_POSITION_END);
}

// Keeps the addresses, not the values: later changes of the flags show at once, and both flags
// must outlive their use here.
void TCursorState::ShowEnds(const bool& atBOF, const bool& atEOF) noexcept {
  FFace.AtBOF = &atBOF;
  FFace.AtEOF = &atEOF;
  FAtBOF = &atBOF;
  FAtEOF = &atEOF;
}

// Defined here because deleting FSteps needs the complete TCursorSteps, which the header only
// declares.
TCursorState::~TCursorState() = default;

TErrorNames TCursorState::Names() const {
  return TErrorNames()
      .Database(FNaming.GetProperDataDirectoryName())
      .Table(FNaming.GetProperTableName());
}

void TCursorState::Raise(uint16_t code, TErrorNames names) const { RaiseError(code, names); }

// Operations on the view need an open table; a closed cursor has none.
void TCursorState::RaiseNotOpen() const { Raise(KORVAL_NOCURRREC, Names()); }

void TCursorState::BuildFieldDefinitions() {
  TFieldOrigins origins{FTableName, FDataDirectory.OriginName()};
  FFields.Build(FDataTable->Fields(), FDataTable->RecordLength(), origins, FMode.ResultSet,
                FMode.SourceTable);
}

void TCursorState::SizeRecordBuffers() {
  // BuildFieldDefinitions must have run for this table, as the size comes from FFields.
  const uint16_t size = FFields.RecordSize();
  FCurrentRecord.resize(size, 0);
  FLastRecord.resize(size, 0);
  FScratchRecord.resize(size, 0);
  FHashRecord.resize(size, 0);
}

}  // namespace korval
