/*
 * Carries engine settings between callers and the engine, holding no state of its own. Getters
 * read the instance's settings record, reached afresh through the registry on each call, while the
 * engine type and the record count filter are kept by the registry itself. Setters that touch the
 * record first bring the value into its final form or drop it, then pass a small edit to the
 * registry's ChangeSettings, which decides whether the change is allowed. Text crosses through
 * ToEngineText on the way in and FromEngineText on the way out.
 */
#include "engine/components/engine_settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/components/component_text.h"
#include "engine/components/engine_component.h"
#include "engine/storage/session/engine_instance.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

using TExtension = TKORVALEngineSettings::TExtension;
using TLockSetting = TKORVALEngineSettings::TLockSetting;

// The record's field of each extension and each lock setting, in the
// enumerations' order.
constexpr std::array<AnsiString TEngineSettings::*, 12> ExtensionFields = {
    &TEngineSettings::DataExtension,        &TEngineSettings::IndexExtension,
    &TEngineSettings::BlobExtension,        &TEngineSettings::DataBackupExtension,
    &TEngineSettings::IndexBackupExtension, &TEngineSettings::BlobBackupExtension,
    &TEngineSettings::DataUpgradeExtension, &TEngineSettings::IndexUpgradeExtension,
    &TEngineSettings::BlobUpgradeExtension, &TEngineSettings::DataTempExtension,
    &TEngineSettings::IndexTempExtension,   &TEngineSettings::BlobTempExtension};
// The position in the array is the enumerator's value: WriteRetryCount is 3 and picks
// WriteLockRetries. An enumerator added or moved in the header needs the same change here, or it
// reads and writes another setting's field.
constexpr std::array<uint16_t TEngineSettings::*, 6> LockFields = {
    &TEngineSettings::ReadLockWaitTime,  &TEngineSettings::ReadLockRetries,
    &TEngineSettings::WriteLockWaitTime, &TEngineSettings::WriteLockRetries,
    &TEngineSettings::TransLockWaitTime, &TEngineSettings::TransLockRetries};

// The field of `which`; the first one for a value outside the enumeration.
template <typename TField, size_t N, typename TEnum>
TField FieldOf(const std::array<TField, N>& fields, TEnum which) noexcept {
  // With the 12 extensions, TableBlobTemp is 11 and in range, while a cast value of 12 becomes
  // index 0, the data extension. The fallback keeps the lookup inside the array without raising,
  // as the noexcept getters need.
  const auto index = static_cast<size_t>(which);
  return fields[index < N ? index : 0];
}

// Brings an extension into the form the record keeps: "dat" becomes ".dat", and ".dat" stays as it
// is. The empty check has to come before front(), which is undefined on an empty string.
AnsiString ExtensionText(std::string_view value) {
  AnsiString text = ToEngineText(value);
  if (text.empty()) throw rtl::EDatabaseError("A file extension cannot be empty");
  if (text.front() != '.') text.insert(text.begin(), '.');
  return text;
}

// A server setting of the engine's record, read and changed as the others.
template <typename TValue>
const TValue& ServerField(TValue TServerSettings::*field) {
  // The result refers into the settings and is not a copy. The getters below convert or copy it
  // within the same expression, so none of them holds it across a later change.
  return GetEngineRegistry().Instance().Settings().Server.*field;
}
// TValue is deduced from both arguments and must come out the same, so a value has to have exactly
// the field's type; text is therefore passed as the result of ToEngineText.
template <typename TValue>
void SetServerField(TValue TServerSettings::*field, const TValue& value) {
  // The edit captures by reference, and `value` may be a temporary of the caller's expression, so
  // the edit must run before this call returns and must not be kept.
  GetEngineRegistry().Instance().ChangeSettings(
      [&](TEngineSettings& s) { s.Server.*field = value; });
}

}  // namespace

