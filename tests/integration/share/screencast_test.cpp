// Screen sharing's session services against real components: a PipeWire daemon
// and WirePlumber in a runtime folder of the test's own, a producer of known
// frames (quorva_screen_producer), the PipeWire reader, and the ScreenCast
// portal client against a test portal on the private session bus
// (test_screencast_portal.py).
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pipewire_reader.hpp"
#include "platform/linux/screen_share_link.hpp"
#include "platform/linux/screen_share_portal.hpp"
#include "platform/linux/screencast_portal.hpp"
#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using namespace platform::linux_backend;

// What the reader gave: frames' sizes and colours, whether it ended, and on
// which thread.
struct Seen {
  // Guards the other fields: the reader calls back on a thread of its own while the test polls.
  // frames() and why_ended() take it themselves and must not be called with it held, as std::mutex
  // is not recursive.
  std::mutex lock;
  // One entry per frame, so the length is the frame count and the last entry the latest size.
  std::vector<std::pair<int, int>> sizes;
  std::set<std::array<int, 3>> colours;
  std::vector<std::array<int, 3>> order;  // each new colour as it came
  // Empty as long as no end was reported; the tests compare with "" to show that nothing ended.
  std::string ended;
  bool on_main_thread = false;

  std::size_t frames() {
    std::lock_guard hold(lock);
    return sizes.size();
  }
  std::string why_ended() {
    std::lock_guard hold(lock);
    return ended;
  }
};

// The colour of a frame's centre pixel as red, green, blue.
std::array<int, 3> centre(const platform::ScreenFrame& f) {
  // The stride counts bytes, the width pixels of 4 bytes. In a 64x48 frame with stride 256 the
  // centre is at 24 * 256 + 32 * 4 = 6272.
  const std::uint8_t* p = f.pixels + (f.height / 2) * f.stride + (f.width / 2) * 4;
  const bool bgr = f.format == PixelFormat::BGRx || f.format == PixelFormat::BGRA;
  // Both layouts come out as red, green, blue, so one set of expected colours serves the four
  // formats. The fourth byte is left out, as it carries no colour.
  return bgr ? std::array<int, 3>{p[2], p[1], p[0]} : std::array<int, 3>{p[0], p[1], p[2]};
}

// Call it on the test's thread: that thread's id is captured as the one callbacks must not run on.
// The sink keeps a reference to `seen`, which has to outlive the reader.
PipeWireSink sink_into(Seen& seen) {
  const auto main = std::this_thread::get_id();
  return PipeWireSink{
      [&seen, main](const platform::ScreenFrame& f) {
        std::lock_guard hold(seen.lock);
        seen.sizes.emplace_back(f.width, f.height);
        auto c = centre(f);
        // Equal neighbours collapse into one entry. Five red frames and five green ones give two
        // entries, and a later red adds a third, whereas `colours` stops growing once it holds the
        // four.
        if (seen.order.empty() || seen.order.back() != c) seen.order.push_back(c);
        seen.colours.insert(c);
        // Stays true once set, so a single callback on the wrong thread is enough to fail the
        // check.
        seen.on_main_thread = seen.on_main_thread || std::this_thread::get_id() == main;
      },
      [&seen](const std::string& why) {
        std::lock_guard hold(seen.lock);
        seen.ended = why;
      }};
}

// The colour table of the producer. std::ranges::includes needs both ranges sorted, which std::set
// provides.
const std::set<std::array<int, 3>> kSent{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// PipeWire and WirePlumber for one test, in a runtime folder of its own (the
// session bus is the test desktop's: WirePlumber needs one).
class ScreenShare : public ::testing::Test {
 protected:
  // The environment is set before the first child starts, so that the children inherit it. The
  // daemon's socket must exist before WirePlumber starts, or it would have nothing to connect to.
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the private session bus";
    char pattern[] = "/tmp/quorva-pw-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    chmod(runtime_.c_str(), 0700);
    // Set in the test process itself, so the reader called from the tests finds this daemon as
    // well as the children do.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // No configuration of the user's own (the tests share HOME).
    setenv("PIPEWIRE_CONFIG_DIR", "/usr/share/pipewire", 1);
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pipewire"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(runtime_ + "/pipewire-0"); }, 10s))
        << daemon_->stderr_text();
    session_manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/wireplumber"});
  }

  // Clients go before the daemon they are connected to, and the folder with its socket goes last.
  void TearDown() override {
    producer_.reset();
    session_manager_.reset();
    daemon_.reset();
    std::filesystem::remove_all(runtime_);
  }

  // Starts the producer; its node id.
  std::uint32_t produce(const std::string& format, int width, int height) {
    producer_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        build_path("tests/integration/share/quorva_screen_producer"), format, std::to_string(width),
        std::to_string(height)});
    auto line = producer_->wait_for("node ", 10s);
    EXPECT_TRUE(line) << producer_->stderr_text();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a producer that gave no id
    // is recorded as a failure and the test goes on with 0. "node 42" gives 42: the prefix is five
    // characters long.
    return line ? static_cast<std::uint32_t>(std::stoul(line->substr(5))) : 0;
  }

  std::string runtime_;
  std::unique_ptr<ChildProcess> daemon_, session_manager_, producer_;
};

