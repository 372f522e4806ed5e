// The rules of a web view's screen shares where the desktop picks, against a
// sharer of the test's own: who is refused before the desktop is asked, one
// picker at a time, a new share taking the place of the old, and the page
// going ending everything.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/page_screen_share.hpp"

namespace quorva::platform::linux_backend {
namespace {

using nlohmann::json;

// Plays both the desktop and the web page around a PageScreenShare. A request that passes the
// checks reaches TestSharer, which records it with its events; the test fires those events as the
// desktop would, then drains the queue so that tasks posted to the loop run. Answers come back as
// scripts for a document, which the fixture stores and takes apart again.
class QueueLoop final : public EventLoop {
 public:
  void post(Task task) override { tasks_.push_back(std::move(task)); }
  bool is_main_thread() const override { return true; }
  void quit(int) override {}
  // The task is dropped, so no timer fires here; a test that needs a timeout must send it as an
  // event.
  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds, Task) override { return std::make_unique<Timer>(); }
  // Each task leaves the queue before it runs, so it may post more; those run in the same call,
  // which returns once the queue is empty.
  void drain() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

 private:
  std::deque<Task> tasks_;
};

// One share the desktop was asked for; the test plays the desktop.
struct Asked {
  std::string origin;
  std::string parent;
  ScreenShareEvents events;
  bool stopped = false;
};

// Keeps one entry per request, in order, so a test addresses a share by its index. The entry is
// shared with the returned handle, which lets a test read stopped after the handle is gone.
class TestSharer final : public ScreenSharer {
 public:
  std::unique_ptr<ScreenShare> share(const std::string& origin, const std::string& parent_window,
                                     ScreenShareEvents events) override {
    asked.push_back(std::make_shared<Asked>(Asked{origin, parent_window, std::move(events)}));
    return std::make_unique<Share>(asked.back());
  }
  std::vector<std::shared_ptr<Asked>> asked;

 private:
  struct Share final : ScreenShare {
    explicit Share(std::shared_ptr<Asked> a) : asked(std::move(a)) {}
    // Dropping the handle counts as stopping it, so the tests accept either way of ending a share.
    // A second stop() changes nothing.
    ~Share() override { stop(); }
    void stop() override { asked->stopped = true; }
    std::shared_ptr<Asked> asked;
  };
};

class PageShares : public ::testing::Test {
 protected:
  void SetUp() override {
    shares = make_page_screen_share(
        loop, sharer,
        {[](const std::string& address) { return address.starts_with("https://app.quorva.ai/"); },
         [this](const std::string& document, const std::string& script) { scripts.push_back({document, script}); },
         [] { return std::string("x11:2a"); }});
  }

  // What the page was told for its request: the outcome given to settle().
  json outcome(std::size_t index) {
    const std::string& script = scripts.at(index).second;
    const auto open = script.find("settle(");
    const auto comma = script.find(',', open);
    // The JSON sits between the first comma and the script's last character, which must be the
    // closing parenthesis. For settle(1,{}) the comma is at 8 and the size is 12, so substr(9, 2)
    // gives {}; a trailing semicolon would break the parse.
    return json::parse(script.substr(comma + 1, script.size() - comma - 2));
  }
  std::string number(std::size_t index) {
    const std::string& script = scripts.at(index).second;
    const auto open = script.find("settle(") + 7;
    return script.substr(open, script.find(',', open) - open);
  }

  // Plays the user's pick for the request at that index; at() throws if the desktop was not asked
  // that often.
  void start(std::size_t asked, int width = 1920, int height = 1080) {
    sharer.asked.at(asked)->events.started(ScreenShareSource{width, height, "window"});
    loop.drain();
  }

  QueueLoop loop;
  TestSharer sharer;
  std::vector<std::pair<std::string, std::string>> scripts;
  // Declared last, so it is destroyed first, while the loop, the sharer and the script list it
  // uses still exist.
  std::unique_ptr<PageScreenShare> shares;
};

TEST_F(PageShares, APageThatMayNotCaptureIsRefusedWithoutAskingTheDesktopAndBadRequestsAreIgnored) {
  for (const char* address : {"https://elsewhere.example/", "about:blank", "data:text/html,x", ""}) {
    SCOPED_TRACE(address);
    scripts.clear();
    shares->request("3", "doc", address);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, "doc");
    EXPECT_EQ(number(0), "3");
    EXPECT_EQ(outcome(0), (json{{"error", "NotAllowedError"}, {"message", "screen sharing is not allowed for this page"}}));
  }
  scripts.clear();
  // The address is allowed here, so the silence comes from the request text alone. The last one is
  // all digits but 16 long, so length counts too.
  for (const char* body : {"", "x", "1;alert(1)", "-1", "1e3", "1234567890123456"})
    shares->request(body, "doc", "https://app.quorva.ai/");
  EXPECT_TRUE(scripts.empty()) << "a request that is no number gets no answer";
  EXPECT_TRUE(sharer.asked.empty());
}

