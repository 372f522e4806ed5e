// The offline page and its recovery on the fake window shell: when it shows,
// what it says, and when the failed address is tried again.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "app/offline_page.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::app {
namespace {

using namespace std::chrono_literals;
using platform::LoadError;
using platform::WindowEvent;
using platform::WindowEventKind;

// Drives the offline page by firing page-load events at a fake window and looking at the error
// pages, timers and logged load_url calls that follow. The fixture installs the page and wraps
// app.run in run, and the fake calls the test's body while the app is running. Each fixture test
// therefore sets body first and then calls run(). Waits pass by advancing the fake loop, so
// minutes take no real time. The last test needs no app and renders the page directly.
constexpr const char* kAddress = "https://app.quorva.test/join/1";

class OfflinePageTest : public ::testing::Test {
 protected:
  OfflinePageTest() : app(fake, [](const std::string&) {}) {
    auto config = build_config({"https://app.quorva.test/", "1.0.0", {}});
    EXPECT_TRUE(config);
    // Installed before run, so that it is in place when the app starts; the service is looked up
    // only once the app is running.
    install_offline_page(app);
    fake.while_running = [this](fake::FakeBackend&) {
      window = fake.window("main");
      page = app.service<OfflinePage>();
      // Drops what start-up logged, including any first load, so that loads() counts only what the
      // test causes.
      fake.log.clear();
      // Calling an empty std::function would throw, so a test without a body just runs the app.
      if (body) body();
    };
    // The configuration is copied into the closure's shared pointer, so it outlives the
    // constructor's local variable.
    run = [this, config = std::make_shared<const Config>(*config)] { return app.run(config, {}); };
  }

  // The error is set on events of every kind, but it matters only for a failed load.
  void fire(WindowEventKind kind, const std::string& url, LoadError error = LoadError::Other) {
    WindowEvent event{kind};
    event.url = url;
    event.load_error = error;
    window->fire(event);
  }
  // The web view starts a load of `url` that fails.
  void fails(const std::string& url, LoadError error) {
    // The start must come before the failure: the page tracks whether a load is under way, and the
    // Summon test relies on that.
    fire(WindowEventKind::PageLoadStarted, url);
    fire(WindowEventKind::PageLoadFailed, url, error);
  }
  // Counts since the log was last cleared, so tests clear it just before the step they measure.
  long loads() const { return std::count(fake.log.begin(), fake.log.end(), "load_url main"); }
  fake::FakeLoop& loop() { return fake.fake_loop(); }

  // Declared before app, whose constructor takes it, so it is made first and destroyed last.
  fake::FakeBackend fake;
  App app;
  // Null until the app is running; use window and page only inside body.
  fake::FakeWindow* window = nullptr;
  OfflinePage* page = nullptr;
  std::function<void()> body;
  std::function<int()> run;
};

TEST_F(OfflinePageTest, ANetworkFailureShowsTheShellsPageForTheAddress) {
  body = [&] {
    fails(kAddress, LoadError::NameResolution);
    ASSERT_EQ(window->error_pages().size(), 1u);
    const auto& shown = window->error_pages()[0];
    EXPECT_EQ(shown.failing_url, kAddress);
    for (const char* text : {"QUORVA can't reach the service", kAddress, "Try again", "<svg",
                             "The service's address could not be found.",
                             "QUORVA tries again by itself when the network is back."})
      EXPECT_NE(shown.html.find(text), std::string::npos) << text;
    // The page carries the address as data as well as showing it as text.
    EXPECT_NE(shown.html.find("data-address=\"https://app.quorva.test/join/1\""), std::string::npos);
    EXPECT_EQ(shown.html.find("{{"), std::string::npos) << "a placeholder was left";
    // The window no longer holds the failed address, so the service has to remember it for the
    // next try.
    EXPECT_EQ(window->url(), "about:blank");
    ASSERT_TRUE(page->failure());
    EXPECT_EQ(page->failure()->address, kAddress);
  };
  run();
}

TEST_F(OfflinePageTest, EachReasonHasItsOwnWords) {
  body = [&] {
    std::vector<std::string> reasons;
    for (auto error : {LoadError::NameResolution, LoadError::Refused, LoadError::Reset, LoadError::Timeout,
                       LoadError::Offline, LoadError::Tls, LoadError::Network}) {
      fails(kAddress, error);
      // Each failure adds an error page, so the last one belongs to the current error.
      const std::string& html = window->error_pages().back().html;
      const std::string reason(offline_reason(error));
      EXPECT_NE(html.find(reason), std::string::npos) << reason;
      reasons.push_back(reason);
    }
    std::sort(reasons.begin(), reasons.end());
    // After sorting, equal texts are neighbours, and unique returns the end only if it found none.
    EXPECT_EQ(std::unique(reasons.begin(), reasons.end()), reasons.end());
  };
  run();
}

TEST_F(OfflinePageTest, RetriesAfterAGrowingWaitUntilALoadSucceeds) {
  body = [&] {
    fails(kAddress, LoadError::Refused);
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(loop().timers().size(), 1u);
      // Read before advancing, because the timer is used up when it fires.
      waits.push_back(loop().timers()[0]);
      fake.log.clear();
      // Stops one millisecond short and then adds it, which pins the retry to the exact moment.
      loop().advance(waits.back() - 1ms);
      EXPECT_EQ(loads(), 0) << "tried before its time";
      loop().advance(1ms);
      EXPECT_EQ(loads(), 1);
      EXPECT_EQ(window->url(), kAddress);
      // The retry fails too, which sets the next, longer timer for the following round.
      fails(kAddress, LoadError::Refused);
    }
    // The wait doubles from 2s to 32s; the next step would be 64s and is held at 60s.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));

    // The address loads: the page and its timer go, and a later failure waits the shortest again.
    fire(WindowEventKind::PageLoadStarted, kAddress);
    fire(WindowEventKind::PageLoadFinished, kAddress);
    EXPECT_FALSE(page->failure());
    EXPECT_TRUE(loop().timers().empty());
    fails(kAddress, LoadError::Refused);
    EXPECT_EQ(loop().timers(), std::vector<std::chrono::milliseconds>{2s});
  };
  run();
}