TEST_F(ScreenShare, TheReaderGetsEachPixelFormatAtItsSizeWithTheColoursSentOffTheMainThread) {
  for (const char* format : {"BGRx", "RGBx", "BGRA", "RGBA"}) {
    SCOPED_TRACE(format);
    Seen seen;
    const auto node = produce(format, 64, 48);
    // An empty descriptor makes the reader connect to the daemon by itself. The portal tests hand
    // over the descriptor they were granted instead.
    auto reader = read_pipewire_stream(UniqueFd(), node, sink_into(seen));
    ASSERT_TRUE(reader) << reader.error().message;
    // 25 frames in a row touch at least five runs of one colour, as a run lasts 5 frames. Asking
    // below for only three entries in `order` leaves room for frames that were dropped.
    ASSERT_TRUE(eventually([&] { return seen.frames() >= 25; }, 10s)) << seen.frames() << " frames";
    // The reader is ended before the lock is taken. Its callbacks need the same lock, so a reset
    // that waited for one of them would hang if the test held it.
    reader->reset();
    std::lock_guard hold(seen.lock);
    // Turning the list into a set shows that no frame had another size, not just that the last one
    // was right.
    EXPECT_EQ(std::set(seen.sizes.begin(), seen.sizes.end()), (std::set<std::pair<int, int>>{{64, 48}}));
    EXPECT_TRUE(std::ranges::includes(kSent, seen.colours)) << "only colours that were sent";
    EXPECT_GE(seen.order.size(), 3u) << "the colours change as sent";
    EXPECT_FALSE(seen.on_main_thread);
    EXPECT_EQ(seen.ended, "") << "ending the reader reports nothing";
    producer_.reset();
  }
}

TEST_F(ScreenShare, TheReaderFollowsASizeChangeOutlastsAStallAndEndsWithTheStream) {
  Seen seen;
  const auto node = produce("BGRx", 64, 48);
  auto reader = read_pipewire_stream(UniqueFd(), node, sink_into(seen));
  ASSERT_TRUE(reader) << reader.error().message;
  ASSERT_TRUE(eventually([&] { return seen.frames() >= 5; }, 10s));

  producer_->send("size 32 16");
  // Looks at the last size only, since frames of 64x48 may still arrive after the command was
  // sent.
  auto resized = [&] {
    std::lock_guard hold(seen.lock);
    return !seen.sizes.empty() && seen.sizes.back() == std::pair{32, 16};
  };
  ASSERT_TRUE(eventually(resized, 10s));

  // Ten seconds without a frame: the stream stays open, and frames come again.
  producer_->send("stall");
  // Gives the command time to arrive and frames under way time to land before the count is taken.
  std::this_thread::sleep_for(300ms);
  const auto before = seen.frames();
  std::this_thread::sleep_for(10s);
  // At 30 frames a second an unstalled source would add about 300 frames in this time; one late
  // frame is tolerated.
  EXPECT_LE(seen.frames(), before + 1);
  EXPECT_EQ(seen.why_ended(), "");
  producer_->send("resume");
  EXPECT_TRUE(eventually([&] { return seen.frames() >= before + 5; }, 5s));

  producer_->close_stdin();  // the producer ends, and its node with it
  EXPECT_TRUE(eventually([&] { return !seen.why_ended().empty(); }, 5s));
  EXPECT_EQ(seen.why_ended(), "the shared source is gone");
}

TEST_F(ScreenShare, ReadingFromAnUnreachableRemoteFailsWithAClearText) {
  // The daemon keeps running, but without the socket's path no new client can reach it. The node
  // id passed below plays no part, as connecting fails first.
  std::filesystem::remove(runtime_ + "/pipewire-0");
  Seen seen;
  auto reader = read_pipewire_stream(UniqueFd(), 1, sink_into(seen));
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message, "could not reach PipeWire for the screen share");
}

// --- the portal client, with the test portal ---

// Runs the default main context (the test thread's) until `done` holds.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The portal client's answers come through GLib's default main context, which runs only while
  // something iterates it, so waiting for them with a plain sleep would not work. The iteration
  // does not block, which lets the deadline be checked when nothing arrives. With a condition that
  // is never true, this simply runs the context for the given time.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  // Asked once more, so that a condition met by the very last iteration still counts.
  return done();
}

class ScreenCastPortal : public ScreenShare {
 protected:
  // Waits for "ready" so that a share opened next does not race the portal to the bus. The caller
  // owns the process, and how long it keeps it decides how long the portal is there.
  std::unique_ptr<ChildProcess> start_portal(std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  source_path("tests/integration/share/test_screencast_portal.py")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto portal = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(portal->wait_for("ready", 10s)) << portal->stderr_text();
    return portal;
  }

