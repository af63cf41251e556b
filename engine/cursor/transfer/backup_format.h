#pragma once
// The backup file of a database: a header, then one entry per table holding
// the table's files byte for byte, plain or compressed.
//
// Little-endian; a short string is 1 length byte n (at most 255), then n
// CP932 bytes.
//
//   offset  size   field
//   0       16     signature: MD5 digest of the engine signature
//   16      8      format number, int64 44200
//   24      8      backup date-time, double (days since 1899-12-30)
//   32      1+n    description (short string)
//   then    4      table count c, int32
//   then    c×     table names as requested, no folder, no data extension
//   then    c×     table entries, in the same order
//
// Table entry:
//   1+n  data file name (short string; the file name only)
//   4    BLOB field count (int32; 0 … 65535)
//   8    data file size (int64, uncompressed)
//   …    data file contents
//   1+n  index file name      8  index file size      …  index contents
//   with BLOB fields only:
//   1+n  BLOB file name       8  BLOB file size       …  BLOB contents
//
// Contents are the file's bytes, or compressed blocks behind the 17-byte
// copy header (file_copy.h); the size field counts the uncompressed bytes.
//
// Worked example: header of a backup of the one table "kamoku", description
// "d", at date-time 0: 16 digest bytes, 28 AD 00 00 00 00 00 00 (44200),
// 00×8, 01 64, 01 00 00 00, 06 "kamoku" — 42 + 7 = 49 bytes.
//
// Everything read from a backup is checked before use (lengths against the
// bytes left, counts, sizes); a failure is the backup error 12036 naming
// the backup, never an overrun.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/codec/md5.h"
#include "engine/storage/file/engine_file.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

inline constexpr int64_t BACKUP_FORMAT_NUMBER = 44200;
inline constexpr size_t BACKUP_FIXED_HEADER_SIZE = 32;  // up to the description
inline constexpr size_t SHORT_STRING_WIDTH = 255;

struct TBackupHeader {
  TMD5Digest Signature;
  int64_t FormatNumber = BACKUP_FORMAT_NUMBER;
  double BackupDateTime = 0;
  AnsiString Description;
  std::vector<AnsiString> TableNames;
};

// Short strings are cut to 255 bytes without splitting a character.
void AppendShortString(std::string& out, std::string_view text);
void AppendFixed32(std::string& out, uint32_t value);
void AppendFixed64(std::string& out, uint64_t value);
std::string EncodeBackupHeader(const TBackupHeader& header);

// Reads a backup file from its current position, checking every length
// against the bytes left.
class TBackupReader {
public:
  // `file` is open; `backupName` is what errors name.
  TBackupReader(TEngineFile& file, AnsiString backupName);

  TMD5Digest ReadDigest();
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  AnsiString ReadShortString();
  int64_t Remaining() const noexcept { return FSize - FFile.GetPos(); }
  TEngineFile& File() noexcept { return FFile; }
  // 12036 naming the backup.
  [[noreturn]] void Corrupt() const;

private:
  void ReadBytes(void* dest, int32_t count);

  TEngineFile& FFile;
  AnsiString FBackupName;
  int64_t FSize;
};

// Reads the header; a signature other than `signature` and the default
// engine signature's is 12036.
TBackupHeader ReadBackupHeader(TBackupReader& reader, const TMD5Digest& signature);

// The table a stored data file name stands for: the name without its data
// extension, when it is a plain table name (no folder, drive or separator,
// not "." or "..", no control bytes, whole CP932 characters, at most
// TABLE_NAME_WIDTH bytes) and none of the table's file names is the lock
// file's. False otherwise: the backup is corrupt.
struct TTableFileExtensions {
  AnsiString Data;
  AnsiString Index;
  AnsiString Blob;
};
bool PlainTableName(std::string_view dataFileName, const TTableFileExtensions& extensions,
                    std::string_view lockFileName, AnsiString& tableName);

// A requested name without folder and data extension.
AnsiString RequestedTableName(std::string_view name, std::string_view dataExtension);

}  // namespace korval
