// A token's value as a custom function's parameter slot.
#include <cstring>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"

namespace korval {

TExpParamView ExpParamView(const TExpToken& token) noexcept {
  TExpParamView view;
  view.Data = token.Value();
  const uint8_t dataType = token.DataType();
  const uint8_t subType = token.SubType();
  const int32_t dataSize = token.DataSize();
  const bool longString = dataType == DATATYPE_STRING && dataSize > EXP_MAX_STRING_PARAM_SIZE;
  if (longString || dataType == DATATYPE_BLOB) {
    view.DataType = DATATYPE_BLOB;
    view.SubType = longString ? static_cast<uint8_t>(SUBTYPE_MEMO) : subType;
    view.DataSize = EXP_BLOB_PARAM_SIZE;
    view.ByReference = true;
    // A memo's and a string's size count the terminating zero, which is not
    // part of the text.
    const bool terminated = longString || subType == SUBTYPE_MEMO;
    view.Length = static_cast<uint32_t>(terminated && dataSize > 0 ? dataSize - 1 : dataSize);
    return view;
  }
  view.DataType = dataType;
  view.SubType = subType;
  view.DataSize = dataSize;
  return view;
}

void WriteExpParamValue(const TExpParamView& view, uint8_t* dest) noexcept {
  if (!view.ByReference) {
    if (view.DataSize > 0 && view.Data != nullptr)
      std::memcpy(dest, view.Data, static_cast<size_t>(view.DataSize));
    return;
  }
  EncodeFixed32(dest, view.Length);
  const uint8_t* pointer = view.Data;
  std::memcpy(dest + 4, &pointer, sizeof(pointer));
}

}  // namespace korval