  // Opens a share and waits for its outcome.
  std::optional<ScreenCastResult> share(ScreenCastOptions options = {}) {
    // Cleared first, so that a second share in one test cannot be answered by the result of the
    // one before.
    outcome.reset();
    closed = false;
    // The new session is opened before the assignment drops the previous one.
    session = open_screencast(
        std::move(options), [this](ScreenCastResult r) { outcome = std::move(r); }, [this] { closed = true; });
    spin_until([&] { return outcome.has_value(); }, 15s);
    // The result has three outcomes: no value if nothing came within 15 seconds, an error if the
    // share failed, or the grant. That is why the tests check first the optional and then what it
    // holds.
    return std::move(outcome);
  }

  std::optional<ScreenCastResult> outcome;
  bool closed = false;
  // Kept after share() returns, so that a test can close the session or ask whether it is live.
  // Being declared last, it is destroyed before `outcome` and `closed`, which its callbacks write.
  std::unique_ptr<ScreenCastSession> session;
};

TEST_F(ScreenCastPortal, AGrantedShareStreamsThePickedNodeAndStopClosesTheSession) {
  const auto node = produce("RGBA", 64, 48);
  auto portal = start_portal({"--node", std::to_string(node), "--token-out", "tok-new"});
  ScreenCastOptions options;
  options.restore_token = "tok-old";
  auto result = share(options);
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << (*result).error().message;
  ScreenCastGrant& grant = **result;
  // Node, size and token are those the producer and the portal were started with, so this shows
  // they pass through the client unchanged.
  EXPECT_EQ(grant.start, (ScreenCastStart{{{node, 64, 48, kSourceMonitor, {}}}, "tok-new"}));
  EXPECT_EQ(grant.version, 5u);
  EXPECT_TRUE(session->live());

  // What the portal was asked: monitors and windows, one of them, the cursor
  // drawn in, the grant kept, and the token of the last share offered.
  auto select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  // The options are matched as GVariant prints them. The 3 is the sum of 1 for monitors and 2 for
  // windows, cursor mode 2 is the embedded cursor, and persist mode 2 lasts until the grant is
  // revoked.
  for (const char* option : {"'types': <uint32 3>", "'multiple': <false>", "'cursor_mode': <uint32 2>",
                             "'persist_mode': <uint32 2>", "'restore_token': <'tok-old'>"})
    EXPECT_NE(select->find(option), std::string::npos) << option << " in " << *select;

  // The remote the portal gave reads the picked node.
  Seen seen;
  // The descriptor is moved into the reader, so the grant no longer holds it after this line.
  auto reader = read_pipewire_stream(std::move(grant.pipewire), grant.start.streams[0].node_id, sink_into(seen));
  ASSERT_TRUE(reader) << reader.error().message;
  ASSERT_TRUE(eventually([&] { return seen.frames() >= 10; }, 10s));
  {
    std::lock_guard hold(seen.lock);
    EXPECT_TRUE(std::ranges::includes(kSent, seen.colours));
  }

  // Stopping closes the portal session at once.
  const auto stopped = std::chrono::steady_clock::now();
  // Reading stops before the session that granted the stream is closed. The one-second bound
  // covers both steps, as the clock was read before them.
  reader->reset();
  session->close();
  EXPECT_FALSE(session->live());
  EXPECT_TRUE(portal->wait_for("closed ", 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
}

TEST_F(ScreenCastPortal, TheDesktopEndingTheSessionIsReported) {
  // No producer runs here: the stream is not read, so the portal may name a node that does not
  // exist.
  auto portal = start_portal({"--node", "7"});
  auto result = share();
  ASSERT_TRUE(result && *result);
  portal->send("close");
  // The closing arrives as an event on the main context, hence spin_until and not eventually(),
  // under which it would go unseen.
  EXPECT_TRUE(spin_until([&] { return closed; }, 5s));
  EXPECT_FALSE(session->live());
}

TEST_F(ScreenCastPortal, EachWayAShareCanFailIsToldApart) {
  struct Case {
    std::vector<std::string> portal;  // empty: no portal on the bus
    ScreenCastFailure kind;
    std::string message;
  };
  // One row for each outcome: a refusal by the user, a Start left unanswered, an answer of the
  // wrong type, and no portal at all.
  const std::vector<Case> cases{
      {{"--node", "7", "--cancel"}, ScreenCastFailure::Cancelled, "the user cancelled the screen share"},
      {{"--node", "7", "--silent", "Start"}, ScreenCastFailure::Timeout,
       "the desktop portal did not answer Start in time"},
      {{"--node", "7", "--bad-results"}, ScreenCastFailure::BadAnswer,
       "the desktop portal answered Start with results of another type"},
      {{}, ScreenCastFailure::NoPortal, "the desktop portal offers no screen sharing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<ChildProcess> portal;
    // The process belongs to this round of the loop and ends with it, so the last row finds no
    // portal left over from the row before.
    if (!c.portal.empty()) portal = start_portal(c.portal);
    ScreenCastOptions options;
    // Brings the unanswered Start to its timeout after one second, well inside the 15 seconds that
    // share() waits.
    options.pick_timeout = 1s;
    auto result = share(options);
    ASSERT_TRUE(result) << "no answer at all";
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, c.kind);
    EXPECT_EQ(result->error().message, c.message);
    EXPECT_FALSE(session->live());
    // A share that failed leaves no portal session open.
    if (portal) {
      EXPECT_TRUE(portal->wait_for("closed ", 2s)) << "the session was closed";
    }
  }
}

// Persist mode and restore tokens came with version 4 of the ScreenCast portal. The portal is
// given a token to hand out all the same, which shows that the client leaves both out of its
// request and ignores such a token in the answer.
TEST_F(ScreenCastPortal, APortalBeforeVersionFourIsNotAskedToKeepTheGrant) {
  auto portal = start_portal({"--node", "7", "--version", "3", "--token-out", "ignored"});
  ScreenCastOptions options;
  options.restore_token = "tok-old";
  auto result = share(options);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->start.restore_token, std::nullopt);
  auto select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  EXPECT_EQ(select->find("persist_mode"), std::string::npos) << *select;
  EXPECT_EQ(select->find("restore_token"), std::string::npos) << *select;
}

// --- the sharer: portal, tokens and reader together ---

// The default main context, run by the test's own thread.
class MainContextLoop final : public platform::EventLoop {
 public:
  // The task is moved to the heap because it runs later, when spin_until next iterates the
  // context. It runs once, and the destroy callback frees it even if the source is removed before
  // it ran. GLib allows sources to be added from other threads, so the reader's thread may post
  // too.
  void post(platform::Task task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<platform::Task*>(data))();
          return G_SOURCE_REMOVE;
        },
        new platform::Task(std::move(task)), [](gpointer data) { delete static_cast<platform::Task*>(data); });
  }
  // Compares with the thread that built the fixture, which is also the one that runs spin_until.
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  void quit(int) override {}
  // The task is dropped and does not run, so nothing tested through this loop can depend on its
  // timers.
  std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds, platform::Task) override {
    return std::make_unique<platform::Timer>();
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
};

