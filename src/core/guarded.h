#pragma once
// A value together with the one lock that guards it: the value is reachable only through a held lock.

#include <mutex>
#include <optional>
#include <utility>

namespace pendra {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& owner) : lock_(owner.mutex_), value_(owner.value_) {}
    Locked(Guarded& owner, std::unique_lock<std::mutex> held) : lock_(std::move(held)), value_(owner.value_) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked lock() { return Locked(*this); }
  // The value, or nothing when another thread holds the lock at this moment.
  std::optional<Locked> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    return Locked(*this, std::move(held));
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace pendra
