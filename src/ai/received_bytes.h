#pragma once
// How many bytes a transfer has taken from its connections, counted by the kernel: the library's own
// counts leave out what it skips (chunk extensions), so a reply made only of those is bounded by this.

#include <curl/curl.h>

#include <cstdint>

namespace pendra {

class ReceivedBytes {
 public:
  // The bytes received since this transfer first showed its socket, on it and on any it moved to (a
  // redirect on a new connection); what a pooled connection carried before does not count.
  std::uint64_t update(curl_socket_t socket);

 private:
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  std::uint64_t at_first_sight_ = 0;  // the socket's count when this transfer first saw it
  std::uint64_t latest_ = 0;          // its count at the latest look
  std::uint64_t earlier_sockets_ = 0;
};

}  // namespace pendra
