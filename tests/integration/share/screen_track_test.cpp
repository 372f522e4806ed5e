// The page's end of a screen share in the real engine: frames sent through the
// frame socket become a live video track (platform/linux/page_screen_share.js) that
// a <video> shows at the size and in the colours sent; stopping the track
// closes the socket, and the socket closing ends the track.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/frame_socket.hpp"
#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace platform::linux_backend;

// Sends frames of one colour (BGRx, 64x48) every 33 ms from a thread of its own,
// as the share's reader would.
class Sender {
 public:
  explicit Sender(FrameSocket& socket) : socket_(socket), thread_([this] { run(); }) {}
  ~Sender() {
    done_ = true;
    thread_.join();
  }
  void colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) { colour_ = (r << 16) | (g << 8) | b; }

 private:
  void run() {
    std::vector<std::uint8_t> pixels(64 * 48 * 4);
    std::uint64_t sequence = 0;
    while (!done_) {
      const unsigned c = colour_;
      for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = c & 0xff;
        pixels[i + 1] = (c >> 8) & 0xff;
        pixels[i + 2] = (c >> 16) & 0xff;
        pixels[i + 3] = 0;  // "x": whatever the source left there
      }
      platform::ScreenFrame frame{64, 48, 64 * 4, platform::PixelFormat::BGRx, pixels.data(), ++sequence};
      socket_.send(frame, sequence * 33333);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  }
  FrameSocket& socket_;
  std::atomic<unsigned> colour_{0xff0000};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class ScreenTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quorva-track.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    for (const char* dir : {"home", "data", "cache", "config", "pages"}) fs::create_directories(root_ / dir);
    fs::copy_file(source_path("tests/pages/share/index.html"), root_ / "pages/index.html");
    shell_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "HOME=" + (root_ / "home").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
        (root_ / "pages").string()});
    auto loaded = reports_.next(*shell_, "loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell_->stderr_text();
    origin_ = (*loaded)["origin"];
    // The page's script, as the shell would inject it.
    std::ifstream in(source_path("platform/linux/page_screen_share.js"));
    std::stringstream script;
    script << in.rdbuf();
    eval("eval(" + json(script.str()).dump() + ")");
  }

  void TearDown() override {
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(10s);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void eval(const std::string& script) { ASSERT_TRUE(shell_->ask("eval " + script, "ok")); }
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    return reports_.next(*shell_, tag, timeout);
  }

  fs::path root_;
  std::unique_ptr<ChildProcess> shell_;
  PageReports reports_;
  std::string origin_;
};

// One shell for every case: starting one costs seconds.
TEST_F(ScreenTrack, FramesReachAVideoInTheirSizeAndColoursAndEitherEndEndsTheOther) {
  {
    auto elsewhere = open_frame_socket("https://app.quorva.ai", {});
    ASSERT_TRUE(elsewhere);
    eval("shareTest.start('" + (*elsewhere)->address() + "')");
    auto refused = report("started");
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "AbortError") << "a socket for another origin lets the page in: " << *refused;
  }

  std::atomic<bool> connected{false}, closed{false};
  auto socket = open_frame_socket(origin_, {[&] { connected = true; }, [&] { closed = true; }});
  ASSERT_TRUE(socket) << socket.error().message;
  {
    Sender sender(**socket);
    eval("shareTest.start('" + (*socket)->address() + "')");
    auto started = report("started");
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->contains("error")) << *started;
    EXPECT_EQ(*started, (json{{"tag", "started"}, {"kind", "video"}, {"state", "live"}, {"width", 64}, {"height", 48},
                              {"frameRate", 30}, {"displaySurface", "monitor"}}));
    EXPECT_TRUE(connected);

    struct Colour {
      std::uint8_t r, g, b;
    };
    for (const Colour c : {Colour{255, 0, 0}, Colour{0, 0, 255}, Colour{0, 255, 0}}) {
      sender.colour(c.r, c.g, c.b);
      std::this_thread::sleep_for(300ms);  // a few frames of the new colour
      eval("shareTest.pixel()");
      auto pixel = report("pixel");
      ASSERT_TRUE(pixel);
      EXPECT_EQ((*pixel)["width"], 64);
      EXPECT_EQ((*pixel)["height"], 48);
      // Within the rounding of the video path's colour conversions.
      EXPECT_NEAR((*pixel)["r"].get<int>(), c.r, 40) << *pixel;
      EXPECT_NEAR((*pixel)["g"].get<int>(), c.g, 40) << *pixel;
      EXPECT_NEAR((*pixel)["b"].get<int>(), c.b, 40) << *pixel;
    }

    // The page stops the track: the socket closes, which ends the share.
    eval("shareTest.stop()");
    auto stopped = report("stopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["state"], "ended");
    EXPECT_TRUE(eventually([&] { return closed.load(); }, 1s)) << "the socket closed within a second";
  }

  // The shell closes the socket (the desktop ended the share): the track ends.
  socket = open_frame_socket(origin_, {});
  ASSERT_TRUE(socket);
  {
    Sender sender(**socket);
    eval("shareTest.start('" + (*socket)->address() + "')");
    auto started = report("started");
    ASSERT_TRUE(started && !started->contains("error")) << started.value_or(json());
  }
  socket->reset();
  EXPECT_TRUE(report("ended", 5s)) << "the page saw no end";
}

}  // namespace
}  // namespace quorva::testing
