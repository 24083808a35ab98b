#pragma once
// The answer of work posted to another thread (the GTK main loop, the hotkey thread), awaited for a
// bounded time. Work whose caller has given up never runs later: the caller cancels it on its time-out,
// and the worker begins it only while it is still wanted. Shared, so that a late answer lands safely.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace pendra {

template <class T>
class PostedAnswer {
 public:
  // The worker, before it starts the work: false when the caller has given up, and the work must not run.
  bool begin() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    begun_ = true;
    return true;
  }

  void give(T value) {
    {
      std::lock_guard lock(mutex_);
      if (!value_) value_ = std::move(value);
    }
    ready_.notify_all();
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

  // The caller: the answer, once it has come within the limit. At the limit the work is cancelled if it
  // has not begun; work that has begun may still change something, so its answer is awaited for
  // `begun_grace` more (zero for work whose late end changes nothing, such as a read).
  std::optional<T> await(std::chrono::milliseconds limit, std::chrono::milliseconds begun_grace) {
    std::unique_lock lock(mutex_);
    if (ready_.wait_for(lock, limit, [&] { return value_.has_value(); })) return value_;
    if (!begun_) {
      cancelled_ = true;
      return std::nullopt;
    }
    ready_.wait_for(lock, begun_grace, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  bool begun_ = false;
  bool cancelled_ = false;
};

template <class T>
using PostedAnswerPtr = std::shared_ptr<PostedAnswer<T>>;

}  // namespace pendra