TEST_F(OfflinePageTest, TheNetworkComingBackRetriesAtOnceAndStartsTheWaitsAgain) {
  body = [&] {
    // Nothing watches the network until a page fails.
    EXPECT_EQ(fake.network, nullptr);
    fails(kAddress, LoadError::Offline);
    ASSERT_NE(fake.network, nullptr);
    // Lets the first 2s timer fire, so that the failure after it moves the wait on to 4s.
    loop().advance(2s);
    fails(kAddress, LoadError::Offline);
    ASSERT_EQ(loop().timers(), std::vector<std::chrono::milliseconds>{4s});
    fake.log.clear();
    fake.network->change(false);
    EXPECT_EQ(loads(), 0);
    // Only the change to online triggers a load; the change to offline above did nothing.
    fake.network->change(true);
    EXPECT_EQ(loads(), 1);
    fails(kAddress, LoadError::Offline);
    // Back to 2s. Without the reset the third failure would have waited 8s.
    EXPECT_EQ(loop().timers(), std::vector<std::chrono::milliseconds>{2s});
  };
  run();
}

TEST_F(OfflinePageTest, SummonRetriesAtOnceButNeverStartsASecondLoad) {
  body = [&] {
    window->hide();
    fails(kAddress, LoadError::Timeout);
    fake.log.clear();
    summon(app);
    // The order matters: the window is shown and focused before the address is loaded again.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"show main", "unminimize main", "set_focus main", "load_url main"}));
    // While that load is under way, nothing starts another.
    fire(WindowEventKind::PageLoadStarted, kAddress);
    summon(app);
    fake.network->change(true);
    // Twice the longest wait of 60s, so a timer left over from the failure would have fired by
    // now. The one load counted below is Summon's own.
    loop().advance(120s);
    EXPECT_EQ(loads(), 1);
    // Without a failure Summon loads nothing.
    fire(WindowEventKind::PageLoadFinished, kAddress);
    fake.log.clear();
    summon(app);
    EXPECT_EQ(loads(), 0);
  };
  run();
}

TEST_F(OfflinePageTest, ATlsFailureSaysNotSecureAndIsTriedOnlyWhenAsked) {
  body = [&] {
    fails(kAddress, LoadError::Tls);
    ASSERT_EQ(window->error_pages().size(), 1u);
    const std::string& html = window->error_pages()[0].html;
    EXPECT_NE(html.find("The connection is not secure"), std::string::npos);
    EXPECT_NE(html.find("Try again"), std::string::npos);
    EXPECT_EQ(html.find("tries again by itself"), std::string::npos);
    EXPECT_TRUE(loop().timers().empty());
    // Ten minutes is far beyond the longest wait, so no automatic retry can be hiding behind a
    // long timer.
    loop().advance(10min);
    EXPECT_EQ(loads(), 0);
    // Summon counts as being asked, so here it does start a load.
    summon(app);
    EXPECT_EQ(loads(), 1);
  };
  run();
}

// The first case is a web address with an error of no known kind; the others are the app's own or
// blank addresses with errors that would show the page for a web address. One check at the end
// covers all four.
TEST_F(OfflinePageTest, LeavesOtherFailuresAndTheShellsOwnAddressesToTheEngine) {
  body = [&] {
    fails(kAddress, LoadError::Other);
    fails("quorva://localhost/index.html", LoadError::Network);
    fails("ipc://localhost/x", LoadError::Refused);
    fails("about:blank", LoadError::Network);
    EXPECT_TRUE(window->error_pages().empty());
    EXPECT_FALSE(page->failure());
    EXPECT_TRUE(loop().timers().empty());
  };
  run();
}

TEST_F(OfflinePageTest, OtherWindowsAreLeftAlone) {
  body = [&] {
    WindowRecord record;
    record.label = "second";
    ASSERT_TRUE(app.create_window(record));
    auto* second = fake.window("second");
    WindowEvent event{WindowEventKind::PageLoadFailed};
    event.url = kAddress;
    // The same address and kind of error would show the page in the main window, so only the
    // window makes the difference.
    event.load_error = LoadError::Refused;
    second->fire(event);
    EXPECT_TRUE(second->error_pages().empty());
    EXPECT_FALSE(page->failure());
  };
  run();
}

TEST(OfflinePage, TheAddressIsEscapedIntoThePage) {
  // The quote and bracket would close the attribute and tag if copied as they are. The {{style}}
  // at the end looks like a placeholder but must come out unchanged, so inserted values are not
  // filled in a second time.
  const std::string hostile = "https://app.quorva.test/\"><script>alert(1)</script>{{style}}";
  const std::string html = render_offline_page(hostile, LoadError::Network);
  EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
  EXPECT_EQ(html.find("/\"><script>"), std::string::npos);
  EXPECT_NE(html.find("&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;{{style}}"), std::string::npos);
}

}  // namespace
}  // namespace quorva::app
