#pragma once
// TIndexDefinitionSet (TIndexFile::Definitions()): the index file's 32
// definitions, read and written with the file's definition block, and their
// maintenance. Positions 0 … IndexCount and 31 hold definitions; position 0
// is the primary index.

#include "engine/storage/btree/index_file.h"

namespace korval {

class TIndexDefinitionSet {
public:
  explicit TIndexDefinitionSet(TIndexFile& file) noexcept : FFile(file) {}

  // The definition block, each as one transfer (enciphered as one unit for
  // an encrypted table). WriteIndexDefinitions writes when forced or changed;
  // true when written.
  void ReadIndexDefinitions() { FFile.ReadIndexDefinitions(); }
  bool WriteIndexDefinitions(bool force) { return FFile.WriteIndexDefinitions(force); }
  void ClearIndexDefinitions() { FFile.ClearIndexDefinitions(); }
  bool IndexesAreDirty() const noexcept { return FFile.IndexesAreDirty(); }

  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const {
    return FFile.GetIndexDefinition(indexPos);
  }
  // Changes whenever the definitions may have changed; never the same for
  // two definition sets (versioned_definitions.h).
  uint64_t Version() const noexcept { return FFile.DefinitionsVersion(); }
  void SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
    FFile.SetIndexDefinition(indexPos, definition);
  }
  void UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
    FFile.UpdateIndexDefinition(indexPos, definition);
  }
  void AddPrimaryIndex(const TIndexDefinition& definition, TTableFields fields) {
    FFile.AddPrimaryIndex(definition, fields);
  }
  void AddSecondaryIndex(const TIndexDefinition& definition, TTableFields fields) {
    FFile.AddSecondaryIndex(definition, fields);
  }
  void DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions) {
    FFile.DeleteIndex(indexPos, adjustIndexDefinitions);
  }
  bool IndexExists(std::string_view newName) const { return FFile.IndexExists(newName); }
  uint8_t IndexCount() const noexcept { return FFile.IndexCount(); }
  void SetIndexCount(uint8_t value) { FFile.SetIndexCount(value); }
  bool AutoPrimaryIndex() const noexcept { return FFile.AutoPrimaryIndex(); }
  // The key layout pages of an index position decode with (128 and 255:
  // none).
  TPageKeyLayout PageKeyLayout(uint8_t definitionPos) const {
    return FFile.PageKeyLayout(definitionPos);
  }

private:
  TIndexFile& FFile;
};

inline TIndexDefinitionSet TIndexFile::Definitions() noexcept { return TIndexDefinitionSet(*this); }
inline const TIndexDefinitionSet TIndexFile::Definitions() const noexcept {
  return TIndexDefinitionSet(const_cast<TIndexFile&>(*this));
}

}  // namespace korval
