// The shell's half of a Wayland screen share, without the page: a PipeWire
// node read by the share's reader, each frame sent through the frame socket
// (as I420), and a client that reads the messages and says it took each, as
// the page would. Reports the frames
// delivered a second, the delay from a buffer's arrival at the reader to the
// whole message read by the client (median and 95th percentile), the CPU time
// of this process per delivered frame (reader, socket and client together),
// and the RSS at the start and the end.
//
//     quorva_bench_share NODE SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/frame_socket.hpp"
#include "platform/linux/pipewire_reader.hpp"

namespace {

using namespace quorva::platform;
using namespace quorva::platform::linux_backend;

std::uint64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Says a frame was taken, as the page does: a masked one-byte text message.
void take(int fd) {
  const std::uint8_t message[] = {0x81, 0x81, 0, 0, 0, 0, 't'};
  (void)!::send(fd, message, sizeof message, MSG_NOSIGNAL);
}

bool read_exact(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s NODE SECONDS\n", argv[0]);
    return 2;
  }
  const auto node = static_cast<std::uint32_t>(std::stoul(argv[1]));
  const int seconds = std::stoi(argv[2]);
  const std::string origin = "quorva://localhost";

  auto socket = open_frame_socket(origin, {});
  if (!socket) return std::fprintf(stderr, "%s\n", socket.error().message.c_str()), 1;
  FrameSocket& frames = **socket;
  auto reader = read_pipewire_stream(UniqueFd(), node,
                                     {[&](const ScreenFrame& f) { frames.send(f, now_us()); },
                                      [](const std::string& why) { std::fprintf(stderr, "ended: %s\n", why.c_str()); }});
  if (!reader) return std::fprintf(stderr, "%s\n", reader.error().message.c_str()), 1;

  // The client: the page's end of the socket.
  const std::string address = frames.address();
  const auto colon = address.rfind(':');
  const auto slash = address.find('/', colon);
  const int port = std::stoi(address.substr(colon + 1, slash - colon - 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::perror("connect"), 1;
  const std::string request = "GET " + address.substr(slash) + " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nOrigin: " + origin +
                              "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::string head;
  for (char c; head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1;) head.push_back(c);

  std::vector<std::uint8_t> message;
  std::vector<double> delays_ms;
  // One second to settle, then the measured span.
  const auto settle_end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < settle_end) {
    std::uint8_t ws[10];
    if (!read_exact(fd, ws, 10)) return 1;
    std::uint64_t length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | ws[i];
    message.resize(length);
    if (!read_exact(fd, message.data(), length)) return 1;
    take(fd);
  }
  const long rss_start = rss_kib();
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  int width = 0, height = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::uint8_t ws[10];
    if (!read_exact(fd, ws, 10)) break;
    std::uint64_t length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | ws[i];
    message.resize(length);
    if (!read_exact(fd, message.data(), length)) break;
    take(fd);
    std::uint64_t captured = 0;
    std::memcpy(&captured, message.data() + 24, 8);
    std::memcpy(&width, message.data() + 4, 4);
    std::memcpy(&height, message.data() + 8, 4);
    delays_ms.push_back(static_cast<double>(now_us() - captured) / 1000.0);
  }
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_start;
  const long rss_end = rss_kib();
  ::close(fd);
  reader->reset();
  if (delays_ms.empty()) return std::fprintf(stderr, "no frames\n"), 1;
  std::sort(delays_ms.begin(), delays_ms.end());
  std::printf("size %dx%d frames %zu fps %.1f delay_median_ms %.2f delay_p95_ms %.2f cpu_ms_per_frame %.2f "
              "rss_start_kib %ld rss_end_kib %ld\n",
              width, height, delays_ms.size(), static_cast<double>(delays_ms.size()) / span,
              delays_ms[delays_ms.size() / 2], delays_ms[delays_ms.size() * 95 / 100],
              cpu * 1000.0 / static_cast<double>(delays_ms.size()), rss_start, rss_end);
  return 0;
}
