#include "engine/storage/support/handle_objects.h"

#include <string>

#include "engine/storage/os/os_sync.h"
#include "platform/rtl/exceptions.h"

namespace korval {

THandleObjects::THandleObjects(int32_t maximumSize, bool objectsAreLockable)
    : FLockableObjects(objectsAreLockable) {
  if (maximumSize < 0) maximumSize = 0;
  FHandles.SetBitCount(maximumSize);
  // Grow the slots by a sixteenth of the capacity at a time (at least one).
  FObjectExpandCount = maximumSize / 16 > 0 ? maximumSize / 16 : 1;
  if (FLockableObjects) FObjectLocks.assign(static_cast<size_t>(maximumSize) + 1, 0);
}

THandleObjects::~THandleObjects() { FreeObjects(); }

void THandleObjects::SetNumObjects(int32_t value) {
  if (static_cast<size_t>(value) > FObjects.size()) {
    int64_t step = FObjectExpandCount;
    int64_t capacity = (value + step - 1) / step * step;
    FObjects.resize(static_cast<size_t>(capacity), nullptr);
  }
  FNumObjects = value;
}

void THandleObjects::Store(int32_t handle, THandleObject* object) {
  if (handle + 1 > FNumObjects) SetNumObjects(handle + 1);
  FHandles.SetBit(handle);
  FObjects[handle] = object;
}

void THandleObjects::Unstore(int32_t handle) {
  FHandles.ClearBit(handle);
  if (static_cast<size_t>(handle) < FObjects.size()) FObjects[handle] = nullptr;
  if (handle + 1 == FNumObjects) {
    int32_t highest = handle;
    FNumObjects = FHandles.PriorBitSet(highest) ? highest + 1 : 0;
  }
}

void THandleObjects::Register(THandleObject* object, bool acquireLock) {
  int32_t handle = 0;
  if (!FHandles.NextBitClear(handle))
    throw rtl::Exception("Handle objects container capacity (" + std::to_string(MaximumSize()) +
                         ") exceeded");
  if (acquireLock && FLockableObjects && !SpinAcquireWrite(FObjectLocks[handle], 1, 0)) {
    // Another holder still has this handle's lock; the new object stays the caller's.
    throw rtl::Exception("Cannot lock new handle object (" + std::to_string(handle) + ")");
  }
  Store(handle, object);
  object->SetHandle(handle);
}

bool THandleObjects::RemoveObject(THandleObject& value, bool releaseLock) {
  int32_t handle = value.Handle();
  if (handle == 0) return false;
  // Only the object stored under the handle is unregistered: an object with
  // a stale handle must not take another object's registration with it.
  bool registered = FindObject(handle) == &value;
  if (registered) {
    Unstore(handle);
    if (releaseLock && FLockableObjects && !FFreeing) SpinReleaseWrite(FObjectLocks[handle]);
  }
  value.SetHandle(0);
  return registered;
}

void THandleObjects::SetObject(THandleObject& value) {
  int32_t handle = value.Handle();
  if (!ValidHandle(handle)) return;
  Store(handle, &value);
}

void THandleObjects::ClearObject(THandleObject& value) {
  int32_t handle = value.Handle();
  if (!ValidHandle(handle)) return;
  Unstore(handle);
}

bool THandleObjects::ObjectExists(int32_t handle) const {
  return ValidHandle(handle) && FHandles.BitSet(handle);
}

THandleObject* THandleObjects::FindObject(int32_t handle) const {
  return ObjectExists(handle) ? FObjects[handle] : nullptr;
}

bool THandleObjects::NextObject(int32_t& handle, THandleObject*& object) const {
  if (handle < 0) handle = 0;
  int32_t next = handle;
  if (!FHandles.NextBitSet(next)) return false;
  handle = next;
  object = FObjects[next];
  return true;
}

bool THandleObjects::LockObject(const THandleObject& value, uint32_t waitCount, uint32_t waitTime) {
  int32_t handle = value.Handle();
  if (!FLockableObjects || !ValidHandle(handle)) return false;
  return SpinAcquireWrite(FObjectLocks[handle], waitCount, waitTime);
}

bool THandleObjects::UnlockObject(const THandleObject& value) {
  int32_t handle = value.Handle();
  if (!FLockableObjects || !ValidHandle(handle)) return false;
  return SpinReleaseWrite(FObjectLocks[handle]);
}

void THandleObjects::ClearObjects() {
  int32_t handle = 0;
  while (FHandles.NextBitSet(handle)) Unstore(handle);
}

void THandleObjects::FreeObjects() {
  // Cleared again however this ends; deleting an object never throws.
  struct Freeing {
    bool& flag;
    explicit Freeing(bool& f) : flag(f) { flag = true; }
    ~Freeing() { flag = false; }
  } freeing(FFreeing);
  int32_t handle = 0;
  while (FHandles.NextBitSet(handle)) {
    THandleObject* object = FObjects[handle];
    // Unregistered before it is deleted, so that a destructor which removes
    // its object from here finds nothing left to do.
    Unstore(handle);
    if (object != nullptr) {
      object->SetHandle(0);
      delete object;
    }
  }
}

}  // namespace korval
