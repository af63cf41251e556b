#pragma once
// Typed parameter lists on the wire: the arguments and results of server
// procedures and the parameters of remote statements.
//
// Items: the count N (2 bytes); N field definitions of 768 bytes (only
// DataType, DataSize and Offset matter to the peer); then per parameter one
// item of DataSize + 1 bytes: its null flag and value. A BLOB parameter's
// value slot is 9 bytes on the wire (flag, 4-byte byte count, a 4-byte
// reference the peer ignores) and is followed by an item of exactly the
// count's bytes of BLOB data.
//
// In memory (TParameterList, remote_channel.h) a BLOB slot holds its flag,
// the byte count and the index of its data in Blobs, never an address, so no
// pointer is cut to 32 bits.

#include <cstdint>
#include <vector>

#include "engine/remote/message_framing.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The most parameters a list may carry.
constexpr uint16_t MAX_PARAMETERS = 1023;
// DataSize of a BLOB parameter's slot (count and reference).
constexpr uint16_t BLOB_PARAMETER_SIZE = 8;

// Lays the values out: each definition's Offset follows the one before,
// BLOB parameters get slots of BLOB_PARAMETER_SIZE; Values is sized and zeroed.
void LayoutParameters(TParameterList& list);

void PackParameters(TMessageFraming& framing, const TParameterList& list);
// Refuses, with the reply error, more than MAX_PARAMETERS parameters, value
// items that are not exactly DataSize + 1 bytes and BLOB data that is not
// exactly its count; nothing is allocated beyond what the reply carries.
TParameterList UnpackParameters(TMessageFraming& framing);

class TRemoteClientSession;
// Runs a server procedure: the name and the list go, the returned list comes
// back. A local session (null) returns an empty list.
TParameterList CallRemoteProcedure(TRemoteClientSession* session, std::string_view procedureName,
                                   const TParameterList& parameters);

}  // namespace korval
