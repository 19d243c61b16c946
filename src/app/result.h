/*
 * Holds either a value of T or an error string in one variant, built only through ok() and
 * error().
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zv {

// Either a value or one error text; errors are values, not exceptions.
template <typename T>
class Result {
 public:
  static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result error(std::string message) {
    return Result(std::in_place_index<1>, std::move(message));
  }

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // These use std::get, so asking for the alternative that is not held throws
  // std::bad_variant_access.
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  // Lets a caller move the value out, as in std::move(result).value().
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  // Constructing by index keeps the two alternatives apart even when T is itself std::string.
  template <std::size_t I, typename V>
  Result(std::in_place_index_t<I> tag, V&& v) : state_(tag, std::forward<V>(v)) {}
  std::variant<T, std::string> state_;
};

}  // namespace zv
