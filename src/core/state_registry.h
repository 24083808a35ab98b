#pragma once
// Keeps one value per type for the life of the process (the shell's state registry).

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace pendra {

class StateRegistry {
 public:
  // Returns false (and keeps the first) when a value of this type is already there.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  T* get() const {
    auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace pendra
