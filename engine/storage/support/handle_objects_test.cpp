#include "engine/storage/support/handle_objects.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

// Counts its deletions so that tests see who freed what.
class TCounted : public THandleObject {
public:
  explicit TCounted(int* deleted) : FDeleted(deleted) {}
  ~TCounted() override { ++*FDeleted; }

private:
  int* FDeleted;
};

// Removes itself from its container when deleted, as engine objects do.
class TSelfRemoving : public THandleObject {
public:
  TSelfRemoving(THandleObjects& owner, int* deleted) : FOwner(owner), FDeleted(deleted) {}
  ~TSelfRemoving() override {
    FOwner.RemoveObject(*this, true);
    ++*FDeleted;
  }

private:
  THandleObjects& FOwner;
  int* FDeleted;
};

TEST(HandleObjects, LowestFreeHandleAndCapacity) {
  int deleted = 0;
  THandleObjects objects(256, false);
  std::vector<THandleObject*> added;
  for (int i = 1; i <= 3; ++i) {
    auto object = std::make_unique<TCounted>(&deleted);
    added.push_back(objects.AddObject(object, false));
    EXPECT_EQ(object, nullptr) << "the container owns it now";
    EXPECT_EQ(added.back()->Handle(), i);
  }
  EXPECT_EQ(objects.NumObjects(), 4);

  THandleObject* second = added[1];
  EXPECT_TRUE(objects.RemoveObject(*second, false));
  EXPECT_EQ(second->Handle(), 0);
  EXPECT_FALSE(objects.ObjectExists(2));
  std::unique_ptr<THandleObject> back(second);  // the caller has it back
  auto again = std::make_unique<TCounted>(&deleted);
  EXPECT_EQ(objects.AddObject(again, false)->Handle(), 2) << "a removed handle is reused first";

  for (int i = 4; i <= 256; ++i) {
    auto object = std::make_unique<TCounted>(&deleted);
    ASSERT_EQ(objects.AddObject(object, false)->Handle(), i);
  }
  EXPECT_EQ(objects.NumObjects(), 257);
  auto extra = std::make_unique<TCounted>(&deleted);
  try {
    objects.AddObject(extra, false);
    FAIL() << "the 257th registration must raise";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "Handle objects container capacity (256) exceeded");
  }
  ASSERT_NE(extra, nullptr) << "a refused object stays the caller's";
  EXPECT_EQ(extra->Handle(), 0);
  EXPECT_EQ(deleted, 0);

  objects.FreeObjects();
  EXPECT_EQ(deleted, 256);
  EXPECT_EQ(objects.NumObjects(), 0);
  EXPECT_FALSE(objects.ObjectExists(1));
}

TEST(HandleObjects, RemoveFindAndWalk) {
  int deleted = 0;
  THandleObjects objects(64, false);
  std::vector<THandleObject*> added;
  for (int i = 0; i < 5; ++i) {
    auto object = std::make_unique<TCounted>(&deleted);
    added.push_back(objects.AddObject(object, false));
  }

  TCounted unregistered(&deleted);
  EXPECT_FALSE(objects.RemoveObject(unregistered, true)) << "handle 0: nothing to remove";

  // An object whose handle belongs to another object takes nothing with it.
  TCounted impostor(&deleted);
  impostor.SetHandle(3);
  EXPECT_FALSE(objects.RemoveObject(impostor, false));
  EXPECT_EQ(impostor.Handle(), 0);
  EXPECT_EQ(objects.FindObject(3), added[2]);

  for (int32_t handle : {-1, 0, 6, 64, 65, 100000}) {
    EXPECT_FALSE(objects.ObjectExists(handle)) << handle;
    EXPECT_EQ(objects.FindObject(handle), nullptr) << handle;
  }

  // Unregistering keeps the object alive; walking visits the rest in order.
  THandleObject* fourth = added[3];
  objects.ClearObject(*fourth);
  EXPECT_EQ(objects.FindObject(4), nullptr);
  std::vector<int32_t> walked;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (objects.NextObject(handle, object)) {
    EXPECT_EQ(object->Handle(), handle);
    walked.push_back(handle);
  }
  EXPECT_EQ(walked, (std::vector<int32_t>{1, 2, 3, 5}));

  // Registering under its own handle again, as the remote side does.
  objects.SetObject(*fourth);
  EXPECT_EQ(objects.FindObject(4), fourth);

  // Highest handle removed: the count of slots in use drops to the next one.
  std::unique_ptr<THandleObject> fifth(added[4]);
  EXPECT_TRUE(objects.RemoveObject(*fifth, false));
  EXPECT_EQ(objects.NumObjects(), 5);

  objects.ClearObjects();
  EXPECT_FALSE(objects.ObjectExists(1));
  EXPECT_EQ(deleted, 0) << "clearing frees nothing";
  for (int i : {0, 1, 2, 3}) delete added[i];  // back with the caller
  EXPECT_EQ(deleted, 4);
}

