#include "platform/linux/frame_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/entropy.hpp"
#include "platform/linux/i420.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr std::size_t kMaxRequestBytes = 8192;
constexpr int kRequestTimeoutMs = 5000;
constexpr suseconds_t kSendTimeoutUs = 500000;
constexpr std::size_t kThreadStack = 256 * 1024;
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// How many frames may be on their way to the page at once.
constexpr int kFramesInFlight = 2;

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return out;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// The Sec-WebSocket-Accept value for a client's key.
std::string accept_value(const std::string& key) {
  const std::string text = key + std::string(kWebSocketGuid);
  GlibPtr<GChecksum, g_checksum_free> sha(g_checksum_new(G_CHECKSUM_SHA1));
  g_checksum_update(sha.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  std::array<guint8, 20> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(sha.get(), digest.data(), &length);
  GCharPtr encoded(g_base64_encode(digest.data(), length));
  return encoded.get();
}

// The request's path, Origin and key when it is a WebSocket upgrade; nothing otherwise.
struct Upgrade {
  std::string path, origin, key;
};
std::optional<Upgrade> parse_upgrade(std::string_view request) {
  const auto line_end = request.find("\r\n");
  const std::string_view first = request.substr(0, line_end);
  if (!first.starts_with("GET ") || !first.ends_with(" HTTP/1.1")) return std::nullopt;
  Upgrade upgrade;
  upgrade.path = std::string(first.substr(4, first.size() - 4 - 9));
  bool websocket = false;
  for (std::size_t at = line_end + 2; at < request.size();) {
    const auto end = request.find("\r\n", at);
    const std::string_view line = request.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? request.size() : end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (name == "upgrade") websocket = lower(value) == "websocket";
    if (name == "origin") upgrade.origin = value;
    if (name == "sec-websocket-key") upgrade.key = value;
  }
  if (!websocket || upgrade.key.empty()) return std::nullopt;
  return upgrade;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
bool write_text(int fd, std::string_view text) {
  return write_all(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class LoopbackFrameSocket final : public FrameSocket {
 public:
  LoopbackFrameSocket(std::string origin, Events events) : origin_(std::move(origin)), events_(std::move(events)) {}

  Result<void> open() {
    auto bytes = random_bytes(16);
    if (!bytes) return std::unexpected(bytes.error());
    for (auto b : *bytes) secret_ += "0123456789abcdef"[b >> 4], secret_ += "0123456789abcdef"[b & 15];

    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return fail(std::string("could not open the screen share's socket: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
      return fail(std::string("could not open the screen share's socket: ") + std::strerror(errno));
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
    auto thread = spawn_named_thread("quorva-frames", kThreadStack, [this] { run(); });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  ~LoopbackFrameSocket() override {
    if (thread_) {
      const char stop = 1;
      (void)!::write(wake_write_.get(), &stop, 1);
      thread_->join();
    }
  }

  std::string address() const override {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/" + secret_;
  }

  bool send(const ScreenFrame& frame, std::uint64_t captured_us) override {
    std::lock_guard hold(send_lock_);
    if (client_ < 0 || frame.width <= 0 || frame.height <= 0) return false;
    // The page has not yet taken the frames on their way: this one is dropped,
    // so that what the page shows is never older than that.
    if (in_flight_.load() >= kFramesInFlight) return true;
    const std::size_t payload = kFrameHeaderBytes + i420_bytes(frame.width, frame.height);
    // The WebSocket header of a binary message from the server (no mask), its
    // length in the fewest bytes that hold it, as the protocol requires.
    const std::size_t length_bytes = payload < 126 ? 0 : payload < 65536 ? 2 : 8;
    const std::size_t head = 2 + length_bytes;
    packet_.resize(head + payload);
    std::uint8_t* out = packet_.data();
    out[0] = 0x82;
    out[1] = length_bytes == 0 ? static_cast<std::uint8_t>(payload) : length_bytes == 2 ? 126 : 127;
    for (std::size_t i = 0; i < length_bytes; ++i)
      out[2 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(payload) >> (8 * (length_bytes - 1 - i)));
    std::uint8_t* header = out + head;
    put32(header, kFrameMagic);
    put32(header + 4, static_cast<std::uint32_t>(frame.width));
    put32(header + 8, static_cast<std::uint32_t>(frame.height));
    put32(header + 12, kFrameFormatI420);
    put32(header + 16, static_cast<std::uint32_t>(frame.sequence));
    put32(header + 20, static_cast<std::uint32_t>(frame.sequence >> 32));
    put32(header + 24, static_cast<std::uint32_t>(captured_us));
    put32(header + 28, static_cast<std::uint32_t>(captured_us >> 32));
    to_i420(frame, header + kFrameHeaderBytes);
    ++in_flight_;
    if (write_all(client_, packet_.data(), packet_.size())) return true;
    client_ = -1;  // the page is gone; the socket's thread sees it too
    return false;
  }

 private:
  // The page's messages, read as they come: each data message it sends says
  // it has taken one frame.
  class PageMessages {
   public:
    // Reads `bytes`; the number of whole data messages among them. A close
    // message ends the reading.
    int read(const std::uint8_t* bytes, std::size_t size) {
      int messages = 0;
      while (size > 0 && !closed_) {
        if (payload_left_ > 0) {
          const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, size));
          payload_left_ -= skip;
          bytes += skip;
          size -= skip;
          if (payload_left_ == 0) messages += finished();
          continue;
        }
        head_[have_++] = *bytes++;
        --size;
        if (have_ < 2 || have_ < head_size()) continue;
        payload_left_ = payload_length();
        have_ = 0;
        if ((head_[0] & 0x0f) == 0x8) closed_ = true;
        else if (payload_left_ == 0) messages += finished();
      }
      return messages;
    }
    bool closed() const { return closed_; }

   private:
    std::size_t head_size() const {
      const int length = head_[1] & 0x7f;
      return 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + ((head_[1] & 0x80) ? 4 : 0);
    }
    std::uint64_t payload_length() const {
      const int length = head_[1] & 0x7f;
      if (length < 126) return static_cast<std::uint64_t>(length);
      std::uint64_t value = 0;
      for (int i = 0; i < (length == 126 ? 2 : 8); ++i) value = (value << 8) | head_[2 + i];
      return value;
    }
    // A frame ended: a final frame of a text, binary or continued message is
    // one message; control frames (ping, pong) are not.
    int finished() const { return (head_[0] & 0x80) && (head_[0] & 0x0f) <= 0x2 ? 1 : 0; }

    std::array<std::uint8_t, 14> head_{};
    std::size_t have_ = 0;
    std::uint64_t payload_left_ = 0;
    bool closed_ = false;
  };

  void taken(int frames) {
    int now = in_flight_.load();
    while (!in_flight_.compare_exchange_weak(now, std::max(0, now - frames))) {
    }
  }

  // Waits for the page; then reads what it says until it leaves.
  void run() {
    std::optional<UniqueFd> page;
    while (!page) {
      if (!wait_readable(listener_.get(), -1)) return;
      UniqueFd candidate(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (candidate && handshake(candidate.get())) page = std::move(candidate);
    }
    listener_.reset();  // one page, once
    // A page that stops reading fails a send after this long, rather than
    // holding the share's thread (and its stop) for good.
    const timeval send_timeout{0, kSendTimeoutUs};
    ::setsockopt(page->get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    {
      std::lock_guard hold(send_lock_);
      client_ = page->get();
    }
    if (events_.connected) events_.connected();
    // The page's end (or a close message, which is followed by its end) is
    // the share's end.
    std::array<std::uint8_t, 4096> scrap{};
    PageMessages messages;
    bool stopped = false;
    while (true) {
      if (!wait_readable(page->get(), -1)) {
        stopped = true;
        break;
      }
      const ssize_t n = ::recv(page->get(), scrap.data(), scrap.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      taken(messages.read(scrap.data(), static_cast<std::size_t>(n)));
      if (messages.closed()) break;
    }
    {
      std::lock_guard hold(send_lock_);
      client_ = -1;
    }
    page.reset();
    if (!stopped && events_.closed) events_.closed();
  }

  // Whether `fd` became readable; false when the socket is being closed.
  bool wait_readable(int fd, int timeout_ms) {
    std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}}};
    while (true) {
      const int n = ::poll(fds.data(), fds.size(), timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || fds[1].revents) return false;
      return true;
    }
  }

  // Reads the page's upgrade request and answers it: 101 when the path is the
  // secret and the origin the page's, 403 otherwise.
  bool handshake(int fd) {
    std::string request;
    std::array<char, 1024> chunk{};
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (request.size() > kMaxRequestBytes) return false;
      std::array<pollfd, 1> fds{{{fd, POLLIN, 0}}};
      if (::poll(fds.data(), 1, kRequestTimeoutMs) <= 0) return false;
      const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (n <= 0) return false;
      request.append(chunk.data(), static_cast<std::size_t>(n));
    }
    auto upgrade = parse_upgrade(request);
    if (!upgrade || upgrade->path != "/" + secret_ || upgrade->origin != origin_) {
      (void)write_text(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return false;
    }
    return write_text(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " + accept_value(upgrade->key) + "\r\n\r\n");
  }

  std::string origin_;
  Events events_;
  std::string secret_;
  int port_ = 0;
  UniqueFd listener_;
  UniqueFd wake_read_, wake_write_;
  std::unique_ptr<NamedThread> thread_;
  std::mutex send_lock_;
  int client_ = -1;  // the page's connection, owned by the socket's thread
  std::atomic<int> in_flight_{0};  // frames sent that the page has not said it took
  std::vector<std::uint8_t> packet_;
};

}  // namespace

Result<std::unique_ptr<FrameSocket>> open_frame_socket(std::string origin, FrameSocket::Events events) {
  auto socket = std::make_unique<LoopbackFrameSocket>(std::move(origin), std::move(events));
  if (auto opened = socket->open(); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<FrameSocket>(std::move(socket));
}

}  // namespace quorva::platform::linux_backend
