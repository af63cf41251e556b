/*
 * Carries each lock operation to a spin helper working on the one word FValue.
 */
#include "engine/storage/support/read_write_section.h"

#include "engine/storage/os/os_sync.h"

namespace korval {

namespace {
constexpr uint32_t UNBOUNDED = 0xFFFFFFFFu;
}

void TReadWriteSection::BeginRead(uint32_t waitTime) {
  // A false return from the helper starts another wait, so leaving this loop means the section was
  // acquired.
  while (!SpinAcquireRead(FValue, UNBOUNDED, waitTime)) {}
}

bool TReadWriteSection::EndRead() { return SpinReleaseRead(FValue); }

void TReadWriteSection::BeginWrite(uint32_t waitTime) {
  while (!SpinAcquireWrite(FValue, UNBOUNDED, waitTime)) {}
}

bool TReadWriteSection::EndWrite() { return SpinReleaseWrite(FValue); }

int32_t TReadWriteSection::Value() const { return LoadInt(FValue); }

}  // namespace korval
