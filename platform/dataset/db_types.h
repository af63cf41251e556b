#pragma once
// The framework's enumerations and small types.

#include <cstdint>
#include <vector>

namespace fw {

enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd
};

// The text types: string, fixed-char, wide string, GUID.
constexpr bool IsStringFieldType(TFieldType type) noexcept {
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
         type == TFieldType::ftWideString || type == TFieldType::ftGuid;
}

// The BLOB family: blob, memo, graphic, formatted memo and the three binary
// kinds.
constexpr bool IsBlobFieldType(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// The thirteen states. Browse-like states show the active buffer; the
// temporary ones (calc, filter, old/cur/new value, internal calc) are set
// around one step and restored on every exit.
enum class TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

constexpr bool IsEditMode(TDataSetState s) noexcept {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey;
}

enum class TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange
};

enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// Stored in a record buffer's info byte.
enum class TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

struct TResyncMode {
  bool rmExact = false;
  bool rmCenter = false;
};

struct TLocateOptions {
  bool loCaseInsensitive = false;
  bool loPartialKey = false;
};

struct TFilterOptions {
  bool foCaseInsensitive = false;
  bool foNoPartialCompare = false;
  bool operator==(const TFilterOptions&) const = default;
};

enum class TDataAction : uint8_t { daFail, daAbort, daRetry };

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// A bookmark: the bytes a dataset stores to find a record again; empty is
// the null bookmark.
using TBookmark = std::vector<uint8_t>;

// A record buffer of the dataset's layout; owned by the dataset.
using TRecordBuffer = uint8_t*;

}  // namespace fw
