#pragma once
// The engine's settings: one record, and the one place their defaults are
// written. The engine object holds the record it runs with; the engine
// instance holds the one the component layer publishes and hands it over
// whole at activation.

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Defaults that code outside the record needs by name (table files made
// before an engine exists, the remote framing's fallback signature).
inline constexpr std::string_view DefaultSignature = "IKSNEV_MOE";
inline constexpr int32_t DefaultMaxDataBufferSize = 32768;
inline constexpr int32_t DefaultMaxDataBufferCount = 8192;
inline constexpr int32_t DefaultMaxIndexBufferSize = 65536;
inline constexpr int32_t DefaultMaxIndexBufferCount = 8192;
inline constexpr int32_t DefaultMaxBlobBufferSize = 32768;
inline constexpr int32_t DefaultMaxBlobBufferCount = 8192;
// Bytes a table file's cache may hold inside a transaction beyond its limits
// before the transaction's changed blocks spill to a file of its own.
inline constexpr int32_t DefaultTransactionCacheMargin = 4 * 1024 * 1024;

// What the engine passes to its database server when it runs as one. The
// engine here is never a server: the settings are kept and handed over, and
// take effect nowhere else.
struct TServerSettings {
  AnsiString ServerName{"QUARRYD"};
  AnsiString ServerDescription{"KORVAL Database Server"};
  AnsiString ServerMainAddress;
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  AnsiString ServerAdminAddress;
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  AnsiString ServerEncryptionPassword{"quorumbakes"};
  AnsiString ServerConfigFileName{"quarryd.scf"};
  AnsiString ServerConfigPassword{"quorumbakes"};

  bool operator==(const TServerSettings&) const = default;
};

struct TEngineSettings {
  // The database lock file in every database folder.
  AnsiString LockFileName{"korval.lck"};
  // The signature text; its MD5 digest marks table headers, backups, streams
  // and remote messages.
  AnsiString Signature{DefaultSignature};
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
  int32_t MaxDataBufferSize = DefaultMaxDataBufferSize;
  int32_t MaxDataBufferCount = DefaultMaxDataBufferCount;
  int32_t MaxIndexBufferSize = DefaultMaxIndexBufferSize;
  int32_t MaxIndexBufferCount = DefaultMaxIndexBufferCount;
  int32_t MaxBlobBufferSize = DefaultMaxBlobBufferSize;
  int32_t MaxBlobBufferCount = DefaultMaxBlobBufferCount;
  // Bytes beyond those limits that one table file's cache holds inside a
  // transaction before its changed blocks spill (see buffered_file.h).
  int32_t TransactionCacheMargin = DefaultTransactionCacheMargin;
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
  TServerSettings Server;

  bool operator==(const TEngineSettings&) const = default;
};

}  // namespace korval
