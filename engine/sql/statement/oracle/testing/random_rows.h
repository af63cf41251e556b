#pragma once
// The random rows of the differential tests, given alike to an in-memory
// table of the engine and to SQLite.

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/sql/statement/oracle/sqlite_oracle.h"

namespace korval::testing {

// Fills `fake` (id INTEGER, a INTEGER, s STRING, f FLOAT) and the oracle's
// table t with `rows` random rows: ids 1, 2, ..., about a fifth of a, s and
// f NULL, a in -5 .. 5, s a short lower-case word, f a multiple of 1/4.
inline void AddRandomRows(std::mt19937& random, int rows, TFakeTable& fake, TOracle& oracle) {
  oracle.Exec("CREATE TABLE t (id INTEGER, a INTEGER, s TEXT, f REAL)");
  for (int id = 1; id <= rows; ++id) {
    static const char* const WORDS[] = {"a", "ab", "abc", "b", "ba", "c", "ca", "cab"};
    const bool aNull = random() % 5 == 0, sNull = random() % 5 == 0, fNull = random() % 5 == 0;
    const auto a = static_cast<int32_t>(random() % 11) - 5;
    const std::string s = WORDS[random() % 8];
    const double f = (static_cast<int>(random() % 41) - 10) / 4.0;
    std::vector<uint8_t> fBytes(8);
    std::memcpy(fBytes.data(), &f, 8);
    fake.AddRecord({Int32Bytes(id), aNull ? std::vector<uint8_t>{} : Int32Bytes(a),
                    sNull ? std::vector<uint8_t>{} : TextBytes(s),
                    fNull ? std::vector<uint8_t>{} : fBytes});
    oracle.Exec("INSERT INTO t VALUES (" + std::to_string(id) + ", " +
                (aNull ? "NULL" : std::to_string(a)) + ", " + (sNull ? "NULL" : "'" + s + "'") +
                ", " + (fNull ? "NULL" : NumberText(f)) + ")");
  }
}

}  // namespace korval::testing
