/*
 * Overlapping reads of one (service, account) item share one call into the wrapped store. The
 * first reader puts a Read in out_, calls the store without holding mutex_, then answer_all stores
 * the result and wakes every joiner. A later reader of the same item finds that Read, counts
 * itself in readers and waits on its condition variable. write and remove drop the item from out_
 * both before and after their store call, so later reads ask the store anew.
 */
#include "platform/shared_secret_reads.h"

#include <condition_variable>
#include <optional>

namespace pendra {

struct SharedSecretReads::Read {
  std::optional<SecretResult<std::string>> answer;  // under the store's mutex_, as is readers
  std::size_t readers = 1;
  std::condition_variable answered;
};

SecretResult<std::string> SharedSecretReads::read(std::string_view service, std::string_view account) {
  Item item{std::string(service), std::string(account)};
  std::unique_lock lock(mutex_);
  if (auto found = out_.find(item); found != out_.end()) {
    std::shared_ptr<Read> joined = found->second;
    ++joined->readers;
    // The shared_ptr keeps the Read alive after answer_all has erased it from out_; the wait
    // releases mutex_ while it sleeps.
    joined->answered.wait(lock, [&] { return joined->answer.has_value(); });
    return *joined->answer;
  }
  auto own = std::make_shared<Read>();
  out_.emplace(item, own);
  lock.unlock();

  // What joiners are given if the store call throws before assigning.
  SecretResult<std::string> answer = fail_with(SecretError{SecretErrorKind::platform_failure, "The read failed"});
  try {
    answer = store_->read(service, account);
  } catch (...) {
    answer_all(item, *own, answer);  // those waiting get an answer whatever ends the call
    throw;
  }
  answer_all(item, *own, answer);
  return answer;
}

void SharedSecretReads::answer_all(const Item& item, Read& own, const SecretResult<std::string>& answer) {
  std::lock_guard lock(mutex_);
  own.answer = answer;
  // Erases only its own entry: a write or removal may have dropped it, and a newer read may have
  // put its own Read there.
  if (auto found = out_.find(item); found != out_.end() && found->second.get() == &own) out_.erase(found);
  own.answered.notify_all();
}

SecretResult<Done> SharedSecretReads::write(std::string_view service, std::string_view account,
                                            std::string_view secret) {
  const Item item{std::string(service), std::string(account)};
  stop_sharing(item);
  auto written = store_->write(service, account, secret);
  // A read that began during the write may have fetched the old secret; later reads must not join
  // it.
  stop_sharing(item);
  return written;
}

SecretResult<Done> SharedSecretReads::remove(std::string_view service, std::string_view account) {
  const Item item{std::string(service), std::string(account)};
  stop_sharing(item);
  auto removed = store_->remove(service, account);
  stop_sharing(item);
  return removed;
}

std::size_t SharedSecretReads::sharing(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  const auto found = out_.find(Item{std::string(service), std::string(account)});
  return found == out_.end() ? 0 : found->second->readers;
}

// The read out goes on for those already waiting on it; nobody new joins it.
void SharedSecretReads::stop_sharing(const Item& item) {
  std::lock_guard lock(mutex_);
  out_.erase(item);
}

}  // namespace pendra
