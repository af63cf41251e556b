/*
 * Moves procedure parameters between a list and a message, in the order count, definitions,
 * values. The values share one flat buffer, each slot a flag byte followed by its data; BLOB data
 * sits in Blobs, and its slot keeps the length and index. CallRemoteProcedure packs the arguments,
 * sends them and rebuilds a list from the reply, which LayoutParameters lays out before the values
 * are read.
 */
#include "engine/remote/parameter_list.h"

#include <stdexcept>

#include "engine/remote/remote_session.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {
namespace {

// Bytes of a BLOB slot on the wire: flag, count, reference.
constexpr size_t BLOB_SLOT_WIRE_SIZE = 1 + 4 + 4;

}  // namespace

void LayoutParameters(TParameterList& list) {
  size_t offset = 0;
  for (TFieldDefinition& d : list.Definitions) {
    if (d.DataType == DATATYPE_BLOB) d.DataSize = BLOB_PARAMETER_SIZE;
    // Checked before the cast, which would wrap the offset. Sizes 4 and 8 give offsets 0 and 5 and
    // 14 bytes of values. The last slot may end past 65535, since just its start has to fit.
    if (offset > UINT16_MAX) throw std::length_error("parameter values exceed 65535 bytes");
    d.Offset = static_cast<uint16_t>(offset);
    offset += size_t{d.DataSize} + 1;
  }
  list.Values.assign(offset, 0);
}

void PackParameters(TMessageFraming& f, const TParameterList& list) {
  if (list.Definitions.size() > MAX_PARAMETERS) throw std::length_error("too many parameters");
  f.PackValue<uint16_t>(static_cast<uint16_t>(list.Definitions.size()));
  std::array<uint8_t, FIELD_DEFINITION_SIZE> image;
  for (const TFieldDefinition& d : list.Definitions) {
    EncodeFieldDefinition(d, image);
    f.Pack(image);
  }
  for (const TFieldDefinition& d : list.Definitions) {
    const size_t at = d.Offset;
    // A BLOB slot holds count and index whatever DataSize says.
    const size_t width = d.DataType == DATATYPE_BLOB ? BLOB_PARAMETER_SIZE : d.DataSize;
    // Offsets come from the caller's list, so each slot is checked, flag byte included, before it
    // is read.
    if (at + width + 1 > list.Values.size())
      throw std::out_of_range("parameter value outside the value buffer");
    if (d.DataType != DATATYPE_BLOB) {
      f.Pack(std::span<const uint8_t>(list.Values.data() + at, size_t{d.DataSize} + 1));
      continue;
    }
    const uint32_t index = DecodeFixed32(list.Values.data() + at + 5);
    const uint32_t count = DecodeFixed32(list.Values.data() + at + 1);
    if (index >= list.Blobs.size() || list.Blobs[index].size() != count)
      throw std::out_of_range("BLOB parameter without its data");
    uint8_t slot[BLOB_SLOT_WIRE_SIZE] = {};
    slot[0] = list.Values[at];
    // The reference goes out as zero, because the index has meaning only within this list's Blobs.
    EncodeFixed32(slot + 1, count);
    f.Pack(slot);
    f.Pack(list.Blobs[index]);
  }
}

TParameterList UnpackParameters(TMessageFraming& f) {
  TParameterList list;
  const uint16_t count = f.UnpackValue<uint16_t>();
  if (count > MAX_PARAMETERS) f.RaiseCorruptReply();
  list.Definitions.reserve(count);
  std::array<uint8_t, FIELD_DEFINITION_SIZE> image;
  for (uint16_t i = 0; i < count; ++i) {
    f.UnpackExact(image);
    list.Definitions.push_back(DecodeFieldDefinition(image, AnsiString()));
  }
  // Every value is an item of the reply, so the values cannot need more
  // bytes than the reply has left; and each one must start at an offset a
  // definition can hold (16 bits).
  size_t needed = 0;
  for (const TFieldDefinition& d : list.Definitions) {
    if (needed > UINT16_MAX) f.RaiseCorruptReply();
    needed += (d.DataType == DATATYPE_BLOB ? BLOB_PARAMETER_SIZE : d.DataSize) + size_t{1};
  }
  // Refused before LayoutParameters allocates. The sum leaves out the length prefixes, so it is a
  // lower bound and UnpackExact still checks each value.
  if (needed > static_cast<size_t>(f.RemainingReplySize())) f.RaiseCorruptReply();
  LayoutParameters(list);
  for (const TFieldDefinition& d : list.Definitions) {
    uint8_t* slot = list.Values.data() + d.Offset;
    if (d.DataType != DATATYPE_BLOB) {
      f.UnpackExact(std::span<uint8_t>(slot, size_t{d.DataSize} + 1));
      continue;
    }
    uint8_t wire[BLOB_SLOT_WIRE_SIZE];
    f.UnpackExact(wire);
    const uint32_t bytes = DecodeFixed32(wire + 1);
    // Keeps a false count from causing a huge allocation; UnpackExact then requires the data item
    // to have exactly this length.
    if (bytes > static_cast<uint32_t>(f.RemainingReplySize())) f.RaiseCorruptReply();
    std::vector<uint8_t> data(bytes);
    f.UnpackExact(data);
    slot[0] = wire[0];
    EncodeFixed32(slot + 1, bytes);
    // The index is the place the data is about to take, 0 for the first BLOB; the received
    // reference is ignored.
    EncodeFixed32(slot + 5, static_cast<uint32_t>(list.Blobs.size()));
    list.Blobs.push_back(std::move(data));
  }
  return list;
}

TParameterList CallRemoteProcedure(TRemoteClientSession* session, std::string_view procedureName,
                                   const TParameterList& parameters) {
  if (session == nullptr) return {};
  // The reply is read from the session's own framing, so the scope lasts until the results are
  // unpacked.
  TRemoteRequestScope scope(*session);
  session->CheckForConnection(true);
  TMessageFraming& f = session->Framing();
  f.SetRequestCode(REQUEST_PROCEDURE);
  f.BeginPack();
  f.PackString(procedureName);
  PackParameters(f, parameters);
  f.EndPack();
  session->SendReceive();
  // An error reply carries names and a message where a result carries parameters, so this must
  // come before UnpackParameters.
  f.CheckForException();
  return UnpackParameters(f);
}

}  // namespace korval