const TEngineSettings& TKORVALEngineSettings::Record() noexcept {
  return GetEngineRegistry().Instance().Settings();
}

// Defined here and not in the header, so it can be instantiated only from this source file. What
// ChangeSettings raises passes through to the setter's caller.
template <typename TEdit>
void TKORVALEngineSettings::Change(TEdit&& edit) {
  GetEngineRegistry().Instance().ChangeSettings(std::forward<TEdit>(edit));
}

// The type belongs to the registry and not to the instance's record, so neither this getter nor
// its setter goes through Record() or Change().
TEngineType TKORVALEngineSettings::EngineType() const noexcept {
  return GetEngineRegistry().EngineType();
}
void TKORVALEngineSettings::SetEngineType(TEngineType value) {
  GetEngineRegistry().SetEngineType(value);
}
std::string TKORVALEngineSettings::EngineSignature() const {
  return FromEngineText(Record().Signature);
}
void TKORVALEngineSettings::SetEngineSignature(std::string_view value) {
  // Converted before the edit is built, so that the edit only assigns finished text.
  const AnsiString text = ToEngineText(value);
  Change([&](TEngineSettings& s) { s.Signature = text; });
}
bool TKORVALEngineSettings::LargeFileSupport() const noexcept { return Record().LargeFileSupport; }
void TKORVALEngineSettings::SetLargeFileSupport(bool value) {
  Change([&](TEngineSettings& s) { s.LargeFileSupport = value; });
}
bool TKORVALEngineSettings::FilterRecordCounts() const noexcept {
  return GetEngineRegistry().FilterRecordCounts();
}
// Bypasses Change(), and with it the refusal while the engine is active, which is why this setter
// can be noexcept.
void TKORVALEngineSettings::SetFilterRecordCounts(bool value) noexcept {
  GetEngineRegistry().SetFilterRecordCounts(value);
}
std::string TKORVALEngineSettings::LockFileName() const {
  return FromEngineText(Record().LockFileName);
}
void TKORVALEngineSettings::SetLockFileName(std::string_view value) {
  const AnsiString text = ToEngineText(value);
  Change([&](TEngineSettings& s) { s.LockFileName = text; });
}

int32_t TKORVALEngineSettings::MaxTableDataBufferSize() const noexcept {
  return Record().MaxDataBufferSize;
}
void TKORVALEngineSettings::SetMaxTableDataBufferSize(int32_t value) {
  // 4096, 0 and negative values all become 8192, while 65536 is kept. The value is raised inside
  // the edit, so asking for 4096 when the record holds 8192 counts as no change.
  Change([&](TEngineSettings& s) { s.MaxDataBufferSize = std::max(value, 8192); });
}
int32_t TKORVALEngineSettings::MaxTableDataBufferCount() const noexcept {
  return Record().MaxDataBufferCount;
}
void TKORVALEngineSettings::SetMaxTableDataBufferCount(int32_t value) {
  // There is no upper limit, and 0 does not mean "none": it gives 16.
  Change([&](TEngineSettings& s) { s.MaxDataBufferCount = std::max(value, 16); });
}
int32_t TKORVALEngineSettings::MaxTableIndexBufferSize() const noexcept {
  return Record().MaxIndexBufferSize;
}
void TKORVALEngineSettings::SetMaxTableIndexBufferSize(int32_t value) {
  // Only the lower bound is enforced. 40000 is stored as it is and not rounded to a multiple of
  // 32768.
  Change([&](TEngineSettings& s) { s.MaxIndexBufferSize = std::max(value, 32768); });
}
int32_t TKORVALEngineSettings::MaxTableIndexBufferCount() const noexcept {
  return Record().MaxIndexBufferCount;
}
void TKORVALEngineSettings::SetMaxTableIndexBufferCount(int32_t value) {
  // Size and count are bounded separately; setting one never adjusts the other.
  Change([&](TEngineSettings& s) { s.MaxIndexBufferCount = std::max(value, 8); });
}
int32_t TKORVALEngineSettings::MaxTableBlobBufferSize() const noexcept {
  return Record().MaxBlobBufferSize;
}
void TKORVALEngineSettings::SetMaxTableBlobBufferSize(int32_t value) {
  Change([&](TEngineSettings& s) { s.MaxBlobBufferSize = std::max(value, 8192); });
}
int32_t TKORVALEngineSettings::MaxTableBlobBufferCount() const noexcept {
  return Record().MaxBlobBufferCount;
}
void TKORVALEngineSettings::SetMaxTableBlobBufferCount(int32_t value) {
  // 31 becomes 32, the highest minimum among the three counts.
  Change([&](TEngineSettings& s) { s.MaxBlobBufferCount = std::max(value, 32); });
}

