/*
 * Reads the header of a table's data file and finds the password that goes with it. An open cursor
 * gives the header of its shared table; for a closed one the file is opened, read under a lock and
 * closed again, also when an error is raised. Headers of an older version are converted to the
 * current form. In the closed case an encrypted header is returned only once the session holds a
 * password that matches its digest.
 */
#include "engine/cursor/maintenance/table_information.h"
#include "engine/cursor/core/data_cursor.h"

#include <array>

#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

constexpr size_t OLD_HEADER_SIZE = 127;
constexpr double DATE_OFFSET = 693594.0;
constexpr int32_t OLD_INDEX_PAGE_SIZE = 4096;

// An empty result means either no encryption or no matching password in the session;
// header.Encrypted tells the two apart.
AnsiString PasswordFor(TDataSession& session, const TDataHeader& header) {
  if (!header.Encrypted) return {};
  const TDataPassword* found = session.FindPasswordByDigest(header.Digest);
  return found == nullptr ? AnsiString() : found->Password();
}

}  // namespace

// Reads up to byte 115 without a check, so the caller must have made sure of the length. The
// signature comes from the caller, not from the bytes.
TDataHeader ConvertOldDataHeader(std::span<const uint8_t> bytes, const TMD5Digest& signature) {
  const uint8_t* p = bytes.data();
  TDataHeader h;
  h.UpdateStamp = static_cast<int32_t>(DecodeFixed32(p));
  h.BlobBlockSize = static_cast<int32_t>(DecodeFixed32(p + 4));
  h.VersionNum = p[8];
  h.FileSignature = signature;
  h.NextFreeRecord = static_cast<int32_t>(DecodeFixed32(p + 9));
  h.NextEndingRecord = static_cast<int32_t>(DecodeFixed32(p + 13));
  h.LastRecordID = static_cast<int32_t>(DecodeFixed32(p + 17));
  h.LastAutoIncID = h.LastRecordID;
  h.RecordLength = DecodeFixed16(p + 21);
  h.FieldCount = DecodeFixed16(p + 23);
  h.BlobFieldCount = DecodeFixed16(p + 25);
  h.LastUpdated = DecodeDouble(p + 27) + DATE_OFFSET;
  // The text has room for 50 bytes, 36 to 85, right before the encryption flag at 86. A length
  // byte of 200 is cut to 50, so the flag is not read as text.
  const size_t length = std::min<size_t>(p[35], 50);
  h.Description.assign(reinterpret_cast<const char*>(p + 36), length);
  h.Encrypted = p[86] != 0;
  h.LocaleID = static_cast<int32_t>(DecodeFixed16(p + 105)) << 16 | DecodeFixed16(p + 103);
  h.UserMajorVersion = DecodeFixed16(p + 107);
  h.UserMinorVersion = DecodeFixed16(p + 109);
  h.LastBlobSignature = static_cast<int32_t>(DecodeFixed32(p + 112));
  h.IndexPageSize = OLD_INDEX_PAGE_SIZE;
  return h;
}

TDataHeader GetDataHeader(TDataCursor& cursor, AnsiString& password) {
  password.clear();
  TDataDirectory& database = StorageDatabaseOf(cursor);
  TDataSession& session = database.DataSession();
  if (cursor.IsOpen()) {
    const TDataHeader header = SharedTableOf(cursor).DataFile().GetHeader();
    password = PasswordFor(session, header);
    return header;
  }
  TDataEngine& engine = database.DataEngine();
  const TErrorNames names = CursorErrorNames(cursor);
  TEngineFile file(&engine.FileRegistry());
  file.SetFileName(database.DirectoryPath() + cursor.TableName() + engine.Settings().DataExtension);
  file.SetInMemory(database.GetInMemory());
  file.OpenFile();
  TDataHeader header;
  try {
    file.LockFile();
    std::array<uint8_t, DATA_HEADER_SIZE> bytes{};
    int32_t read = 0;
    try {
      read = file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), true);
    } catch (...) {
      file.UnlockFile();
      throw;
    }
    file.UnlockFile();
    // Both layouts keep the version in byte 8. A file of 8 bytes or fewer gives version 0 and then
    // fails the length test of the old layout.
    const uint8_t version = read > 8 ? bytes[8] : 0;
    if (version > DATA_VERSION_NUM) RaiseError(KORVAL_BADSIGNATURE, names);
    if (version == DATA_VERSION_NUM) {
      header = DecodeDataHeader(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(read)),
                                cursor.TableName());
      static const TMD5Digest defaultDigest = MD5DigestString(DefaultSignature);
      if (header.FileSignature != engine.SignatureDigest() && header.FileSignature != defaultDigest)
        RaiseError(KORVAL_BADSIGNATURE, names);
    } else {
      if (read < static_cast<int32_t>(OLD_HEADER_SIZE)) RaiseError(KORVAL_HEADERCORRUPT, names);
      header = ConvertOldDataHeader(bytes, engine.SignatureDigest());
      if (header.Encrypted) RaiseError(KORVAL_OLDVERSION, names);
    }
    if (header.Encrypted) {
      // After each successful AskForPassword the digest is looked up again, so a password that
      // does not match leads to another request. The loop ends with a match or with the error.
      while (session.FindPasswordByDigest(header.Digest) == nullptr)
        if (!session.AskForPassword()) RaiseError(KORVAL_NOTSUFFTABLERIGHTS, names);
      password = PasswordFor(session, header);
    }
  } catch (...) {
    file.CloseFile();
    throw;
  }
  file.CloseFile();
  return header;
}

}  // namespace korval
