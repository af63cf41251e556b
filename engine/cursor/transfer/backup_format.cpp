/*
 * Turns a backup header into bytes and back, and vets the names that come with it. The Append
 * functions grow one string that EncodeBackupHeader fills in file order; ReadBackupHeader must
 * make its TBackupReader calls in that same order, since each read moves the shared file position.
 * All reads go through ReadBytes, which raises through Corrupt, so callers get complete values or
 * an exception. The name functions at the end reduce file names to table names.
 */
#include "engine/cursor/transfer/backup_format.h"

#include "engine/cursor/core/cursor_constants.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

void AppendShortString(std::string& out, std::string_view text) {
  // The cut to 255 bytes is what lets the length fit the single byte written next.
  const size_t length = rtl::LeftBytesMbcs(text, SHORT_STRING_WIDTH);
  out += static_cast<char>(length);
  out.append(text.substr(0, length));
}

void AppendFixed32(std::string& out, uint32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

void AppendFixed64(std::string& out, uint64_t value) {
  uint8_t bytes[8];
  EncodeFixed64(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 8);
}

std::string EncodeBackupHeader(const TBackupHeader& header) {
  // Sized to the digest up front because the digest is written in place; everything after it is
  // appended from offset 16.
  std::string out(MD5DigestBytes, '\0');
  EncodeMD5Digest(header.Signature, reinterpret_cast<uint8_t*>(out.data()));
  AppendFixed64(out, static_cast<uint64_t>(header.FormatNumber));
  uint8_t date[8];
  EncodeDouble(date, header.BackupDateTime);
  out.append(reinterpret_cast<const char*>(date), 8);
  AppendShortString(out, header.Description);
  AppendFixed32(out, static_cast<uint32_t>(header.TableNames.size()));
  for (const AnsiString& name : header.TableNames) AppendShortString(out, name);
  return out;
}

// The size is taken once here, so Remaining() does not count bytes added to the file later.
TBackupReader::TBackupReader(TEngineFile& file, AnsiString backupName)
    : FFile(file), FBackupName(std::move(backupName)), FSize(file.GetSize()) {}

void TBackupReader::Corrupt() const {
  RaiseError(KORVAL_BADSIGNATURE, TErrorNames().Table(FBackupName));
}

void TBackupReader::ReadBytes(void* dest, int32_t count) {
  // The length test comes first, so a short file fails before the read; a read that returns fewer
  // bytes fails the same way.
  if (Remaining() < count || FFile.Read(dest, count, true) != count) Corrupt();
}

TMD5Digest TBackupReader::ReadDigest() {
  uint8_t bytes[MD5DigestBytes];
  ReadBytes(bytes, MD5DigestBytes);
  return DecodeMD5Digest(bytes);
}

int32_t TBackupReader::ReadInt32() {
  uint8_t bytes[4];
  ReadBytes(bytes, 4);
  return static_cast<int32_t>(DecodeFixed32(bytes));
}

int64_t TBackupReader::ReadInt64() {
  uint8_t bytes[8];
  ReadBytes(bytes, 8);
  return static_cast<int64_t>(DecodeFixed64(bytes));
}

double TBackupReader::ReadDouble() {
  uint8_t bytes[8];
  ReadBytes(bytes, 8);
  return DecodeDouble(bytes);
}

AnsiString TBackupReader::ReadShortString() {
  uint8_t length = 0;
  ReadBytes(&length, 1);
  AnsiString text(length, '\0');
  // An empty string is just its zero length byte, so there is nothing more to read.
  if (length > 0) ReadBytes(text.data(), length);
  return text;
}

TBackupHeader ReadBackupHeader(TBackupReader& reader, const TMD5Digest& signature) {
  TBackupHeader header;
  header.Signature = reader.ReadDigest();
  if (header.Signature != signature && header.Signature != MD5DigestString("IKSNEV_MOE"))
    reader.Corrupt();
  header.FormatNumber = reader.ReadInt64();
  header.BackupDateTime = reader.ReadDouble();
  header.Description = reader.ReadShortString();
  // Read as signed, so a stored FF FF FF FF becomes -1 and is refused. A count of 8 with 7 bytes
  // left fails before any name is read.
  const int32_t count = reader.ReadInt32();
  // Each name takes at least its length byte.
  if (count < 0 || count > reader.Remaining()) reader.Corrupt();
  for (int32_t i = 0; i < count; ++i) header.TableNames.push_back(reader.ReadShortString());
  return header;
}

namespace {

bool EndsWithText(std::string_view text, std::string_view tail) {
  // The size test must come first: with a shorter text the unsigned subtraction below would wrap.
  return text.size() >= tail.size() &&
         rtl::SameTextMbcs(text.substr(text.size() - tail.size()), tail);
}

// Whole characters, none of them a separator, drive mark or control byte.
bool PlainCharacters(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<uint8_t>(name[i]);
    // A two-byte character is stepped over whole, because its second byte may equal a separator:
    // 83 5C is one character, not a backslash.
    if (rtl::IsLeadByte(c)) {
      if (i + 1 >= name.size()) return false;
      const auto trail = static_cast<uint8_t>(name[i + 1]);
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|')
      return false;
    ++i;
  }
  return true;
}

}  // namespace

bool PlainTableName(std::string_view dataFileName, const TTableFileExtensions& extensions,
                    std::string_view lockFileName, AnsiString& tableName) {
  if (extensions.Data.empty() || !EndsWithText(dataFileName, extensions.Data)) return false;
  const std::string_view name =
      dataFileName.substr(0, dataFileName.size() - extensions.Data.size());
  if (name.empty() || name.size() > TABLE_NAME_WIDTH || name.front() == '.' || name == "." ||
      name.find("..") != std::string_view::npos || !PlainCharacters(name))
    return false;
  // Any of the table's three files could collide with the lock file, so each full name is
  // compared.
  for (const AnsiString* ext : {&extensions.Data, &extensions.Index, &extensions.Blob})
    if (rtl::SameTextMbcs(AnsiString(name) + *ext, lockFileName)) return false;
  // Set only on success; after a false return the caller's string is unchanged.
  tableName.assign(name);
  return true;
}

AnsiString RequestedTableName(std::string_view name, std::string_view dataExtension) {
  // Slashes are unified first so that either kind ends the folder part: "data/kamoku" gives
  // "kamoku".
  return RemoveFileExtension(ExtractFileNameAnsi(SlashesToBackslashes(name)), dataExtension);
}

}  // namespace korval