// One share's events as they came.
struct ShareSeen {
  // No value means no answer yet; with a value, it holds either the source or the error.
  std::optional<std::expected<platform::ScreenShareSource, platform::ScreenShareError>> started;
  std::optional<std::string> ended;
  // Atomic because frames are counted away from the test's thread: the tests poll this with
  // eventually(), which does not run the main context.
  std::atomic<int> frames{0};

  platform::ScreenShareEvents events() {
    return {[this](auto outcome) { started = std::move(outcome); },
            [this](const platform::ScreenFrame&) { ++frames; }, [this](const std::string& why) { ended = why; }};
  }
};

class PortalSharer : public ScreenCastPortal {
 protected:
  // The base fixture comes first, since the token file lies in the runtime folder it creates. The
  // three-second pick timeout lets a test sit through a picker nobody answers.
  void SetUp() override {
    ScreenCastPortal::SetUp();
    tokens_file = runtime_ + "/data/tokens";
    ScreenCastOptions timeouts;
    timeouts.pick_timeout = 3s;
    sharer = make_portal_screen_sharer(loop, RestoreTokenStore(tokens_file), timeouts);
  }
  void TearDown() override {
    // The sharer goes while the daemon and the bus it uses are still up.
    sharer.reset();
    ScreenCastPortal::TearDown();
  }

  MainContextLoop loop;
  std::string tokens_file;
  std::unique_ptr<platform::ScreenSharer> sharer;
};

TEST_F(PortalSharer, ASecondShareOfTheOriginOffersTheTokenTheFirstWasGivenAndStopReleasesAtOnce) {
  const auto node = produce("BGRx", 64, 48);
  auto portal = start_portal({"--node", std::to_string(node), "--token-out", "tok-A"});
  ShareSeen first;
  auto share = sharer->share("https://app.example", "", first.events());
  ASSERT_TRUE(spin_until([&] { return first.started.has_value(); }, 10s));
  ASSERT_TRUE(*first.started) << first.started->error().message;
  EXPECT_EQ((*first.started)->width, 64);
  EXPECT_EQ((*first.started)->surface, "monitor");
  // eventually() is enough for frames, which need no main context; the answers above and below
  // need spin_until.
  ASSERT_TRUE(eventually([&] { return first.frames >= 5; }, 10s));
  auto select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  EXPECT_EQ(select->find("restore_token"), std::string::npos) << "nothing stored yet: " << *select;

  const auto stopped = std::chrono::steady_clock::now();
  share->stop();
  // Read after stop() has returned. The 300 ms below would hold about nine frames at 30 a second,
  // so a stream still running would change the count.
  const int frames = first.frames;
  EXPECT_TRUE(portal->wait_for("closed ", 1s)) << portal->stderr_text() << [&] {
    std::string all;
    for (const auto& l : portal->lines()) all += l + "\n";
    return all;
  }();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
  spin_until([] { return false; }, 300ms);
  EXPECT_EQ(first.frames, frames) << "no frame after stop";
  EXPECT_FALSE(first.ended) << "stop reports no end";

  // The same origin offers the token; another origin has none.
  ShareSeen second, other;
  share = sharer->share("https://app.example", "", second.events());
  ASSERT_TRUE(spin_until([&] { return second.started.has_value(); }, 10s));
  select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  EXPECT_NE(select->find("'restore_token': <'tok-A'>"), std::string::npos) << *select;
  // Dropped explicitly, because assigning the next share would open it before the old one is
  // destroyed.
  share.reset();
  share = sharer->share("https://other.example", "", other.events());
  ASSERT_TRUE(spin_until([&] { return other.started.has_value(); }, 10s));
  select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  EXPECT_EQ(select->find("restore_token"), std::string::npos) << *select;
}

