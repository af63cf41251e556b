#pragma once
// TKORVALEngineSettings: the engine component's settings, each a property
// with its getter and setter, reading and writing the one registry
// (engine_component.h) and the engine instance's settings record. The
// component hands it out (TKORVALEngine::Settings()); it holds nothing, so
// any number of them show the same settings.
//
// Setting a value it already has does nothing, even while the engine is
// active; changing one while the engine is active raises "Cannot perform
// this operation when the engine is active" and changes nothing (only
// FilterRecordCounts may change at any time). Text settings are UTF-8 here
// and CP932 in the engine's record.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/components/component_types.h"

namespace korval {

struct TEngineSettings;

class TKORVALEngineSettings {
public:
  TEngineType EngineType() const noexcept;
  void SetEngineType(TEngineType value);
  std::string EngineSignature() const;
  void SetEngineSignature(std::string_view value);
  bool LargeFileSupport() const noexcept;
  void SetLargeFileSupport(bool value);
  // Read by the datasets' record counts.
  bool FilterRecordCounts() const noexcept;
  void SetFilterRecordCounts(bool value) noexcept;
  std::string LockFileName() const;
  void SetLockFileName(std::string_view value);

  // Buffer limits: raised to their minimum (8192, 16, 32768, 8, 8192, 32).
  int32_t MaxTableDataBufferSize() const noexcept;
  void SetMaxTableDataBufferSize(int32_t value);
  int32_t MaxTableDataBufferCount() const noexcept;
  void SetMaxTableDataBufferCount(int32_t value);
  int32_t MaxTableIndexBufferSize() const noexcept;
  void SetMaxTableIndexBufferSize(int32_t value);
  int32_t MaxTableIndexBufferCount() const noexcept;
  void SetMaxTableIndexBufferCount(int32_t value);
  int32_t MaxTableBlobBufferSize() const noexcept;
  void SetMaxTableBlobBufferSize(int32_t value);
  int32_t MaxTableBlobBufferCount() const noexcept;
  void SetMaxTableBlobBufferCount(int32_t value);

  // The twelve file extensions. A value without a leading "." gets one; an
  // empty value is refused.
  enum class TExtension : uint8_t {
    TableData,
    TableIndex,
    TableBlob,
    TableDataBackup,
    TableIndexBackup,
    TableBlobBackup,
    TableDataUpgrade,
    TableIndexUpgrade,
    TableBlobUpgrade,
    TableDataTemp,
    TableIndexTemp,
    TableBlobTemp
  };
  std::string Extension(TExtension which) const;
  void SetExtension(TExtension which, std::string_view value);

  bool CreateTempTablesInDatabase() const noexcept;
  void SetCreateTempTablesInDatabase(bool value);
  // A value above 100 is ignored.
  uint8_t TableFilterIndexThreshhold() const noexcept;
  void SetTableFilterIndexThreshhold(uint8_t value);

  // Lock waits (milliseconds) and retries of the lock-file and table locks.
  enum class TLockSetting : uint8_t {
    ReadWaitTime,
    ReadRetryCount,
    WriteWaitTime,
    WriteRetryCount,
    TransWaitTime,
    TransRetryCount
  };
  uint16_t LockSetting(TLockSetting which) const noexcept;
  void SetLockSetting(TLockSetting which, uint16_t value);
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const noexcept;
  void SetTableMaxReadLockCount(uint16_t value);

  // The server settings, kept and handed over; this engine never serves.
  std::string ServerName() const;
  void SetServerName(std::string_view value);
  int32_t ServerMainPort() const noexcept;
  void SetServerMainPort(int32_t value);
  int32_t ServerAdminPort() const noexcept;
  void SetServerAdminPort(int32_t value);
  std::string ServerDescription() const;
  void SetServerDescription(std::string_view value);
  std::string ServerMainAddress() const;
  void SetServerMainAddress(std::string_view value);
  int32_t ServerMainThreadCacheSize() const noexcept;
  void SetServerMainThreadCacheSize(int32_t value);
  std::string ServerAdminAddress() const;
  void SetServerAdminAddress(std::string_view value);
  int32_t ServerAdminThreadCacheSize() const noexcept;
  void SetServerAdminThreadCacheSize(int32_t value);
  bool ServerEncryptedOnly() const noexcept;
  void SetServerEncryptedOnly(bool value);
  std::string ServerEncryptionPassword() const;
  void SetServerEncryptionPassword(std::string_view value);
  std::string ServerConfigFileName() const;
  void SetServerConfigFileName(std::string_view value);
  std::string ServerConfigPassword() const;
  void SetServerConfigPassword(std::string_view value);

private:
  static const TEngineSettings& Record() noexcept;
  // Applies `edit` to a copy of the record and stores it when it changed
  // (refused while the engine is active).
  template <typename TEdit>
  static void Change(TEdit&& edit);
};

}  // namespace korval
