// The loopback WebSocket that carries a share's frames to the page, driven by
// a plain client over TCP: the handshake, who is let in, one frame's bytes,
// and the page leaving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/frame_socket.hpp"
#include "platform/linux/i420.hpp"
#include "platform/linux/unique_fd.hpp"

namespace quorva::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

// Plays the page's side of the frame socket over plain TCP, so that the handshake and the bytes of
// each message can be checked exactly. A test opens the socket for one origin, takes port and path
// from its address, connects and sends the upgrade request, then waits for the connected event
// before it sends frames. The events are kept in atomic flags, which the test polls. Because only
// two frames may be under way at once, a test that wants to send more first calls take() as the
// page would.
constexpr const char* kOrigin = "https://app.quorva.ai";

struct Address {
  int port = 0;
  std::string path;
};
Address split(const std::string& address) {
  const auto colon = address.rfind(':');
  const auto slash = address.find('/', colon);
  return {std::stoi(address.substr(colon + 1, slash - colon - 1)), address.substr(slash)};
}

UniqueFd connect_to(int port) {
  // The descriptor is owned from the start, so it is also closed when connecting fails. The caller
  // then gets an empty UniqueFd, which tests as false.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return UniqueFd();
  return fd;
}

// May return fewer bytes than asked for: on timeout, on an error, or when the other side closes.
// Callers must check the size, and an empty result alone does not tell silence from a closed
// connection.
std::vector<std::uint8_t> read_bytes(int fd, std::size_t count, std::chrono::milliseconds timeout = 5s) {
  std::vector<std::uint8_t> out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    // Asks for no more than is still missing, so the start of a following message stays in the
    // socket for the next call.
    std::vector<std::uint8_t> chunk(count - out.size());
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

// Sends an upgrade request; the response's head.
std::string upgrade(int fd, const std::string& path, const std::string& origin,
                    const std::string& upgrade_header = "websocket") {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: " + upgrade_header +
                              "\r\nConnection: Upgrade\r\nOrigin: " + origin +
                              "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // MSG_NOSIGNAL turns a send on a closed connection into an error; without it, SIGPIPE would end
  // the test process.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string head;
  // Reads byte by byte up to the blank line, so that a frame sent right behind the response is not
  // swallowed with the head. If the connection closes or stays silent for 3 s, the part read so
  // far is returned.
  while (head.find("\r\n\r\n") == std::string::npos) {
    auto byte = read_bytes(fd, 1, 3s);
    if (byte.empty()) break;
    head.push_back(static_cast<char>(byte[0]));
  }
  return head;
}

std::uint32_t get32(const std::uint8_t* at) {
  // Least significant byte first: 4, 3, 2, 1 gives 0x01020304. The top byte is widened before its
  // shift, because as an int a value of 0x80 or more would be shifted into the sign bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

struct Flags {
  std::atomic<bool> connected{false}, closed{false};
  // The callbacks keep a pointer to this object, so it must stay in place and outlive the socket
  // they are given to.
  FrameSocket::Events events() {
    return {[this] { connected = true; }, [this] { closed = true; }};
  }
};

bool eventually(const std::atomic<bool>& flag) {
  // Polls for about two seconds at most, and returns as soon as the flag is set.
  for (int i = 0; i < 100 && !flag; ++i) std::this_thread::sleep_for(20ms);
  return flag;
}

// A socket with the page connected to it.
struct Connected {
  Connected() {
    auto opened = open_frame_socket(kOrigin, flags.events());
    if (!opened) return;
    socket = std::move(*opened);
    const Address address = split(socket->address());
    page = connect_to(address.port);
    // A constructor cannot return a failure, so page is emptied when the handshake or the
    // connected event is missing. Tests must ask ok() first.
    if (upgrade(page.get(), address.path, kOrigin).rfind("HTTP/1.1 101 ", 0) != 0 || !eventually(flags.connected))
      page = UniqueFd();
  }
  bool ok() const { return socket && page; }

  // Declared before the socket so that it is destroyed after it, as the socket's callbacks write
  // to these flags.
  Flags flags;
  std::unique_ptr<FrameSocket> socket;
  UniqueFd page;
};

TEST(FrameSocket, OnlyThePageWithTheSecretAndItsOriginGetsInAndOnlyOnce) {
  Flags flags;
  auto socket = open_frame_socket(kOrigin, flags.events());
  ASSERT_TRUE(socket) << socket.error().message;
  const Address address = split((*socket)->address());
  EXPECT_EQ((*socket)->address().rfind("ws://127.0.0.1:", 0), 0u);
  // 32 hex digits of 4 bits each make the 128 bits, and the slash is the 33rd character.
  EXPECT_EQ(address.path.size(), 33u) << "a slash and 128 bits in hex";

  struct Refused {
    std::string path, origin, upgrade;
  };
  // Each entry spoils one part of an otherwise good request: the path, the origin, a path that
  // only begins correctly, and the protocol to upgrade to. None of them may use up the single
  // admission that the page needs afterwards.
  for (const auto& r : {Refused{"/wrong", kOrigin, "websocket"}, Refused{address.path, "https://evil.example", "websocket"},
                        Refused{address.path + "x", kOrigin, "websocket"}, Refused{address.path, kOrigin, "h2c"}}) {
    UniqueFd client = connect_to(address.port);
    ASSERT_TRUE(client);
    EXPECT_EQ(upgrade(client.get(), r.path, r.origin, r.upgrade).rfind("HTTP/1.1 403 ", 0), 0u) << r.path << " " << r.origin;
  }
  EXPECT_FALSE(flags.connected);

  UniqueFd page = connect_to(address.port);
  const std::string head = upgrade(page.get(), address.path, kOrigin);
  EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
  // The accept value of the key above, as the WebSocket protocol computes it.
  EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << head;
  EXPECT_TRUE(eventually(flags.connected));

  UniqueFd late = connect_to(address.port);
  EXPECT_FALSE(late) << "the socket listens no more";
}

// The page says it took a frame: a masked text message, as a browser sends it.
void take(int fd) {
  const std::uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
  // The first 0x81 is a final text message, the second the mask bit with a length of 1. Then come
  // the mask and the one letter XORed with the first mask byte: 0x74 ^ 0x11 is 0x65.
  const std::uint8_t message[] = {0x81, 0x81, mask[0], mask[1], mask[2], mask[3], static_cast<std::uint8_t>('t' ^ mask[0])};
  ASSERT_EQ(::send(fd, message, sizeof message, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof message));
}

TEST(FrameSocket, AFrameArrivesAsOneI420MessageAndThePageLeavingIsReported) {
  Flags flags;
  auto socket = open_frame_socket(kOrigin, flags.events());
  ASSERT_TRUE(socket);
  // Three columns by two rows, BGRx: red, red, blue; each row padded to 16 bytes.
  std::vector<std::uint8_t> pixels(32, 0x77);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Rows start 16 bytes apart although three pixels fill only 12. The padding and each pixel's
      // fourth byte keep 0x77, which would spoil the planes if it were read as colour.
      std::uint8_t* p = pixels.data() + y * 16 + x * 4;
      p[0] = x == 2 ? 255 : 0;  // blue
      p[1] = 0;
      p[2] = x == 2 ? 0 : 255;  // red
    }
  // The sequence has a different value in each half, 2 low and 1 high, and so has the second
  // argument of the later send, 4 and 3. Swapped or cut-off halves would show in the header.
  ScreenFrame frame{3, 2, 16, PixelFormat::BGRx, pixels.data(), 0x100000002ull};
  EXPECT_FALSE((*socket)->send(frame, 7)) << "no page yet";

  const Address address = split((*socket)->address());
  UniqueFd page = connect_to(address.port);
  ASSERT_EQ(upgrade(page.get(), address.path, kOrigin).rfind("HTTP/1.1 101 ", 0), 0u);
  ASSERT_TRUE(eventually(flags.connected));
  ASSERT_TRUE((*socket)->send(frame, 0x300000004ull));

  const std::size_t payload = kFrameHeaderBytes + 4 * 2 + 2 + 2;  // coded 4x2: luma, then 2x1 of each chroma
  auto message = read_bytes(page.get(), 2 + payload);
  ASSERT_EQ(message.size(), 2 + payload);
  EXPECT_EQ(message[0], 0x82) << "one final binary message";
  EXPECT_EQ(message[1], payload) << "unmasked, its length in the one byte that holds it";
  const std::uint8_t* header = message.data() + 2;
  EXPECT_EQ(get32(header), kFrameMagic);
  EXPECT_EQ(get32(header + 4), 3u);
  EXPECT_EQ(get32(header + 8), 2u);
  EXPECT_EQ(get32(header + 12), kFrameFormatI420);
  EXPECT_EQ(get32(header + 16), 2u);
  EXPECT_EQ(get32(header + 20), 1u);
  EXPECT_EQ(get32(header + 24), 4u);
  EXPECT_EQ(get32(header + 28), 3u);
  // BT.601, limited range: red is Y 82 U 90 V 240, blue Y 41 U 240 V 110; the
  // odd last column is repeated into the padding.
  const std::vector<std::uint8_t> planes(header + kFrameHeaderBytes, header + payload);
  // Two equal luma rows come first, red red blue blue. Each chroma plane then has one value for
  // the red half and one for the blue: U is 90, 240 and V is 240, 110.
  EXPECT_EQ(planes, (std::vector<std::uint8_t>{82, 82, 41, 41, 82, 82, 41, 41, 90, 240, 240, 110}));

  // Longer messages give their length in 2 bytes, then in 8. Each is taken
  // before the next is sent.
  struct Size {
    int width, height;
    std::vector<std::uint8_t> head;
  };
  std::vector<std::uint8_t> big(1024 * 1024 * 4);
  // The second head byte, 126 or 127, says that a length of 2 or 8 bytes follows, highest byte
  // first. For 1024 by 1024 the payload is 1572864 + 32 = 1572896 bytes, or 0x180020.
  for (const Size& size : {Size{8, 8, {0x82, 126, 0, 128}},  // 32 + 96 bytes
                           Size{1024, 1024, {0x82, 127, 0, 0, 0, 0, 0, 0x18, 0, 0x20}}}) {
    take(page.get());
    frame = ScreenFrame{size.width, size.height, size.width * 4, PixelFormat::RGBA, big.data(), 1};
    const std::size_t total = size.head.size() + kFrameHeaderBytes + i420_bytes(size.width, size.height);
    // Sent again until the socket's thread has read that the page took the
    // last: until then the frame is dropped.
    std::vector<std::uint8_t> got;
    for (int attempt = 0; attempt < 50 && got.empty(); ++attempt) {
      // A dropped frame also returns true, so only the bytes that arrive show whether this one
      // went out.
      ASSERT_TRUE((*socket)->send(frame, 1));
      got = read_bytes(page.get(), total, 300ms);
      // Once part of the message is here the rest is read to its end; sending again would start
      // another message behind it.
      if (!got.empty() && got.size() < total) {
        auto rest = read_bytes(page.get(), total - got.size());
        got.insert(got.end(), rest.begin(), rest.end());
      }
    }
    ASSERT_EQ(got.size(), total);
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + size.head.size()), size.head) << size.width;
  }

  page.reset();
  EXPECT_TRUE(eventually(flags.closed));
  // With the page gone, send() reports false, unlike for a frame that is merely dropped.
  EXPECT_FALSE((*socket)->send(frame, 8));
}

