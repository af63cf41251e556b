/*
 * Passes each call straight on to the table's file objects: field calls go to the data file, index
 * calls to the definitions that the index file object holds. The view adds no state of its own to
 * the base's three pointers, so its changing calls can be const: they alter the file objects, not
 * the view. Index calls use the index pointer unchecked, so it must not be null.
 */
#pragma once
// TTableDefinitions (TDataTable::Definitions()): a table's field definitions
// (in the data file) and index definitions (in the index file, there while
// the table is open), read, changed, added and deleted.

#include <string_view>

#include "engine/storage/table/table_file_view.h"

namespace korval {

class TTableDefinitions : public TTableFileView {
public:
  using TTableFileView::TTableFileView;

  // Fields
  TFieldDefinition* GetFieldDefinitionByPos(uint16_t fieldIndex) const noexcept {
    return FData->GetFieldDefinitionByPos(fieldIndex);
  }
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& buffer) const {
    FData->UpdateFieldDefinitionByPos(fieldIndex, buffer);
  }
  // Position and number are separate keys, each with its own lookup: what GetFieldNumber returns
  // goes here, not to GetFieldDefinitionByPos.
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) const noexcept {
    return FData->GetFieldDefinitionByNumber(fieldNum);
  }
  TFieldDefinition* GetFieldDefinitionByName(std::string_view nameOfField) const noexcept {
    return FData->GetFieldDefinitionByName(nameOfField);
  }
  uint16_t GetFieldNumber(std::string_view nameOfField) const noexcept {
    return FData->GetFieldNumber(nameOfField);
  }

  // Indexes
  uint8_t GetIndexCount() const noexcept { return FIndex->Definitions().IndexCount(); }
  void SetIndexCount(uint8_t value) const { FIndex->Definitions().SetIndexCount(value); }
  bool GetAutoPrimaryIndex() const noexcept { return FIndex->Definitions().AutoPrimaryIndex(); }
  // The reference does not point into the view, so it may outlive it, but not the index file
  // object.
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const {
    return FIndex->Definitions().GetIndexDefinition(indexPos);
  }
  void SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) const {
    FIndex->Definitions().SetIndexDefinition(indexPos, definition);
  }
  void UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) const {
    FIndex->Definitions().UpdateIndexDefinition(indexPos, definition);
  }
  bool IndexExists(std::string_view newName) const {
    return FIndex->Definitions().IndexExists(newName);
  }
  // Field definitions live in the data file, so the index file is handed them here: Fields() pairs
  // the definition at position 1 with the field count, read anew at each call.
  void AddPrimaryIndex(const TIndexDefinition& definition) const {
    FIndex->Definitions().AddPrimaryIndex(definition, Fields());
  }
  void AddSecondaryIndex(const TIndexDefinition& definition) const {
    FIndex->Definitions().AddSecondaryIndex(definition, Fields());
  }
  void DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions) const {
    FIndex->Definitions().DeleteIndex(indexPos, adjustIndexDefinitions);
  }
};

}  // namespace korval
