/*
 * Implements a mutex-guarded deque with one condition variable: push appends under the lock and
 * wakes one waiter, pop blocks until an item exists, and pop_for waits at most the timeout. Items
 * leave in the order they were pushed.
 */
#pragma once
// An unbounded queue whose receiver blocks until an item arrives; items wait in order.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace pendra {

template <class T>
class BlockingQueue {
 public:
  void push(T item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    // The notification comes after the lock is released, so the woken receiver does not have to
    // block at once on the mutex.
    ready_.notify_one();
  }

  T pop() {
    std::unique_lock lock(mutex_);
    // The predicate form checks again after spurious wake-ups and when another receiver took the
    // item first.
    ready_.wait(lock, [&] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  template <class Rep, class Period>
  std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for gives false only when the timeout passes and the queue is still
    // empty.
    if (!ready_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
};

}  // namespace pendra
