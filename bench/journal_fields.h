/*
 * Copies a constant table of names, types, lengths and subtypes into field definitions and lays
 * out the finished list, so each call returns a separate vector.
 */
#pragma once
// The 17 columns of the journal-line table "denpyou1", laid out as a new
// table, shared by the benchmarks that build it.

#include <vector>

#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/field_types.h"

namespace korval {

inline std::vector<TFieldDefinition> JournalFields() {
  struct TColumn {
    const char* Name;
    uint8_t Type;
    uint16_t Length;
    uint8_t SubType;
  };
  // The order matters, because the race addresses columns by position: Lkingaku is 7 counted from
  // 0 and 8 counted from 1, and the flags are written in a run from index 11. A row inserted
  // earlier would shift them all.
  static const TColumn columns[] = {
      {"SNo", DATATYPE_INTEGER, 0, SUBTYPE_NONE},
      {"Sub_No", DATATYPE_INTEGER, 0, SUBTYPE_NONE},
      {"hizuke", DATATYPE_DATE, 0, SUBTYPE_NONE},
      {"Lcode", DATATYPE_STRING, 5, SUBTYPE_NONE},
      {"Rcode", DATATYPE_STRING, 5, SUBTYPE_NONE},
      {"LHcode", DATATYPE_STRING, 3, SUBTYPE_NONE},
      {"RHcode", DATATYPE_STRING, 3, SUBTYPE_NONE},
      {"Lkingaku", DATATYPE_FLOAT, 0, SUBTYPE_MONEY},
      {"Rkingaku", DATATYPE_FLOAT, 0, SUBTYPE_MONEY},
      {"tekiyou1", DATATYPE_STRING, 40, SUBTYPE_NONE},
      {"tekiyou2", DATATYPE_STRING, 40, SUBTYPE_NONE},
      {"LflgS", DATATYPE_SMALLINT, 0, SUBTYPE_NONE},
      {"RflgS", DATATYPE_SMALLINT, 0, SUBTYPE_NONE},
      {"FlgT", DATATYPE_SMALLINT, 0, SUBTYPE_NONE},
      {"FlgU", DATATYPE_SMALLINT, 0, SUBTYPE_NONE},
      {"FlgV", DATATYPE_SMALLINT, 0, SUBTYPE_NONE},
      {"FlgW", DATATYPE_SMALLINT, 0, SUBTYPE_NONE},
  };
  std::vector<TFieldDefinition> fields;
  for (const TColumn& c : columns) {
    TFieldDefinition f;
    f.FieldName = c.Name;
    f.DataType = c.Type;
    f.Length = c.Length;
    f.SubType = c.SubType;
    fields.push_back(f);
  }
  // The loop sets no Offset or DataSize, which the race reads to place values in a record, so the
  // layout needs the complete list.
  LayOutFields(fields);
  return fields;
}

}  // namespace korval
