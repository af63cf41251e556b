#pragma once
// Texts of query plans and the SQL names of engine types as they appear in
// plans and messages.

#include <cstdint>
#include <string>

namespace korval {

// "UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED" for 0..2, else empty.
std::string OptimizeLevelText(int32_t level);

// "CARTESIAN JOIN", "INNER JOIN", "LEFT OUTER JOIN" for 0..2, else empty.
std::string JoinTypeText(int32_t joinType);

// "UNION" ... "EXCEPT ALL" for 1..6, else empty.
std::string MergeTypeText(int32_t mergeType);

// SQL name of a type, e.g. "VARCHAR(20)" for a string of size 21, "MONEY"
// for a float of the money subtype, "DECIMAL(0,2)"; empty for unknown types.
std::string SQLTypeName(uint8_t dataType, uint8_t subType, int32_t size, int32_t scale);

}  // namespace korval