TEST_F(PortalSharer, ATokenTheDesktopDidNotHonourIsForgotten) {
  // Written through stores of their own, while the sharer has had its store since SetUp. The token
  // reaches the request only because the sharer's store looks in the file when a share starts.
  ASSERT_TRUE(RestoreTokenStore(tokens_file).put("https://app.example", "stale"));
  ASSERT_TRUE(RestoreTokenStore(tokens_file).put("https://other.example", "kept"));
  auto portal = start_portal({"--node", "7"});  // grants without a token: it picked anew
  ShareSeen seen;
  auto share = sharer->share("https://app.example", "", seen.events());
  ASSERT_TRUE(spin_until([&] { return seen.started.has_value(); }, 10s));
  ASSERT_TRUE(*seen.started) << seen.started->error().message;
  auto select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  EXPECT_NE(select->find("'restore_token': <'stale'>"), std::string::npos) << *select;
  // Only the origin that offered the refused token loses it; the other origin's entry in the same
  // file has to survive.
  EXPECT_EQ(RestoreTokenStore(tokens_file).get("https://app.example"), std::nullopt);
  EXPECT_EQ(RestoreTokenStore(tokens_file).get("https://other.example"), "kept");
}

TEST_F(PortalSharer, OnePickerAtATimeAndTheDesktopOrTheSourceEndingEndsTheShare) {
  const auto node = produce("BGRx", 64, 48);
  {
    // A portal that leaves Start unanswered keeps the first picker open until the sharer's
    // three-second timeout.
    auto silent = start_portal({"--node", std::to_string(node), "--silent", "Start"});
    ShareSeen picking, again;
    auto first = sharer->share("https://app.example", "", picking.events());
    // Refused as busy while the first is still undecided. The order of the checks below matters:
    // the second answer has to come before the first times out.
    auto second = sharer->share("https://app.example", "", again.events());
    ASSERT_TRUE(spin_until([&] { return again.started.has_value(); }, 5s));
    ASSERT_FALSE(*again.started);
    EXPECT_EQ(again.started->error().kind, platform::ScreenShareFailure::Busy);
    EXPECT_FALSE(picking.started) << "the first picker is still open";
    ASSERT_TRUE(spin_until([&] { return picking.started.has_value(); }, 10s));
    EXPECT_EQ(picking.started->error().kind, platform::ScreenShareFailure::Timeout);
  }
  spin_until([] { return false; }, 300ms);  // the silent portal's name is released

  auto portal = start_portal({"--node", std::to_string(node)});
  ShareSeen closed_by_desktop;
  auto share = sharer->share("https://app.example", "", closed_by_desktop.events());
  ASSERT_TRUE(spin_until([&] { return closed_by_desktop.started.has_value(); }, 10s));
  ASSERT_TRUE(*closed_by_desktop.started) << closed_by_desktop.started->error().message;
  // This end comes from the portal's session, the next one from PipeWire when the producer's node
  // goes. The reason given to `ended` tells them apart.
  portal->send("close");
  ASSERT_TRUE(spin_until([&] { return closed_by_desktop.ended.has_value(); }, 5s));
  EXPECT_EQ(*closed_by_desktop.ended, "the desktop ended the screen share");

  ShareSeen source_gone;
  share = sharer->share("https://app.example", "", source_gone.events());
  ASSERT_TRUE(spin_until([&] { return source_gone.started.has_value(); }, 10s));
  ASSERT_TRUE(eventually([&] { return source_gone.frames >= 3; }, 10s));
  producer_->close_stdin();
  ASSERT_TRUE(spin_until([&] { return source_gone.ended.has_value(); }, 5s));
  EXPECT_EQ(*source_gone.ended, "the shared source is gone");
  EXPECT_TRUE(portal->wait_for("closed ", 2s)) << "the portal session is closed too";
}

