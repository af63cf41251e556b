#pragma once
// Verification of a table without changing a byte of it, and its repair:
// the headers of the three files, record IDs, record hashes, every BLOB
// field's chain of blocks, every index key reachable for its record, every
// index tree whole, every record's full-text words in the text index, the
// next record ID, the auto-increment counter and the record count. Each finding is a line to the
// cursor's log callback in the engine's own words; the result is true when nothing was found.

namespace korval {

class TDataCursor;

// The cursor is closed, on a table that can be opened exclusively; it is
// opened for the run and closed again on every path. Damage is reported,
// never raised; failures to open the table pass on.
bool VerifyTable(TDataCursor& cursor);

// Verification that also mends what it finds, with the same lines ending in
// ", error fixed": invalid record IDs get new ones from the table's counter,
// altered hashes are recomputed, indexes that do not match the records are
// rebuilt (a record breaking a unique index is removed), and the next record
// ID and record count are set from the records. The table must not be
// read-only (11013). Changes go through the caches and are flushed at the
// end under the table's write lock. Deleted records are linked into the
// free chain again.
struct TRepairOptions {
  // Rebuild every index whatever the checks find (no finding of its own).
  bool ForceIndexRebuild = false;
  // Deleted records become live again; implies ForceIndexRebuild.
  bool RecoverDeletedRecords = false;
  // A BLOB chain whose first block carries another signature than its
  // record's field is given the record's signature, rather than being cut
  // off as a stale reference. No finding of its own.
  bool FixBlobSignatures = false;
};
bool RepairTable(TDataCursor& cursor, const TRepairOptions& options = {});

}  // namespace korval
