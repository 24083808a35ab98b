#include "ai/received_bytes.h"

#include <linux/tcp.h>
#include <sys/socket.h>

#include <cstddef>

namespace pendra {
namespace {

// The socket's count of bytes received, or nothing when it has none (not a TCP socket).
bool kernel_count(curl_socket_t socket, std::uint64_t& count) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, SOL_TCP, TCP_INFO, &info, &size) != 0) return false;
  if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return false;
  count = info.tcpi_bytes_received;
  return true;
}

}  // namespace

std::uint64_t ReceivedBytes::update(curl_socket_t socket) {
  std::uint64_t count = 0;
  if (socket == CURL_SOCKET_BAD || !kernel_count(socket, count)) return earlier_sockets_ + latest_ - at_first_sight_;
  if (socket != socket_) {
    earlier_sockets_ += latest_ - at_first_sight_;
    socket_ = socket;
    at_first_sight_ = count;
  }
  latest_ = count;
  return earlier_sockets_ + latest_ - at_first_sight_;
}

}  // namespace pendra
