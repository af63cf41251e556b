#pragma once
// Objects that callers refer to by small integer handles (open BLOBs and
// filters of a cursor, databases of a session), and the container that
// gives out and resolves those handles.
//
// Ownership: an object registered with AddObject belongs to the container.
// FreeObjects (and so the destructor) deletes every registered object.
// A slot is emptied whenever its handle is unregistered, so AddObject never
// finds an old object in the slot it hands out.
// RemoveObject, ClearObject and ClearObjects unregister without deleting:
// the caller takes the object back and frees it. SetObject stores an object
// under the handle it already has; it is registered from then on like any
// other.
//
// The container takes no locks; its owner serialises use. Only the lock
// words of a lockable container are changed atomically.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/support/data_bitmap.h"

namespace korval {

class THandleObjects;

class THandleObject {
public:
  THandleObject() = default;
  THandleObject(const THandleObject&) = delete;
  THandleObject& operator=(const THandleObject&) = delete;
  virtual ~THandleObject() = default;

  // 1 ... the container's maximum while registered, 0 otherwise.
  int32_t Handle() const { return FHandle; }
  void SetHandle(int32_t value) { FHandle = value; }

private:
  int32_t FHandle = 0;
};

class THandleObjects {
public:
  // Handles 1 ... maximumSize. Lockable containers keep a lock word per handle.
  THandleObjects(int32_t maximumSize, bool objectsAreLockable);
  THandleObjects(const THandleObjects&) = delete;
  THandleObjects& operator=(const THandleObjects&) = delete;
  ~THandleObjects();

  // Registers value under the lowest free handle and sets its Handle; the
  // container owns it from then on and value is left empty. With acquireLock
  // on a lockable container the object's lock is taken at once (one try).
  // Raises rtl::Exception when every handle is taken or the lock cannot be
  // taken; then nothing is registered and value still holds the object.
  template <class T>
  T* AddObject(std::unique_ptr<T>& value, bool acquireLock) {
    Register(value.get(), acquireLock);
    return value.release();
  }
  // Unregisters value without freeing it and sets its Handle to 0. With
  // releaseLock on a lockable container (and not while FreeObjects runs) its
  // lock is released. Returns whether it was registered.
  bool RemoveObject(THandleObject& value, bool releaseLock);
  // Stores value under its own handle (1 ... maximum) and registers it.
  void SetObject(THandleObject& value);
  // Unregisters value's handle and clears its slot; value stays alive.
  void ClearObject(THandleObject& value);

  bool ObjectExists(int32_t handle) const;
  // The registered object, or nullptr.
  THandleObject* FindObject(int32_t handle) const;
  // Advances handle to the next registered handle (start with 0) and returns
  // its object, in ascending order; false at the end.
  bool NextObject(int32_t& handle, THandleObject*& object) const;

  // The object's lock word goes from 0 to -1, with up to waitCount tries,
  // sleeping waitTime milliseconds between them. Only for lockable
  // containers and handles 1 ... maximum.
  bool LockObject(const THandleObject& value, uint32_t waitCount, uint32_t waitTime);
  // A lock word of -1 goes back to 0.
  bool UnlockObject(const THandleObject& value);

  // Unregisters every object without freeing it.
  void ClearObjects();
  // Unregisters and deletes every object.
  void FreeObjects();

  int32_t MaximumSize() const { return FHandles.BitCount(); }
  // Highest handle in use + 1.
  int32_t NumObjects() const { return FNumObjects; }
  bool LockableObjects() const { return FLockableObjects; }

private:
  // Registers object (not null) or raises, leaving nothing registered.
  void Register(THandleObject* object, bool acquireLock);
  bool ValidHandle(int32_t handle) const { return handle >= 1 && handle <= FHandles.BitCount(); }
  // Grows the slots to hold index value - 1.
  void SetNumObjects(int32_t value);
  void Store(int32_t handle, THandleObject* object);
  void Unstore(int32_t handle);

  TDataBitmap FHandles;  // one bit per handle: set = registered
  bool FLockableObjects = false;
  bool FFreeing = false;                 // set while FreeObjects runs
  std::vector<THandleObject*> FObjects;  // indexed by handle; index 0 unused
  // Lock words indexed by handle, allocated in full for a lockable container
  // so that a word never moves while another thread spins on it.
  std::vector<int32_t> FObjectLocks;
  int32_t FNumObjects = 0;
  int32_t FObjectExpandCount = 1;  // growth step of the slots
};

}  // namespace korval
