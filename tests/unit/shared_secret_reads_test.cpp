// Overlapping reads of one item share one call into the store: one unlock prompt, one answer for all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "platform/shared_secret_reads.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using ::testing::ElementsAre;

const SecretError DISMISSED{SecretErrorKind::access_denied, "The unlock prompt was dismissed"};

// A store whose reads stay out, as one behind an unlock prompt does, until the test answers them.
class PromptingStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view, std::string_view account) override {
    std::unique_lock lock(mutex_);
    calls_.push_back("read " + std::string(account));
    const std::size_t mine = calls_.size();
    changed_.notify_all();
    changed_.wait(lock, [&] { return answered_ >= mine; });
    return answer_;
  }
  SecretResult<Done> write(std::string_view, std::string_view account, std::string_view) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("write " + std::string(account));
    changed_.notify_all();
    return Done{};
  }
  SecretResult<Done> remove(std::string_view, std::string_view) override { return Done{}; }

  // Waits until the store has taken this many calls.
  void wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_.size() >= count; });
  }
  // Answers every call taken so far with this.
  void answer_all(SecretResult<std::string> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    answered_ = calls_.size();
    changed_.notify_all();
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::size_t answered_ = 0;
  SecretResult<std::string> answer_ = std::string();
};

std::string outcome(const SecretResult<std::string>& read) {
  return read ? read.value() : read.error().description();
}

struct Reads {
  PromptingStore* store = new PromptingStore;
  SharedSecretReads shared{std::unique_ptr<SecretStore>(store)};

  std::future<SecretResult<std::string>> start(const char* account) {
    return std::async(std::launch::async, [this, account] { return shared.read("pendra", account); });
  }
};

TEST(SharedSecretReads, OverlappingReadsOfAnItemGetTheOneAnswerAndALaterReadAsksAgain) {
  Reads reads;
  auto first = reads.start("openai_api_key");
  reads.store->wait_for_calls(1);
  auto second = reads.start("openai_api_key");
  auto third = reads.start("openai_api_key");
  auto other_item = reads.start("google_api_key");
  reads.store->wait_for_calls(2);  // the other item's read asks for itself
  EXPECT_TRUE(test::eventually([&] { return reads.shared.sharing("pendra", "openai_api_key") == 3; }));
  reads.store->answer_all(fail_with(DISMISSED));
  for (auto* read : {&first, &second, &third, &other_item}) {
    EXPECT_EQ(outcome(read->get()), "Couldn't access platform secure storage: The unlock prompt was dismissed");
  }
  EXPECT_THAT(reads.store->calls(), ElementsAre("read openai_api_key", "read google_api_key"));

  // Once answered, the next read (a press: the user asks for the key) asks the store itself.
  auto again = reads.start("openai_api_key");
  reads.store->wait_for_calls(3);
  reads.store->answer_all(std::string("sk-unlocked"));
  EXPECT_EQ(outcome(again.get()), "sk-unlocked");
}

// A read out since before a save may answer the old key: a read after the save does not wait for it.
TEST(SharedSecretReads, AReadAfterAWriteOfTheItemAsksAnew) {
  Reads reads;
  auto before = reads.start("openai_api_key");
  reads.store->wait_for_calls(1);
  ASSERT_TRUE(reads.shared.write("pendra", "openai_api_key", "sk-new").ok());
  auto after = reads.start("openai_api_key");
  reads.store->wait_for_calls(3);
  reads.store->answer_all(std::string("sk-new"));
  EXPECT_EQ(outcome(after.get()), "sk-new");
  EXPECT_EQ(outcome(before.get()), "sk-new");
  EXPECT_THAT(reads.store->calls(), ElementsAre("read openai_api_key", "write openai_api_key", "read openai_api_key"));
}

}  // namespace
}  // namespace pendra
