/*
 * Maintains the owner tree and the mutual lists of components to be told of a destruction. A dying
 * component first notifies its subscribers and then destroys what it owns, so outside links are
 * cleared while the children still exist. FreeNotification enters each component in the other's
 * FFreeNotifies, and Unsubscribe undoes one side at a time. The default exception handler kept
 * here is shared by the whole process and reached through HandleException.
 */
#include "platform/dataset/component.h"

#include <algorithm>
#include <cstdio>

#include "platform/dataset/names.h"
#include "platform/rtl/exceptions.h"

namespace fw {

// Records the owner only; the owner's list grows in InsertComponent, which Create calls after
// construction.
TComponent::TComponent(TComponent* owner) : FOwner(owner) {}

TComponent::~TComponent() {
  FDestroying = true;
  // Tell every subscriber first: they clear their pointers to this one.
  while (!FFreeNotifies.empty()) {
    // The list is reread each round and the pair is unlinked on both sides before the call, so
    // Notification may itself call RemoveFreeNotification.
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    other->Unsubscribe(this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  for (const auto& c : FComponents) {
    // Unnamed components are skipped, so an empty name finds nothing.
    if (!c->FName.empty() && SameName(c->FName, name)) return c.get();
  }
  return nullptr;
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  component->FOwner = this;
  FComponents.push_back(std::move(component));
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find_if(FComponents.begin(), FComponents.end(),
                         [component](const auto& c) { return c.get() == component; });
  if (it == FComponents.end()) return nullptr;
  std::unique_ptr<TComponent> result = std::move(*it);
  FComponents.erase(it);
  result->FOwner = nullptr;
  return result;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    // Taken out of the list before it dies, so code run by its destructor sees an owner list
    // without it.
    std::unique_ptr<TComponent> last = std::move(FComponents.back());
    FComponents.pop_back();
    last->FOwner = nullptr;
    last.reset();
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
  }
  // The other side remembers this one too, so that whichever goes first
  // removes itself from the survivor's list.
  if (std::find(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this) ==
      component->FFreeNotifies.end()) {
    component->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  Unsubscribe(component);
  if (component != nullptr) component->Unsubscribe(this);
}

void TComponent::Unsubscribe(TComponent* other) { std::erase(FFreeNotifies, other); }

void TComponent::Notification(TComponent*, TOperation) {}

namespace {

TExceptionHandler& DefaultHandler() {
  static TExceptionHandler handler = [](const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  };
  return handler;
}

}  // namespace

void SetDefaultExceptionHandler(TExceptionHandler handler) {
  DefaultHandler() = std::move(handler);
}

void HandleException(const std::exception& error) {
  // The cast also matches classes derived from EAbort.
  if (dynamic_cast<const rtl::EAbort*>(&error) != nullptr) return;
  if (DefaultHandler()) DefaultHandler()(error);
}

}  // namespace fw
