#include "ai/curl_loop.h"

#include <chrono>
#include <future>
#include <map>
#include <system_error>

namespace pendra {
namespace {

// How long the loop sleeps with nothing to do; a submission wakes it at once.
constexpr int IDLE_WAIT_MS = 60'000;
// After the multi handle failed a turn: long enough not to spin, short for a transfer asked meanwhile.
constexpr std::chrono::milliseconds FAILED_TURN_PAUSE{100};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
  static_cast<std::mutex*>(locks)[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* locks) {
  static_cast<std::mutex*>(locks)[data].unlock();
}

}  // namespace

struct CurlLoop::Pending {
  CURL* easy = nullptr;
  std::promise<CURLcode> done;
};

Status ensure_curl_initialised() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) return fail(curl_easy_strerror(result));
  return done();
}

Result<std::unique_ptr<CurlLoop>> CurlLoop::start() {
  if (auto initialised = ensure_curl_initialised(); !initialised) return fail(initialised.error());
  std::unique_ptr<CurlLoop> loop(new CurlLoop());

  loop->share_ = curl_share_init();
  if (!loop->share_) return fail("Failed to create the libcurl share");
  for (CURLSHcode code : {curl_share_setopt(loop->share_, CURLSHOPT_LOCKFUNC, lock_share),
                          curl_share_setopt(loop->share_, CURLSHOPT_UNLOCKFUNC, unlock_share),
                          curl_share_setopt(loop->share_, CURLSHOPT_USERDATA, loop->share_locks_),
                          curl_share_setopt(loop->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
                          curl_share_setopt(loop->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION)}) {
    if (code != CURLSHE_OK) return fail(curl_share_strerror(code));
  }

  loop->multi_ = curl_multi_init();
  if (!loop->multi_) return fail("Failed to create the libcurl multi handle");

  try {
    loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return loop;
}

CurlLoop::~CurlLoop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
  }
  if (multi_) curl_multi_cleanup(multi_);
  if (share_) curl_share_cleanup(share_);
}

CURLcode CurlLoop::perform(CURL* easy) {
  // Shared with the loop, so that the promise outlives its set_value there whenever this thread wakes.
  auto pending = std::make_shared<Pending>();
  pending->easy = easy;
  auto result = pending->done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return CURLE_ABORTED_BY_CALLBACK;
    submitted_.push_back(pending);
  }
  curl_multi_wakeup(multi_);
  return result.get();
}

void CurlLoop::end_all(std::map<CURL*, std::shared_ptr<Pending>>& running, CURLcode result) {
  for (auto& [easy, pending] : running) {
    curl_multi_remove_handle(multi_, easy);
    pending->done.set_value(result);
  }
  running.clear();
}

void CurlLoop::run() {
  std::map<CURL*, std::shared_ptr<Pending>> running;
  while (true) {
    std::vector<std::shared_ptr<Pending>> added;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      added.swap(submitted_);
    }
    for (auto& pending : added) {
      if (curl_multi_add_handle(multi_, pending->easy) != CURLM_OK) {
        pending->done.set_value(CURLE_FAILED_INIT);
        continue;
      }
      running.emplace(pending->easy, std::move(pending));
    }

    int still_running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = running.find(message->easy_handle);
      if (found == running.end()) continue;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_, message->easy_handle);
      found->second->done.set_value(result);
      running.erase(found);
    }
    // Waits for socket activity, libcurl's own next timer or a wake-up, whichever comes first.
    const CURLMcode polled =
        performed == CURLM_OK ? curl_multi_poll(multi_, nullptr, 0, IDLE_WAIT_MS, nullptr) : performed;
    if (polled != CURLM_OK) {
      // The multi handle can drive none of its transfers: they fail now, not at their time limit, and the
      // loop pauses before it tries again rather than spin on the failure.
      end_all(running, CURLE_FAILED_INIT);
      std::this_thread::sleep_for(FAILED_TURN_PAUSE);
    }
  }

  // Stopping: whatever is still under way or waiting ends as aborted.
  end_all(running, CURLE_ABORTED_BY_CALLBACK);
  std::lock_guard lock(mutex_);
  for (auto& pending : submitted_) pending->done.set_value(CURLE_ABORTED_BY_CALLBACK);
  submitted_.clear();
}

}  // namespace pendra