TEST_F(PortalSharer, ALinkWhosePickerIsCancelledOffersNothing) {
  auto portal = start_portal({"--node", "7", "--cancel"});
  std::optional<std::expected<ScreenShareOffer, platform::ScreenShareError>> offer;
  bool ended = false;
  auto link = link_screen_share(loop, *sharer, "quorva://localhost", "",
                                {[&](auto ready) { offer = std::move(ready); }, [&](const std::string&) { ended = true; }});
  ASSERT_TRUE(spin_until([&] { return offer.has_value(); }, 10s));
  ASSERT_FALSE(*offer);
  EXPECT_EQ(offer->error().kind, platform::ScreenShareFailure::Cancelled);
  EXPECT_EQ(offer->error().message, "the user cancelled the screen share");
  // Leaves time for a stray end to arrive. A link that offered nothing has nothing to end, so only
  // the failed offer may be reported.
  spin_until([] { return false; }, 200ms);
  EXPECT_FALSE(ended);
}

// --- the whole route: PipeWire, the portal, the sharer, the frame socket and
// the page's track in the real engine ---

class SharedToThePage : public PortalSharer {
 protected:
  void SetUp() override {
    // Skips before the daemon and the shell are started. GoogleTest still runs TearDown after a
    // skip, which is why that checks shell_ before using it.
    if (!engine_is("qtwebengine")) GTEST_SKIP() << "only Qt WebEngine makes a video track of frames";
    PortalSharer::SetUp();
    pages_ = runtime_ + "/pages";
    std::filesystem::create_directories(pages_);
    std::filesystem::copy_file(source_path("tests/pages/share/index.html"), pages_ + "/index.html");
    shell_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "XDG_DATA_HOME=" + runtime_ + "/data", "XDG_CACHE_HOME=" + runtime_ + "/cache",
        build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir", pages_});
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell_->stderr_text();
    // The frame socket admits only pages of the origin it was opened for, so the link has to be
    // given the page's real one.
    origin_ = (*loaded)["origin"];
    std::ifstream in(source_path("platform/linux/page_screen_share.js"));
    std::stringstream script;
    script << in.rdbuf();
    // Dumping the script as JSON gives a string literal in which line breaks are escaped, so the
    // whole file fits on one command line for the shell.
    eval("eval(" + nlohmann::json(script.str()).dump() + ")");
  }
  void TearDown() override {
    // The link is dropped first, while the sharer behind it still exists; the base fixture resets
    // that later.
    link.reset();
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(10s);
    }
    PortalSharer::TearDown();
  }

  void eval(const std::string& script) { ASSERT_TRUE(shell_->ask("eval " + script, "ok")); }
  // The page's next report with `tag`, while the test's main context runs.
  std::optional<nlohmann::json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    // Switches between reading the shell for 20 ms and running the main context for 10 ms. Reading
    // alone would hold up the link and the portal, whose work on the main context the awaited
    // report may depend on.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (auto found = reports_.next(*shell_, tag, 20ms)) return found;
      spin_until([] { return false; }, 10ms);
    }
    return std::nullopt;
  }

  // Opens a link and gives its address to the page; the page's "started" report.
  std::optional<nlohmann::json> share_to_page() {
    // Cleared so that the wait below cannot be met by the offer of an earlier share, nor `ended`
    // carry its reason over.
    offer.reset();
    ended.reset();
    link = link_screen_share(loop, *sharer, origin_, "",
                             {[this](auto ready) { offer = std::move(ready); },
                              [this](const std::string& why) { ended = why; }});
    // A missing offer and a failed one both end here, with the error's text if there is one. The
    // address may be read only after this check.
    if (!spin_until([&] { return offer.has_value(); }, 10s) || !*offer) {
      ADD_FAILURE() << (offer ? offer->error().message : "no answer");
      return std::nullopt;
    }
    eval("shareTest.start('" + (*offer)->address + "')");
    return report("started");
  }

  std::string pages_;
  std::string origin_;
  std::unique_ptr<ChildProcess> shell_;
  PageReports reports_;
  std::optional<std::expected<ScreenShareOffer, platform::ScreenShareError>> offer;
  std::optional<std::string> ended;
  std::unique_ptr<ScreenShareLink> link;
};