TEST(HandleObjects, FreeingCopesWithObjectsThatRemoveThemselves) {
  int deleted = 0;
  {
    THandleObjects objects(32, true);
    for (int i = 0; i < 3; ++i) {
      auto object = std::make_unique<TSelfRemoving>(objects, &deleted);
      objects.AddObject(object, true);
    }
    // Deleting one outside FreeObjects releases its lock through RemoveObject.
    THandleObject* first = objects.FindObject(1);
    delete first;
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(objects.ObjectExists(1));
    auto fresh = std::make_unique<TCounted>(&deleted);
    EXPECT_EQ(objects.AddObject(fresh, true)->Handle(), 1) << "its lock word was released";
  }  // the destructor frees the remaining three
  EXPECT_EQ(deleted, 4);
}

TEST(HandleObjects, LockWords) {
  int deleted = 0;
  THandleObjects lockable(32, true);
  auto owned = std::make_unique<TCounted>(&deleted);
  THandleObject* object = lockable.AddObject(owned, true);
  EXPECT_FALSE(lockable.LockObject(*object, 1, 0)) << "AddObject took the lock";
  EXPECT_TRUE(lockable.UnlockObject(*object));
  EXPECT_FALSE(lockable.UnlockObject(*object)) << "not locked any more";
  EXPECT_TRUE(lockable.LockObject(*object, 1, 0));
  bool otherThread = true;
  std::thread([&] { otherThread = lockable.LockObject(*object, 3, 1); }).join();
  EXPECT_FALSE(otherThread);

  // Removed without releasing: the handle's lock word stays taken, so a new
  // object cannot get its lock there and is refused without registering it.
  std::unique_ptr<THandleObject> back(object);
  EXPECT_TRUE(lockable.RemoveObject(*back, false));
  auto next = std::make_unique<TCounted>(&deleted);
  try {
    lockable.AddObject(next, true);
    FAIL() << "the lock of handle 1 is still held";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot lock new handle object (1)");
  }
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Handle(), 0);
  EXPECT_FALSE(lockable.ObjectExists(1));
  EXPECT_EQ(lockable.NumObjects(), 0);

  // A container of unlockable objects has no lock words at all.
  THandleObjects plain(32, false);
  THandleObject* unlocked = plain.AddObject(next, true);
  EXPECT_EQ(unlocked->Handle(), 1);
  EXPECT_FALSE(plain.LockObject(*unlocked, 1, 0));
  EXPECT_FALSE(plain.UnlockObject(*unlocked));
}

TEST(HandleObjects, SmallCapacities) {
  int deleted = 0;
  for (int32_t capacity : {0, 1, 5}) {
    THandleObjects objects(capacity, true);
    for (int32_t i = 1; i <= capacity; ++i) {
      auto object = std::make_unique<TCounted>(&deleted);
      EXPECT_EQ(objects.AddObject(object, true)->Handle(), i);
    }
    auto extra = std::make_unique<TCounted>(&deleted);
    EXPECT_THROW(objects.AddObject(extra, false), rtl::Exception) << capacity;
  }
  EXPECT_EQ(deleted, 0 + 1 + 5 + 3)
      << "registered ones freed by their containers, refused ones by the test";
}

}  // namespace
}  // namespace korval
