#pragma once
// The engine's settings: one record, and the one place their defaults are
// written. The engine object holds the record it runs with; the engine
// instance holds the one the component layer publishes and hands it over
// whole at activation.

#include <cstdint>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

struct TEngineSettings {
  // The database lock file in every database folder.
  AnsiString LockFileName{"korval.lck"};
  // The signature text; its MD5 digest marks table headers, backups, streams
  // and remote messages.
  AnsiString Signature{"IKSNEV_MOE"};
  // Extensions of the three table files, of the copies kept by table
  // maintenance, of the copies kept by table upgrade, and of temporary tables.
  AnsiString DataExtension{".dat"};
  AnsiString IndexExtension{".idx"};
  AnsiString BlobExtension{".blb"};
  AnsiString DataBackupExtension{".dbk"};
  AnsiString IndexBackupExtension{".ibk"};
  AnsiString BlobBackupExtension{".bbk"};
  AnsiString DataUpgradeExtension{".dup"};
  AnsiString IndexUpgradeExtension{".iup"};
  AnsiString BlobUpgradeExtension{".bup"};
  AnsiString DataTempExtension{".dat"};
  AnsiString IndexTempExtension{".idx"};
  AnsiString BlobTempExtension{".blb"};
  // True: maintenance and queries create their temporary tables in the
  // database's own folder instead of the session's private folder.
  bool TempTablesInDataDirectory = false;
  // Byte and buffer limits of one table's record, index page and BLOB block
  // caches.
  int32_t MaxDataBufferSize = 32768;
  int32_t MaxDataBufferCount = 8192;
  int32_t MaxIndexBufferSize = 65536;
  int32_t MaxIndexBufferCount = 8192;
  int32_t MaxBlobBufferSize = 32768;
  int32_t MaxBlobBufferCount = 8192;
  // Percentage used by the filter optimiser.
  uint8_t FilterIndexThreshhold = 1;
  // Milliseconds between attempts and number of retries (a lock makes
  // retries + 1 attempts) of table read locks, table write locks (and the
  // commit lock), and transaction locks in the lock file.
  uint16_t ReadLockWaitTime = 3;
  uint16_t ReadLockRetries = 32768;
  uint16_t WriteLockWaitTime = 3;
  uint16_t WriteLockRetries = 32768;
  uint16_t TransLockWaitTime = 3;
  uint16_t TransLockRetries = 32768;
  // Filter scans work in portions of max(1, records div MaxReadLockCount).
  uint16_t MaxReadLockCount = 100;
  // Selects the limits and lock layout that Initialize fixes.
  bool LargeFileSupport = false;

  bool operator==(const TEngineSettings&) const = default;
};

}  // namespace korval