TEST_F(SharedToThePage, ThePickedSourceReachesTheVideoAndEitherEndEndsTheOther) {
  const auto node = produce("BGRx", 64, 48);
  auto portal = start_portal({"--node", std::to_string(node)});
  auto started = share_to_page();
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, (nlohmann::json{{"tag", "started"}, {"kind", "video"}, {"state", "live"}, {"width", 64},
                                      {"height", 48}, {"frameRate", 30}, {"displaySurface", "monitor"}}));

  // What the <video> shows is one of the producer's colours, at its size.
  eval("shareTest.pixel()");
  auto pixel = report("pixel");
  ASSERT_TRUE(pixel);
  EXPECT_EQ((*pixel)["width"], 64);
  EXPECT_EQ((*pixel)["height"], 48);
  const std::array<int, 3> shown{(*pixel)["r"].get<int>(), (*pixel)["g"].get<int>(), (*pixel)["b"].get<int>()};
  EXPECT_TRUE(std::ranges::any_of(kSent, [&](const auto& c) {
    // The video path converts colours, so a channel may be off by 40: red shown as 230, 20, 10
    // passes with differences of 25, 20 and 10. The sent colours differ by 255 in at least one
    // channel, so one pixel cannot match two of them.
    return std::abs(c[0] - shown[0]) <= 40 && std::abs(c[1] - shown[1]) <= 40 && std::abs(c[2] - shown[2]) <= 40;
  })) << *pixel;

  // The page stops its track: the portal session is closed within a second.
  const auto stopped = std::chrono::steady_clock::now();
  eval("shareTest.stop()");
  // The link reports the end on the main context, which must run before `ended` can be set.
  ASSERT_TRUE(spin_until([&] { return ended.has_value(); }, 2s));
  EXPECT_EQ(*ended, "the page stopped the share");
  EXPECT_TRUE(portal->wait_for("closed ", 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);

  // The desktop ends the next share: the page's track ends.
  started = share_to_page();
  ASSERT_TRUE(started && !started->contains("error")) << started.value_or(nlohmann::json());
  portal->send("close");
  EXPECT_TRUE(report("ended", 5s)) << "the page saw no end";
  // Needs no spinning of its own, since report() ran the main context while it waited for the
  // page.
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, "the desktop ended the screen share");
}


// --- getDisplayMedia() in the real engine, where the desktop picks (a Wayland
// session): the shell's own route, from the page's call through the portal
// and PipeWire back to the page's track ---

class DisplayMedia : public ScreenCastPortal {
 protected:
  // Only the daemon, the portal and the shell are set up. The shell does its own sharing here, so
  // the fixture builds no sharer and no link.
  void SetUp() override {
    if (!engine_is("qtwebengine")) GTEST_SKIP() << "only Qt WebEngine makes a video track of frames";
    ScreenCastPortal::SetUp();
    pages_ = runtime_ + "/pages";
    std::filesystem::create_directories(pages_);
    std::filesystem::copy_file(source_path("tests/pages/share/index.html"), pages_ + "/index.html");
    // The session says it is Wayland's; the shell itself still draws on the
    // test desktop's X server, as under XWayland.
    shell_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "XDG_SESSION_TYPE=wayland", "XDG_DATA_HOME=" + runtime_ + "/data",
        "XDG_CACHE_HOME=" + runtime_ + "/cache", build_path("tests/integration/quorva_test_shell"), "--start-url",
        "index.html", "--assets-dir", pages_});
    ASSERT_TRUE(report("loaded", 30s)) << "the page did not load; stderr: " << shell_->stderr_text();
  }
  void TearDown() override {
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(10s);
    }
    ScreenCastPortal::TearDown();
  }

  // Runs a script in the page without waiting for the shell's "ok", so that
  // no report that comes first is passed over.
  void run(const std::string& script) { shell_->send("eval " + script); }
  // Plain reading is enough in this fixture: the portal's answers go to the shell's process, and
  // the test has no main context work to keep going.
  std::optional<nlohmann::json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    return reports_.next(*shell_, tag, timeout);
  }
  // The page's call, and what came of it.
  std::optional<nlohmann::json> display() {
    // The page reports "started" for a refusal too, with an "error" member, so callers have to
    // look at what the report holds.
    run("shareTest.display()");
    return report("started");
  }
  // Whether the colour shown by the <video> `id` is one of the producer's.
  void expect_sent_colour(const std::string& id) {
    run("shareTest.pixel('" + id + "')");
    auto pixel = report("pixel");
    ASSERT_TRUE(pixel) << "the " << id << " video showed no frame";
    // Only asks for a frame of some size, as this also serves the call's far side, where the size
    // is not compared.
    EXPECT_GT((*pixel)["width"].get<int>(), 0);
    const std::array<int, 3> shown{(*pixel)["r"].get<int>(), (*pixel)["g"].get<int>(), (*pixel)["b"].get<int>()};
    EXPECT_TRUE(std::ranges::any_of(kSent, [&](const auto& c) {
      return std::abs(c[0] - shown[0]) <= 40 && std::abs(c[1] - shown[1]) <= 40 && std::abs(c[2] - shown[2]) <= 40;
    })) << id << ": " << *pixel;
  }

  std::string pages_;
  std::unique_ptr<ChildProcess> shell_;
  PageReports reports_;
};