std::string TKORVALEngineSettings::Extension(TExtension which) const {
  // The call binds tighter than `.*`, so FieldOf first yields the member pointer, which is then
  // applied to the record: TableIndexTemp is 10 and reads IndexTempExtension.
  return FromEngineText(Record().*FieldOf(ExtensionFields, which));
}
void TKORVALEngineSettings::SetExtension(TExtension which, std::string_view value) {
  // Done outside the edit, so an empty value raises its own error before the engine's state
  // matters. The dot is also in place before the comparison: "idx" is no change when the record
  // holds ".idx".
  const AnsiString text = ExtensionText(value);
  Change([&](TEngineSettings& s) { s.*FieldOf(ExtensionFields, which) = text; });
}

bool TKORVALEngineSettings::CreateTempTablesInDatabase() const noexcept {
  return Record().TempTablesInDataDirectory;
}
void TKORVALEngineSettings::SetCreateTempTablesInDatabase(bool value) {
  Change([&](TEngineSettings& s) { s.TempTablesInDataDirectory = value; });
}
uint8_t TKORVALEngineSettings::TableFilterIndexThreshhold() const noexcept {
  return Record().FilterIndexThreshhold;
}
void TKORVALEngineSettings::SetTableFilterIndexThreshhold(uint8_t value) {
  // 100 is still accepted; 101 leaves the old value. The return comes before Change(), so such a
  // value raises nothing even while the engine is active.
  if (value > 100) return;
  Change([&](TEngineSettings& s) { s.FilterIndexThreshhold = value; });
}

uint16_t TKORVALEngineSettings::LockSetting(TLockSetting which) const noexcept {
  // Works as the extensions do, with the lock table: TransWaitTime is 4 and reads
  // TransLockWaitTime.
  return Record().*FieldOf(LockFields, which);
}
void TKORVALEngineSettings::SetLockSetting(TLockSetting which, uint16_t value) {
  // Any 16-bit value is stored, 0 included, unlike the read lock count below.
  Change([&](TEngineSettings& s) { s.*FieldOf(LockFields, which) = value; });
}
uint16_t TKORVALEngineSettings::TableMaxReadLockCount() const noexcept {
  return Record().MaxReadLockCount;
}
void TKORVALEngineSettings::SetTableMaxReadLockCount(uint16_t value) {
  // Leaves before Change(), so 0 keeps the old count and raises no error, whatever the engine's
  // state.
  if (value == 0) return;
  Change([&](TEngineSettings& s) { s.MaxReadLockCount = value; });
}

