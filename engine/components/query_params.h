#pragma once
// Query parameters: SQL scripts cut into statements with their ":name"
// parameters replaced by the engine's "?", and parameter values packed into
// the engine's form and back.
//
// Engine form: one field definition per parameter and one value buffer with
// a slot per parameter, in order: a null-flag byte (1 = has a value) and
// then the value's engine bytes, little-endian:
//
//   type                      engine type/sub  size   value
//   string (<= 512 bytes)     1 / 0, 31, 50    n + 1  CP932 text, zero byte
//   longer string, BLOBs      3 / 22 (0, 26)   8      u32 length, u32 index
//                                                     into the BLOB list
//   smallint, word            5, 12            2      16-bit integer
//   integer, autoinc          6 / 0, 29        4      32-bit integer
//   boolean                   4                2      0 or 1
//   float, currency           7 / 0, 21        8      IEEE double
//   BCD                       8                34     BCD, precision 32, 4 places
//   date                      2                4      day number (0001-01-01 = 1)
//   time                      10               4      ms since midnight
//   date-time                 11               8      double: day * 86400000 + ms
//   largeint                  18               8      64-bit integer
//   bytes, varbytes           9, 15            n      the bytes
//
// A BLOB slot holds a count and an index into the BLOB list that travels
// with the buffer, never an address. A string that is not fixed-char loses
// its trailing blanks; an empty one is sent as NULL. The buffer holds at
// most 65535 bytes and 1024 parameters; more is refused.
//
// Example: ":A" = "001" (string), ":B" = 56.75 (currency) pack to
//   01 '0' '0' '1' 00 | 01 00 00 00 00 00 60 4C 40
//   (slot A at offset 0, size 4; slot B at offset 5, size 8)

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/definitions.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/values/field_types.h"
#include "platform/dataset/params.h"
#include "platform/dataset/strings.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TKORVALDBDataSet;

class TKORVALParam : public fw::TParam {
public:
  using fw::TParam::Assign;
  using fw::TParam::TParam;

  // A table's or query's rows in the dataset stream form, as a BLOB (an
  // open query is needed).
  void Assign(TKORVALDBDataSet& source);
  // The lines as one memo text, each followed by CR LF.
  void Assign(const fw::TStringList& lines);
  // The table or query loads the rows of the value's dataset stream form.
  void AssignTo(TKORVALDBDataSet& dest) const;

  // The value as the stored "Data" property holds it: the BLOB family's raw
  // bytes (a memo's CP932 text with a zero byte), texts of any length as
  // CP932 text and a zero byte, every other type in its engine form.
  // A null value gives its type's size of zeros.
  std::vector<uint8_t> GetData() const;
  // Reads that form back for the parameter's data type; a size that does
  // not fit the type is refused with EDatabaseError.
  void SetData(std::span<const uint8_t> data);

  // The raw bytes of a BLOB (ftBlob).
  void SetAsBlob(std::string_view bytes);

  // The whole stream, from position 0, as the CP932 value of type
  // `blobType`.
  void LoadFromStream(fw::TStream& stream, fw::TFieldType blobType);
  // The value's CP932 text (raw bytes for BLOBs) written from position 0,
  // without a terminator.
  void SaveToStream(fw::TStream& stream) const;
  // The same with a file at a native path.
  void LoadFromFile(const std::string& fileName, fw::TFieldType blobType);
  void SaveToFile(const std::string& fileName) const;

  // The packed form of the value: engine type, size and, for texts and
  // BLOBs, the CP932 bytes; worked out once per packing.
  struct TEngineValue {
    TEngineFieldType Type;
    int32_t Size = 0;
    rtl::AnsiString Bytes;
    // The data type Type and Size were worked out for when they depend on
    // the type alone (a fixed-width engine type); NoType otherwise.
    static constexpr fw::TFieldType NoType = static_cast<fw::TFieldType>(0xFF);
    fw::TFieldType FixedFrom = NoType;
    // The engine type of the data type MappedFrom (ftUnknown: none yet).
    TEngineFieldType Mapped;
    fw::TFieldType MappedFrom = fw::TFieldType::ftUnknown;
  };
  void GetEngineValue(TEngineValue& value) const;
  // Writes the value's engine bytes (value.Size of them); false when it is
  // NULL. BLOB slots add their bytes to `blobs`.
  bool PackValue(TEngineValue& value, uint8_t* slot, std::vector<std::string>& blobs) const;
  // The name in the engine's form, cut to a field name's width.
  const rtl::AnsiString& EngineName() const {
    return FEngineNameVersion == NameVersion() ? FEngineName : RenewEngineName();
  }
  // Reads a slot of an engine type back, bounded by `slot`.
  void UnpackValue(const TFieldDefinition& definition, std::span<const uint8_t> slot,
                   std::span<const std::string> blobs);

private:
  friend class TKORVALParams;
  const rtl::AnsiString& RenewEngineName() const;
  // Works out the value's form for the data type `type` (kept in `value`
  // when fixed-width) and writes its slot at `at` in `buffer`, which it
  // grows as needed; returns the value's size.
  size_t PackSlot(fw::TFieldType type, TEngineValue& value, std::vector<uint8_t>& buffer, size_t at,
                  std::vector<std::string>& blobs) const;
  [[gnu::noinline]] bool PackOtherValue(TEngineValue& value, uint8_t* slot,
                                        std::vector<std::string>& blobs) const;
  mutable uint64_t FEngineNameVersion = 0;  // the NameVersion FEngineName has; 0: none
  mutable rtl::AnsiString FEngineName;
  // The parameter holding this one's value, as of the collection's
  // generation FHolderGeneration (0: not looked up yet).
  mutable TKORVALParam* FHolder = nullptr;
  mutable uint64_t FHolderGeneration = 0;
};

