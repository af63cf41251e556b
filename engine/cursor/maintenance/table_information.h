#pragma once
// The data header of a cursor's table, open or closed. A closed table's data
// file is opened shared for the read and closed again, also after a failure.
// Version 6 ("4.00") headers must carry the engine's signature digest or that
// of the default signature text; headers of older versions (bytes 0 to 126
// in their own layout, below) are converted; a version byte above 6 is not
// this engine's (12036).
//
// Older layout (little-endian):
//   offset  size  field
//        0     4  UpdateStamp
//        4     4  BlobBlockSize
//        8     1  VersionNum (0 to 5)
//        9     4  NextFreeRecord
//       13     4  NextEndingRecord
//       17     4  last RecordID, also the last auto-increment value
//       21     2  RecordLength
//       23     2  FieldCount
//       25     2  BlobFieldCount
//       27     8  LastUpdated (double, minus 693594 days)
//       35    51  Description (length byte and up to 50 bytes)
//       86     1  Encrypted
//       87    16  password, scrambled (length byte and up to 15 bytes)
//      103     2  locale language ID
//      105     2  locale sort ID
//      107     2  UserMajorVersion
//      109     2  UserMinorVersion
//      112     4  LastBlobSignature
// A converted header has no record count, pages of 4096 bytes, the engine's
// signature and a locale ID of sort ID × 65536 + language ID.

#include <string_view>

#include "engine/storage/table/data_header_format.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataCursor;
using rtl::AnsiString;

// The header, and in `password` the session's password that opens an
// encrypted table (empty otherwise). For a closed encrypted table the
// session's password callback is asked while no known password fits; when
// it declines, 10498. Encrypted headers of the older versions are refused
// as of the wrong version (12035): their scrambling is not known here.
TDataHeader GetDataHeader(TDataCursor& cursor, AnsiString& password);

// The older layout as a header of this version.
TDataHeader ConvertOldDataHeader(std::span<const uint8_t> bytes, const TMD5Digest& signature);

}  // namespace korval