TEST(FrameSocket, NoMoreThanTwoFramesAreOnTheirWayToThePage) {
  Connected connected;
  ASSERT_TRUE(connected.ok());
  FrameSocket* socket = connected.socket.get();
  const UniqueFd& page = connected.page;

  std::vector<std::uint8_t> pixels(2 * 2 * 4);
  ScreenFrame frame{2, 2, 8, PixelFormat::RGBA, pixels.data(), 1};
  const std::size_t message = 2 + kFrameHeaderBytes + i420_bytes(2, 2);
  for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
    frame.sequence = sequence;
    EXPECT_TRUE(socket->send(frame, 0)) << "a dropped frame is no failure";
  }
  // Asks for three messages and lets the time run out, so that a third one would be noticed.
  auto got = read_bytes(page.get(), 3 * message, 300ms);
  ASSERT_EQ(got.size(), 2 * message) << "the third and fourth are dropped";
  // Skips the two bytes of the WebSocket head; the low half of the sequence lies 16 bytes into the
  // frame header.
  EXPECT_EQ(get32(got.data() + 2 + 16), 1u);
  EXPECT_EQ(get32(got.data() + message + 2 + 16), 2u);

  // Once the socket's thread has read that the page took one, one more goes
  // (sent until it does), and then none again.
  take(page.get());
  got.clear();
  for (std::uint64_t sequence = 5; sequence < 55 && got.empty(); ++sequence) {
    frame.sequence = sequence;
    EXPECT_TRUE(socket->send(frame, 0));
    got = read_bytes(page.get(), message, 300ms);
  }
  ASSERT_EQ(got.size(), message);
  // Which attempt gets through depends on timing, but it cannot be 3 or 4: dropped frames are not
  // kept for later.
  EXPECT_GE(get32(got.data() + 2 + 16), 5u);
  // One was taken and one more was sent, so two are under way again and this frame is dropped.
  frame.sequence = 99;
  EXPECT_TRUE(socket->send(frame, 0));
  EXPECT_TRUE(read_bytes(page.get(), 1, 300ms).empty());
}

TEST(FrameSocket, EndingTheSocketWhileThePageIsConnectedReportsNoClose) {
  Connected connected;
  ASSERT_TRUE(connected.ok());
  const UniqueFd& page = connected.page;
  connected.socket.reset();
  // The closed event tells of the page leaving. Here the socket's owner ends it, so the flag must
  // still be unset.
  EXPECT_FALSE(connected.flags.closed);
  EXPECT_TRUE(read_bytes(page.get(), 1, 2s).empty()) << "the page's connection is closed";
}

}  // namespace
}  // namespace quorva::platform::linux_backend