TEST_F(DisplayMedia, ThePickedSourceReachesTheVideoAndACallAndEndsWithTheTrackTheDesktopOrThePage) {
  const auto node = produce("BGRx", 64, 48);
  // The token is handed out with the first grant and should come back in the request of the second
  // share, checked below.
  auto portal = start_portal({"--node", std::to_string(node), "--token-out", "tok-1"});

  auto started = display();
  ASSERT_TRUE(started) << shell_->stderr_text();
  EXPECT_EQ(*started, (nlohmann::json{{"tag", "started"}, {"kind", "video"}, {"state", "live"}, {"width", 64},
                                      {"height", 48}, {"frameRate", 30}, {"displaySurface", "monitor"}}));
  auto parent = portal->wait_for("parent ", 5s);
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->starts_with("parent x11:")) << "the picker belongs to the window: " << *parent;
  expect_sent_colour("video");

  // Through a call: the far side's video shows the shared colours.
  run("shareTest.call()");
  auto calling = report("calling");
  ASSERT_TRUE(calling);
  EXPECT_FALSE(calling->contains("error")) << *calling;
  // Checks the receiving video of the call and not the local one, so the shared frames must have
  // passed through the connection.
  expect_sent_colour("far");

  // The page stops its track: the portal session is closed. (At once: the
  // bound is generous for a loaded machine; the 1 s figure is not a test's.)
  run("shareTest.stop()");
  EXPECT_TRUE(portal->wait_for("closed ", 5s));

  // The next share offers the desktop's token of the last; the desktop ends it.
  started = display();
  ASSERT_TRUE(started && !started->contains("error")) << started.value_or(nlohmann::json());
  auto select = portal->wait_for("call SelectSources ", 5s);
  ASSERT_TRUE(select);
  EXPECT_NE(select->find("'restore_token': <'tok-1'>"), std::string::npos) << *select;
  portal->send("close");
  EXPECT_TRUE(report("ended", 5s)) << "the page saw no end";

  // A reload ends the share of the page before, as the new document comes.
  reports_.clear();
  started = display();
  ASSERT_TRUE(started && !started->contains("error")) << started.value_or(nlohmann::json());
  // The track is not stopped by the page's script here; the shell has to end the share because its
  // document goes away.
  run("location.reload()");
  EXPECT_TRUE(portal->wait_for("closed ", 5s)) << "the share outlived its page";
}

TEST_F(DisplayMedia, EachRefusalRejectsWithItsOwnErrorAndAnotherOriginNeverReachesTheDesktop) {
  struct Refusal {
    std::string error;
    std::string message;
  };
  // A member missing from the report is read as "", so a share granted by mistake fails the
  // comparison and prints the report instead of throwing.
  auto refused = [&](const Refusal& expected) {
    auto started = display();
    ASSERT_TRUE(started) << "no answer at all";
    EXPECT_EQ(started->value("error", ""), expected.error) << *started;
    EXPECT_EQ(started->value("message", ""), expected.message) << *started;
  };

  // A picker that stays open: a second call is refused at once, and the page
  // going drops the picker.
  {
    auto portal = start_portal({"--node", "7", "--silent", "Start"});
    // Started without waiting for a report, since this picker stays unanswered.
    run("shareTest.display()");
    // The second call may only come once the picker is known to be open; otherwise it could
    // overtake the first, and the refusal would prove nothing.
    ASSERT_TRUE(portal->wait_for("call Start ", 10s));
    refused({"InvalidStateError", "a screen share is being chosen already"});
    run("location.reload()");
    EXPECT_TRUE(portal->wait_for("closed ", 2s)) << "the picker outlived its page";
    ASSERT_TRUE(report("loaded", 15s));
    // Discards reports left from the page before the reload, so that the next case does not take
    // one for its own answer.
    reports_.clear();
  }
  {
    auto portal = start_portal({"--node", "7", "--cancel"});
    refused({"NotAllowedError", "the user cancelled the screen share"});
  }
  // Both portals above ended with their blocks, so none is on the bus for this call.
  refused({"NotSupportedError", "the desktop portal offers no screen sharing"});

  // A page of another origin, though a secure one, is refused, and the
  // desktop is never asked.
  auto portal = start_portal({"--node", "7"});
  // Port 0 lets the system choose a free port, and -u makes Python print the line that names it
  // without buffering.
  ChildProcess server({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", pages_,
                       "0"});
  auto serving = server.wait_for("Serving HTTP on ", 10s);
  ASSERT_TRUE(serving) << server.stderr_text();
  // Takes the text between " port ", six characters long, and the next space: "port 40123 (" gives
  // "40123".
  const auto port = serving->substr(serving->find(" port ") + 6, serving->find(' ', serving->find(" port ") + 6) -
                                                                    serving->find(" port ") - 6);
  run("location.href = 'http://127.0.0.1:" + port + "/index.html'");
  auto loaded = report("loaded", 15s);
  ASSERT_TRUE(loaded);
  // Makes sure the page really moved to the other origin, or the refusal below would be tested on
  // the wrong page.
  ASSERT_EQ((*loaded)["origin"], "http://127.0.0.1:" + port);
  refused({"NotAllowedError", "screen sharing is not allowed for this page"});
  // The prefix matches a call of whatever method, and the portal is running, so a request would
  // show up. The wait gives a late one half a second to appear.
  EXPECT_FALSE(portal->wait_for("call ", 500ms)) << "the desktop was asked for another origin";
}

}  // namespace
}  // namespace quorva::testing
