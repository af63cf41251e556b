/*
 * Turns numeric codes for plans and field types into fixed texts through switches that share no
 * state. The three plan functions map one code each, while SQLTypeName also looks at the subtype
 * and writes the size or scale into some names. A code without a case gives the empty string, so a
 * caller that needs to notice it must test for that.
 */
#include "engine/storage/values/type_names.h"

#include "engine/storage/values/field_types.h"

namespace korval {

std::string OptimizeLevelText(int32_t level) {
  switch (level) {
    case 0:
      return "UN-OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    case 2:
      return "OPTIMIZED";
    default:
      return {};
  }
}

std::string JoinTypeText(int32_t joinType) {
  switch (joinType) {
    case 0:
      return "CARTESIAN JOIN";
    case 1:
      return "INNER JOIN";
    case 2:
      return "LEFT OUTER JOIN";
    default:
      return {};
  }
}

std::string MergeTypeText(int32_t mergeType) {
  // Codes start at 1 here, unlike the two functions above, so 0 falls to the empty default.
  switch (mergeType) {
    case 1:
      return "UNION";
    case 2:
      return "UNION ALL";
    case 3:
      return "INTERSECT";
    case 4:
      return "INTERSECT ALL";
    case 5:
      return "EXCEPT";
    case 6:
      return "EXCEPT ALL";
    default:
      return {};
  }
}

std::string SQLTypeName(uint8_t dataType, uint8_t subType, int32_t size, int32_t scale) {
  switch (dataType) {
    case DATATYPE_STRING: {
      if (subType == SUBTYPE_GUID) return "GUID";
      // Any other string subtype falls to VARCHAR. The size is widened to 64 bits below, so
      // subtracting 1 cannot overflow even for the smallest int32.
      const char* name = subType == SUBTYPE_FIXEDCHAR  ? "CHAR("
                         : subType == SUBTYPE_WIDECHAR ? "WIDECHAR("
                                                       : "VARCHAR(";
      // The size counts the terminating zero.
      return name + std::to_string(static_cast<int64_t>(size) - 1) + ")";
    }
    case DATATYPE_DATE:
      return "DATE";
    case DATATYPE_BLOB:
      if (subType == SUBTYPE_MEMO) return "MEMO";
      if (subType == SUBTYPE_GRAPHIC) return "GRAPHIC";
      return "BLOB";
    case DATATYPE_BOOLEAN:
      return "BOOLEAN";
    case DATATYPE_SMALLINT:
      return "SMALLINT";
    case DATATYPE_INTEGER:
      return subType == SUBTYPE_AUTOINC ? "AUTOINC" : "INTEGER";
    case DATATYPE_FLOAT:
      return subType == SUBTYPE_MONEY ? "MONEY" : "FLOAT";
    case DATATYPE_BCD:
      // The precision is written as a fixed 0 and only the scale comes from the caller.
      return "DECIMAL(0," + std::to_string(scale) + ")";
    case DATATYPE_BYTES:
      return "BYTES(" + std::to_string(size) + ")";
    case DATATYPE_TIME:
      return "TIME";
    case DATATYPE_TIMESTAMP:
      return "TIMESTAMP";
    case DATATYPE_WORD:
      return "WORD";
    case DATATYPE_VARBYTES:
      return "VARBYTES(" + std::to_string(size) + ")";
    case DATATYPE_LARGEINT:
      return "LARGEINT";
    default:
      return {};
  }
}

}  // namespace korval