std::string TKORVALEngineSettings::ServerName() const {
  return FromEngineText(Record().Server.ServerName);
}
void TKORVALEngineSettings::SetServerName(std::string_view value) {
  const AnsiString text = ToEngineText(value);
  // Same path as SetServerField, written out: both end in ChangeSettings and follow the same
  // rules.
  Change([&](TEngineSettings& s) { s.Server.ServerName = text; });
}
int32_t TKORVALEngineSettings::ServerMainPort() const noexcept {
  return Record().Server.ServerMainPort;
}
void TKORVALEngineSettings::SetServerMainPort(int32_t value) {
  Change([&](TEngineSettings& s) { s.Server.ServerMainPort = value; });
}
int32_t TKORVALEngineSettings::ServerAdminPort() const noexcept {
  return Record().Server.ServerAdminPort;
}
void TKORVALEngineSettings::SetServerAdminPort(int32_t value) {
  Change([&](TEngineSettings& s) { s.Server.ServerAdminPort = value; });
}
std::string TKORVALEngineSettings::ServerDescription() const {
  // The conversion builds a new string, so the result stays valid when the setting changes later.
  return FromEngineText(ServerField(&TServerSettings::ServerDescription));
}
void TKORVALEngineSettings::SetServerDescription(std::string_view value) {
  // The converted text is a temporary that lives until this statement ends, long enough for the
  // edit that refers to it.
  SetServerField(&TServerSettings::ServerDescription, ToEngineText(value));
}
std::string TKORVALEngineSettings::ServerMainAddress() const {
  return FromEngineText(ServerField(&TServerSettings::ServerMainAddress));
}
void TKORVALEngineSettings::SetServerMainAddress(std::string_view value) {
  SetServerField(&TServerSettings::ServerMainAddress, ToEngineText(value));
}
int32_t TKORVALEngineSettings::ServerMainThreadCacheSize() const noexcept {
  return ServerField(&TServerSettings::ServerMainThreadCacheSize);
}
void TKORVALEngineSettings::SetServerMainThreadCacheSize(int32_t value) {
  // Changing the field's integer type means changing this parameter too, as the two types must
  // match for the template to be chosen.
  SetServerField(&TServerSettings::ServerMainThreadCacheSize, value);
}
std::string TKORVALEngineSettings::ServerAdminAddress() const {
  return FromEngineText(ServerField(&TServerSettings::ServerAdminAddress));
}
void TKORVALEngineSettings::SetServerAdminAddress(std::string_view value) {
  SetServerField(&TServerSettings::ServerAdminAddress, ToEngineText(value));
}
int32_t TKORVALEngineSettings::ServerAdminThreadCacheSize() const noexcept {
  return ServerField(&TServerSettings::ServerAdminThreadCacheSize);
}
void TKORVALEngineSettings::SetServerAdminThreadCacheSize(int32_t value) {
  SetServerField(&TServerSettings::ServerAdminThreadCacheSize, value);
}
bool TKORVALEngineSettings::ServerEncryptedOnly() const noexcept {
  return ServerField(&TServerSettings::ServerEncryptedOnly);
}
void TKORVALEngineSettings::SetServerEncryptedOnly(bool value) {
  SetServerField(&TServerSettings::ServerEncryptedOnly, value);
}
std::string TKORVALEngineSettings::ServerEncryptionPassword() const {
  return FromEngineText(ServerField(&TServerSettings::ServerEncryptionPassword));
}
void TKORVALEngineSettings::SetServerEncryptionPassword(std::string_view value) {
  SetServerField(&TServerSettings::ServerEncryptionPassword, ToEngineText(value));
}
std::string TKORVALEngineSettings::ServerConfigFileName() const {
  return FromEngineText(ServerField(&TServerSettings::ServerConfigFileName));
}
void TKORVALEngineSettings::SetServerConfigFileName(std::string_view value) {
  SetServerField(&TServerSettings::ServerConfigFileName, ToEngineText(value));
}
std::string TKORVALEngineSettings::ServerConfigPassword() const {
  return FromEngineText(ServerField(&TServerSettings::ServerConfigPassword));
}
void TKORVALEngineSettings::SetServerConfigPassword(std::string_view value) {
  // As for the other text settings, what is compared with the record is the converted text, not
  // the UTF-8 the caller passed.
  SetServerField(&TServerSettings::ServerConfigPassword, ToEngineText(value));
}

}  // namespace korval
