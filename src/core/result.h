#pragma once
// Errors are values: a routine returns its result or a failure of type E (a plain text by default).

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pendra {

template <class E>
struct Failure {
  E error;
};

inline Failure<std::string> fail(std::string text) {
  return {std::move(text)};
}

template <class E>
Failure<E> fail_with(E error) {
  return {std::move(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT
  // A result whose value converts to this one's (one JSON flavour to another, say).
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U, T>)
      Result(Result<U, E> other)  // NOLINT: implicit by design
      : state_(other ? State(std::in_place_index<0>, T(std::move(other).value()))
                     : State(std::in_place_index<1>, other.error())) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const E& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  using State = std::variant<T, E>;
  State state_;
};

struct Done {};
// Success with nothing to return, or a failure text.
using Status = Result<Done>;
inline Status done() {
  return Done{};
}

}  // namespace pendra