TEST_F(PageShares, OnePickerAtATimeAndAPickedShareAnswersWithItsSocketAndSource) {
  shares->request("1", "doc", "https://app.quorva.ai/meet?x=1");
  ASSERT_EQ(sharer.asked.size(), 1u);
  EXPECT_EQ(sharer.asked[0]->origin, "https://app.quorva.ai");
  EXPECT_EQ(sharer.asked[0]->parent, "x11:2a");
  shares->request("2", "doc", "https://app.quorva.ai/meet?x=1");
  // The second request is refused at once while the first still waits for a pick, so the first
  // script answers number 2.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(number(0), "2");
  EXPECT_EQ(outcome(0)["error"], "InvalidStateError");
  EXPECT_EQ(sharer.asked.size(), 1u) << "the desktop is asked once";

  start(0);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(number(1), "1");
  const json offer = outcome(1);
  EXPECT_TRUE(offer["address"].get<std::string>().starts_with("ws://127.0.0.1:")) << offer;
  EXPECT_EQ(offer["width"], 1920);
  EXPECT_EQ(offer["height"], 1080);
  EXPECT_EQ(offer["surface"], "window");
}

TEST_F(PageShares, ANewShareTakesThePlaceOfTheOldOnlyOncePicked) {
  shares->request("1", "doc", "https://app.quorva.ai/");
  start(0);
  // A second share, cancelled: the first goes on.
  shares->request("2", "doc", "https://app.quorva.ai/");
  ASSERT_EQ(sharer.asked.size(), 2u);
  EXPECT_FALSE(sharer.asked[0]->stopped) << "the old share ends only once the new one is picked";
  sharer.asked[1]->events.started(std::unexpected(ScreenShareError{ScreenShareFailure::Cancelled, "cancelled \"x\""}));
  loop.drain();
  // The quotes in the message must survive being put into a script, so the text has to be escaped
  // as JSON.
  EXPECT_EQ(outcome(1), (json{{"error", "NotAllowedError"}, {"message", "cancelled \"x\""}}));
  EXPECT_FALSE(sharer.asked[0]->stopped);
  // A third, picked: it replaces the first.
  shares->request("3", "doc", "https://app.quorva.ai/");
  start(2);
  EXPECT_TRUE(sharer.asked[0]->stopped);
  EXPECT_FALSE(sharer.asked[2]->stopped);
  // The desktop ends it: nothing is left open, and a new one can start.
  sharer.asked[2]->events.ended("the desktop ended the screen share");
  loop.drain();
  shares->request("4", "doc", "https://app.quorva.ai/");
  EXPECT_EQ(sharer.asked.size(), 4u);
}

TEST_F(PageShares, EachFailureReachesThePageAsItsOwnError) {
  const std::vector<std::pair<ScreenShareFailure, const char*>> cases{
      {ScreenShareFailure::Cancelled, "NotAllowedError"},   {ScreenShareFailure::Unavailable, "NotSupportedError"},
      {ScreenShareFailure::Busy, "InvalidStateError"},      {ScreenShareFailure::Timeout, "AbortError"},
      {ScreenShareFailure::Failed, "NotReadableError"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    shares->request(std::to_string(i), "doc", "https://app.quorva.ai/");
    // Each failure must also free the picker: otherwise the next request would be refused with
    // InvalidStateError and at(i) would throw.
    sharer.asked.at(i)->events.started(std::unexpected(ScreenShareError{cases[i].first, "why\n\\"}));
    loop.drain();
    EXPECT_EQ(outcome(i), (json{{"error", cases[i].second}, {"message", "why\n\\"}}));
  }
}

TEST_F(PageShares, ThePageGoingEndsItsShareAndDropsItsPicker) {
  shares->request("1", "doc", "https://app.quorva.ai/");
  start(0);
  shares->request("2", "doc", "https://app.quorva.ai/");
  // One share is running and one picker is open, and no drain() follows, so both must be stopped
  // within this call.
  shares->document_gone();
  EXPECT_TRUE(sharer.asked[0]->stopped);
  EXPECT_TRUE(sharer.asked[1]->stopped);
  // The new document may share at once.
  shares->request("1", "next", "https://app.quorva.ai/");
  EXPECT_EQ(sharer.asked.size(), 3u);
  shares.reset();
  EXPECT_TRUE(sharer.asked[2]->stopped) << "the web view closing ends it";
}

}  // namespace
}  // namespace quorva::platform::linux_backend