// Where ParseStatement stands in a script: Position is the byte offset
// (1-based) of the next statement; Line and Column (1-based, counted in
// characters) follow it. LastLine and LastColumn give where the statement
// just cut began.
struct TScriptPosition {
  size_t Position = 1;
  int32_t Line = 1;
  int32_t Column = 1;
  int32_t LastLine = 1;
  int32_t LastColumn = 1;
};

// The packed parameters of one statement.
struct TEngineParams {
  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> Values;
  std::vector<std::string> Blobs;
  // The packing the definitions hold (0: none known). Packing into the same
  // TEngineParams again rewrites only the offsets, the sizes and what else
  // changed since; a caller that edits the definitions sets Layout.Value to
  // 0. A copy starts at 0: its definitions are written whole.
  struct TLayout {
    uint64_t Value = 0;
    TLayout() = default;
    TLayout(const TLayout&) noexcept {}
    TLayout& operator=(const TLayout&) noexcept {
      Value = 0;
      return *this;
    }
  } Layout;
};

inline constexpr size_t MaxStatementParams = 1024;
inline constexpr size_t MaxParamValueBytes = 65535;

class TKORVALParams : public fw::TParams {
public:
  using fw::TParams::TParams;

  // The parameter at `index`; for a repeated name the first of that name,
  // which holds the value used at every place.
  TKORVALParam* Items(int index) const {
    return HolderOf(index, static_cast<TKORVALParam*>(Item(index)));
  }
  TKORVALParam* ParamByName(std::string_view name) const {
    return static_cast<TKORVALParam*>(fw::TParams::ParamByName(name));
  }
  TKORVALParam* FindParam(std::string_view name) const {
    return static_cast<TKORVALParam*>(fw::TParams::FindParam(name));
  }
  TKORVALParam* CreateParam(fw::TFieldType type, std::string name) {
    return static_cast<TKORVALParam*>(fw::TParams::CreateParam(type, std::move(name)));
  }

  // Same count and, pairwise, the same variant type, equal values (unless
  // unassigned), the same name (case counts), data type, null state and
  // Bound.
  bool IsEqual(const TKORVALParams& value) const;

  // Cuts the next statement of `script` (UTF-8) at `position` and returns
  // it with every ":name" replaced by "?". With `doCreate` the collection is
  // emptied first and a parameter added for every name found.
  std::string ParseStatement(std::string_view script, TScriptPosition& position, bool doCreate);

  // The engine form of the parameters; the second form reuses the buffers
  // of `packed`.
  TEngineParams BuildEngineParams() const;
  void BuildEngineParams(TEngineParams& packed) const;
  // The collection rebuilt from an engine form; every offset, size and
  // BLOB reference is checked against the buffers first, and a damaged one
  // is refused with EDatabaseError.
  void LoadEngineParams(std::span<const TFieldDefinition> definitions,
                        std::span<const uint8_t> values, std::span<const std::string> blobs);

  // The "Data" property of stored forms: a u32 count, then per parameter
  // a u32 name length and the CP932 name, the data type's ordinal byte
  // and, unless that is ftUnknown, a u32 size and the value (GetData's
  // form), then a null byte (non-zero: the value is Null) and a Bound
  // byte. All numbers little-endian. Reading replaces the collection and
  // refuses a damaged form with EDatabaseError, leaving it as it was.
  void ReadData(fw::TStream& stream);
  void WriteData(fw::TStream& stream) const;

  std::string ClassName() const override { return "TKORVALParams"; }
  // Every change makes every parameter look its holder up again.
  void Update(fw::TCollectionItem* item) override;

protected:
  std::unique_ptr<fw::TCollectionItem> CreateItem() override {
    return std::make_unique<TKORVALParam>(this);
  }

private:
  // The collection becomes a copy of `loaded`, in one update.
  void TakeItems(const TKORVALParams& loaded);
  // Scratch of BuildEngineParams: each place's value form, and each place's
  // parameter and the one holding its value as of generation
  // FPlacesGeneration (0: to be looked up).
  // With each place, the name version and the engine type its definition
  // was last written with, in the packing FLayout (0: none).
  struct TPlace {
    TKORVALParam* Item;
    TKORVALParam* Holder;
    uint64_t DefinedName = 0;
    uint16_t Defined = 0;  // engine type | subtype << 8
    TKORVALParam::TEngineValue Value;
  };
  mutable std::vector<TPlace> FPlaces;
  mutable uint64_t FPlacesGeneration = 0;
  mutable uint64_t FLayout = 0;
  // The holder of `item`, the parameter at `index`.
  TKORVALParam* HolderOf(int index, TKORVALParam* item) const {
    if (UpdateCount() == 0 && item->FHolderGeneration == FGeneration) return item->FHolder;
    return FindHolder(index, item);
  }
  // Items past its cache: the first item of `item`'s name, cached for the
  // generation unless within BeginUpdate.
  TKORVALParam* FindHolder(int index, TKORVALParam* item) const;
  uint64_t FGeneration = 1;
};

// The parameters as a server procedure's list carries them, and back (the
// same slots: a BLOB's holds its count and its index in the list's BLOBs).
// Reading checks the list as LoadEngineParams does.
TParameterList ToParameterList(const TKORVALParams& params);
void LoadParameterList(TKORVALParams& params, const TParameterList& list);

}  // namespace korval
