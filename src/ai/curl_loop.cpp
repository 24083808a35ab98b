#include "ai/curl_loop.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// One end of a connection as the library names it: numeric address and port.
struct Endpoint {
  std::string address;
  int port = -1;
  bool operator==(const Endpoint&) const = default;
};

Endpoint endpoint_of(curl_socket_t socket, int (*name_of)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (name_of(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  return {host, std::atoi(service)};
}

// Points the socket's descriptor at a stream whose far end has closed, which the library takes for a
// connection its server ended: it closes it rather than reuse it. The connection itself is closed here.
void end_connection(curl_socket_t socket) {
  int ended[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ended) != 0) {
    // No descriptor to spare: shut down, a request on it fails to send and the library opens a fresh one.
    ::shutdown(socket, SHUT_RDWR);
    return;
  }
  ::close(ended[1]);
  ::dup3(ended[0], socket, O_CLOEXEC);
  ::close(ended[0]);
}

}  // namespace

struct CurlLoop::Pending {
  CurlLoop* loop = nullptr;
  CURL* easy = nullptr;
  std::promise<CURLcode> done;
};

curl_socket_t CurlLoop::open_socket(void* loop, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
  if (socket != CURL_SOCKET_BAD) static_cast<CurlLoop*>(loop)->sockets_.insert(socket);
  return socket;
}

int CurlLoop::close_socket(void* loop, curl_socket_t socket) {
  auto& self = *static_cast<CurlLoop*>(loop);
  self.sockets_.erase(socket);
  self.idle_sockets_.erase(socket);
  return ::close(socket);
}

int CurlLoop::on_request_start(void* data, char* remote_ip, char* local_ip, int remote_port, int local_port) {
  const auto& pending = *static_cast<Pending*>(data);
  CurlLoop& self = *pending.loop;
  const Endpoint local{local_ip, local_port};
  const Endpoint remote{remote_ip, remote_port};
  for (const curl_socket_t socket : self.sockets_) {
    if (endpoint_of(socket, ::getsockname) != local || endpoint_of(socket, ::getpeername) != remote) continue;
    self.idle_sockets_.erase(socket);
    self.socket_in_use_[pending.easy] = socket;
    return CURL_PREREQFUNC_OK;
  }
  // Not found (it cannot be, but): no idle socket is looked at again, as any of them may be this one.
  self.idle_sockets_.clear();
  return CURL_PREREQFUNC_OK;
}

void CurlLoop::transfer_ended(CURL* easy) {
  const auto used = socket_in_use_.find(easy);
  if (used == socket_in_use_.end()) return;
  const curl_socket_t socket = used->second;
  socket_in_use_.erase(used);
  // HTTP/2 frames every reply with its stream and the library reads what a server sends an idle
  // connection (pings, settings); only an HTTP/1 connection must stay silent between requests.
  long version = CURL_HTTP_VERSION_NONE;
  const bool http1 = curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
                     (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1);
  if (http1 && sockets_.contains(socket)) idle_sockets_.insert(socket);
}

void CurlLoop::close_spoiled_idle_connections() {
  if (idle_sockets_.empty()) return;
  std::vector<pollfd> polled;
  for (const curl_socket_t socket : idle_sockets_) polled.push_back({socket, POLLIN | POLLPRI | POLLRDHUP, 0});
  if (::poll(polled.data(), polled.size(), 0) <= 0) return;
  for (const pollfd& entry : polled) {
    if (entry.revents == 0) continue;
    end_connection(entry.fd);
    idle_sockets_.erase(entry.fd);
  }
}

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
  pending->loop = this;
  pending->easy = easy;
  for (CURLcode code : {
           curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlLoop::open_socket),
           curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this),
           curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlLoop::close_socket),
           curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this),
           curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlLoop::on_request_start),
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, pending.get()),
       }) {
    if (code != CURLE_OK) return code;
  }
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
    socket_in_use_.erase(easy);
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

    close_spoiled_idle_connections();
    int still_running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = running.find(message->easy_handle);
      if (found == running.end()) continue;
      const CURLcode result = message->data.result;
      transfer_ended(message->easy_handle);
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
