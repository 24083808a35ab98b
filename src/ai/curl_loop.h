#pragma once
// The transfer loop behind the shared HTTP client: one libcurl multi handle driven by a thread of its
// own. Every transfer, from whichever thread it is asked, runs there, so all of them share one
// connection pool without two threads ever touching a connection (libcurl does not support a connection
// cache shared between concurrent threads). DNS answers and TLS sessions are kept in a share with locks.

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"

namespace pendra {

// curl_global_init, once per process, whichever thread gets here first.
Status ensure_curl_initialised();

class CurlLoop {
 public:
  static Result<std::unique_ptr<CurlLoop>> start();
  ~CurlLoop();
  CurlLoop(const CurlLoop&) = delete;
  CurlLoop& operator=(const CurlLoop&) = delete;

  // The share (DNS cache, TLS sessions) that every easy handle of this loop uses.
  CURLSH* share() const { return share_; }
  // Runs the prepared easy handle to its end on the loop's thread and returns its result; the handle
  // is the caller's again afterwards. Safe from any thread.
  CURLcode perform(CURL* easy);

 private:
  struct Pending;
  CurlLoop() = default;
  void run();
  // Ends every transfer under way with the result.
  void end_all(std::map<CURL*, std::shared_ptr<Pending>>& running, CURLcode result);

  // The connections' sockets, all opened and closed through the loop's own callbacks, and which of
  // them are idle in the pool. Touched on the loop's thread only (and by the multi handle's cleanup,
  // after that thread has ended).
  static curl_socket_t open_socket(void* loop, curlsocktype purpose, curl_sockaddr* address);
  static int close_socket(void* loop, curl_socket_t socket);
  static int on_request_start(void* pending, char* remote_ip, char* local_ip, int remote_port, int local_port);
  void transfer_ended(CURL* easy);
  // A pooled connection on which the server has sent anything (bytes, an end of stream) while no
  // request was out can only give the next request a reply that is not its own: such a connection is
  // closed here, and the library, finding it at its end, opens a fresh one for the next request.
  void close_spoiled_idle_connections();

  std::set<curl_socket_t> sockets_;               // every socket open now
  std::map<CURL*, curl_socket_t> socket_in_use_;  // of each transfer under way, once its request starts
  std::set<curl_socket_t> idle_sockets_;          // of connections kept in the pool after their transfer

  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  CURLM* multi_ = nullptr;

  std::mutex mutex_;  // guards submitted_ and stopping_
  std::vector<std::shared_ptr<Pending>> submitted_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pendra
