#pragma once
// TComponent: the owner tree and free notification.
//
// An owner holds its components as unique_ptr and destroys them, last
// created first, when it is destroyed itself. Every other reference between
// components is a plain pointer; a component that keeps one asks the other
// for FreeNotification and clears it in Notification(..., opRemove), which
// runs while the other is being destroyed. Derived classes that keep links
// undo them in their own destructors (the base destructor runs after the
// derived parts are gone, so it only clears pointers).

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fw {

enum class TOperation { opInsert, opRemove };

class TComponent {
public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Creates a component owned by `owner` and returns a non-owning pointer.
  template <class T, class... Args>
  static T* Create(TComponent& owner, Args&&... args) {
    auto item = std::make_unique<T>(&owner, std::forward<Args>(args)...);
    T* result = item.get();
    owner.InsertComponent(std::move(item));
    return result;
  }

  TComponent* Owner() const noexcept { return FOwner; }
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  bool Destroying() const noexcept { return FDestroying; }

  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(size_t(index)).get(); }
  TComponent* FindComponent(std::string_view name) const;

  // Takes ownership; the component's Owner becomes this.
  void InsertComponent(std::unique_ptr<TComponent> component);
  // Gives ownership back to the caller.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* component);
  // Destroys one owned component now.
  void DestroyComponent(TComponent* component) { RemoveComponent(component); }

  // `component` is told (Notification opRemove) when this one is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

protected:
  // Marks the component as being destroyed; derived destructors call it
  // first so that handlers they trigger can see it.
  void SetDestroying() noexcept { FDestroying = true; }
  virtual void Notification(TComponent* component, TOperation operation);
  // Destroys the owned components now (last first).
  void DestroyComponents();

private:
  void Unsubscribe(TComponent* other);

  TComponent* FOwner = nullptr;
  std::string FName;
  bool FDestroying = false;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;  // both ways: who tells whom
};

// The application's default exception handler: shows an exception that no
// handler caught. EAbort is never passed to it. Tests install their own.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetDefaultExceptionHandler(TExceptionHandler handler);
// Hands the exception currently being handled to the default handler.
void HandleException(const std::exception& error);

}  // namespace fw
