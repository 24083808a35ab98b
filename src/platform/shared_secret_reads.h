#pragma once
// Reads of one item that overlap share one call into the store. A locked keyring shows an unlock prompt
// for every read that reaches it, one after the other: without this, the user's one dismissal would only
// bring up the next prompt.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/secret_store.h"

namespace pendra {

class SharedSecretReads final : public SecretStore {
 public:
  explicit SharedSecretReads(std::unique_ptr<SecretStore> store) : store_(std::move(store)) {}

  // While a read of the item is out, waits for its answer and gives the same; otherwise asks the store.
  // The wait is as long as that read's, which the store bounds (an unlock prompt is the user's to answer).
  SecretResult<std::string> read(std::string_view service, std::string_view account) override;
  // A read that begins after a write or a removal of the item has begun asks the store anew: the answer
  // of a read out since before might be the old secret.
  SecretResult<Done> write(std::string_view service, std::string_view account, std::string_view secret) override;
  SecretResult<Done> remove(std::string_view service, std::string_view account) override;

  // How many reads share the item's read out now (0: none is out).
  std::size_t sharing(std::string_view service, std::string_view account);

 private:
  struct Read;
  using Item = std::pair<std::string, std::string>;
  void answer_all(const Item& item, Read& own, const SecretResult<std::string>& answer);
  void stop_sharing(const Item& item);

  std::unique_ptr<SecretStore> store_;
  std::mutex mutex_;
  std::map<Item, std::shared_ptr<Read>> out_;  // under mutex_: the reads out now, by item
};

}  // namespace pendra
