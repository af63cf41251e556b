// Fuzz target of the remote client's reply reader.
//
// Input: one flag byte (bit 0: the connection is enciphered, bit 1: the
// peer is older than 4.09, bit 2: the reply is an error reply, bit 3: the
// items start with a parameter list), then the bytes of a reply as they
// would arrive after its header was accepted. Every input must either read as items or
// fail with the reply error (15002); no read may pass the bytes received.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/remote/message_framing.h"
#include "engine/remote/parameter_list.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korval;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  static TEngineHooks hooks;
  TMessageFraming framing(hooks, "IKSNEV_MOE");
  framing.SetEncryption((flags & 1) != 0, "quorumbakes");
  framing.SetPeerVersion((flags & 2) != 0 ? 40800 : 44200);
  framing.SetMaxMessageSize(1 << 20);
  if (size < MESSAGE_HEADER_SIZE || size > (1u << 20)) return 0;
  const int32_t total = static_cast<int32_t>(size);
  std::memcpy(framing.ReceiveArea(total), data, size);
  try {
    framing.BeginUnpack(total);
    if ((flags & 4) != 0) {
      framing.UnpackException();
    }
    if ((flags & 8) != 0) {
      const TParameterList list = UnpackParameters(framing);
      for (const TFieldDefinition& d : list.Definitions)
        if (size_t{d.Offset} + d.DataSize + 1 > list.Values.size()) std::abort();
    }
    while (framing.RemainingReplySize() > 0) {
      const auto item = framing.Unpack();
      if (item.data() < framing.ReceiveBuffer().data() ||
          item.data() + item.size() >
              framing.ReceiveBuffer().data() + framing.ReceiveBuffer().size())
        std::abort();
    }
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_UNCOMPRESS && (flags & 4) == 0) std::abort();
  }
  return 0;
}
