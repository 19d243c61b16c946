#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace zv {

// A process-wide holder of at most one value, guarded by its own lock.
template <typename T>
class Slot {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Empties the slot and hands the value to `use` while the lock is still held.
  template <typename F>
  void take(F&& use) {
    std::lock_guard lock(mutex_);
    std::optional<T> value = std::exchange(value_, std::nullopt);
    use(value);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace zv
