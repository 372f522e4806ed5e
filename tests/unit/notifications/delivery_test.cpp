// Delivery: the request and the server's notification, the once-only identity
// step, and deliveries handed over from real threads against the fake server.
#include "notifications/delivery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>

#include "platform/linux/thread_pool.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::notifications {
namespace {

using namespace std::chrono_literals;

// Follows a notification from its record to the server and back: the mapping functions and the
// identity step are tested alone, then Delivery runs against a fake backend. In those tests
// deliver() queues a send on the fake main loop, which moves only when the test drives it, and the
// test itself plays the server's answers and signals. The order is therefore deliver, let the
// sends arrive, answer or end them, then look at pending() for open waits and ours() for the
// server ids still held.
const app::Identity kIdentity{"QUORVA", "1.0.0", "ai.quorva.app", std::nullopt, std::nullopt};

TEST(DeliveryRequest, TakesTitleBodyIconAndSoundWithTheProductNameAsTitleFallback) {
  NotificationRecord record;
  record.body = "World";
  record.icon = "face";
  record.sound = "bell";
  // DeliveryRequest has no field for large_body, so this text must not turn up anywhere in the
  // comparison below.
  record.large_body = "dropped";
  EXPECT_EQ(delivery_request(record, kIdentity), (DeliveryRequest{"ai.quorva.app", "QUORVA", "World", "face", "bell"}));
  record.title = "Hello";
  EXPECT_EQ(delivery_request(record, kIdentity).title, "Hello");
  // Only the title has a fallback. Body, icon and sound stay nullopt instead of becoming empty
  // strings, which later steps can tell apart.
  EXPECT_EQ(delivery_request(NotificationRecord{}, kIdentity),
            (DeliveryRequest{"ai.quorva.app", "QUORVA", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(NotificationContent, MapsTheRequestForTheServer) {
  const DeliveryRequest request{"ai.quorva.app", "Hello", "World", "face", std::nullopt};
  platform::NotificationContent expected;
  expected.app_name = "QUORVA";
  expected.summary = "Hello";
  expected.body = "World";
  // The notification protocol takes actions as a flat list of key and label pairs. The key
  // "default" is what a server reports when the notification itself is clicked, and it needs no
  // label.
  expected.actions = {"default", ""};
  // -1 leaves the expiry time to the server; 0 would mean that the notification never expires.
  expected.expire_timeout = -1;
  // The request carries no sound, so the server is told to stay silent instead of playing one of
  // its own.
  expected.suppress_sound = true;
  // Without the installed identity: no hint, no icon; the record's icon is never passed.
  EXPECT_EQ(notification_content(request, "QUORVA", false), expected);
  // Only the last argument changes from the call above. With it true, both the desktop entry and
  // the icon take the request's identifier.
  expected.desktop_entry = "ai.quorva.app";
  expected.app_icon = "ai.quorva.app";
  EXPECT_EQ(notification_content(request, "QUORVA", true), expected);
  // No body: an empty one.
  EXPECT_EQ(notification_content({"ai.quorva.app", "T", std::nullopt, std::nullopt, std::nullopt}, "QUORVA", false).body,
            "");
}

TEST(NotificationContent, MapsTheSoundName) {
  struct Case {
    std::optional<std::string> sound;
    std::optional<std::string> sound_name;
    bool suppress;
  };
  // A missing and an empty sound both mean silence. The one special name is translated to a sound
  // theme name, and the match is case-sensitive: the same name in lower case passes through
  // unchanged, as "Glass" does.
  for (const Case& c : {
           Case{std::nullopt, std::nullopt, true},
           Case{"", std::nullopt, true},
           Case{"NSUserNotificationDefaultSoundName", "message-new-instant", false},
           Case{"Glass", "Glass", false},
           Case{"nsusernotificationdefaultsoundname", "nsusernotificationdefaultsoundname", false},
       }) {
    auto content = notification_content({"ai.quorva.app", "T", std::nullopt, std::nullopt, c.sound}, "QUORVA", false);
    EXPECT_EQ(content.sound_name, c.sound_name) << c.sound.value_or("(none)");
    EXPECT_EQ(content.suppress_sound, c.suppress) << c.sound.value_or("(none)");
  }
}

TEST(SenderIdentity, ConcurrentFirstCallsRunTheCheckOnceAndShareItsAnswer) {
  SenderIdentity identity;
  std::atomic<int> checks{0};
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  // The -1 marks a slot that no thread has written. Elements are int because vector<bool> packs
  // its values into shared words, so threads writing neighbouring slots would race.
  std::vector<int> answers(kThreads, -1);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Releases all eight threads together, so that the first calls really overlap instead of one
      // finishing before the next thread has started.
      start.arrive_and_wait();
      answers[static_cast<std::size_t>(i)] = identity.installed([&] {
        ++checks;
        std::this_thread::sleep_for(20ms);  // keep the others arriving while it runs
        return true;
      });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(checks.load(), 1);
  EXPECT_EQ(answers, std::vector<int>(kThreads, 1));
  // Later calls keep the first answer, whatever the check would say now.
  EXPECT_TRUE(identity.installed([&] {
    // A second run of the check would show twice: in the count and in the answer, which would turn
    // false.
    ++checks;
    return false;
  }));
  EXPECT_EQ(checks.load(), 1);
}

// Callers of deliver() on threads of their own; the test thread is the main thread.
class ThreadPool final : public platform::TaskPool {
 public:
  // Destroying a std::thread that is still joinable ends the process, so the threads are joined
  // before the vector goes.
  ~ThreadPool() override { join(); }
  void spawn(platform::Task task) override { threads_.emplace_back(std::move(task)); }
  void join() {
    // The joinable test lets join() run twice, once from finish() and again from the destructor.
    // The vector has no lock, so nothing may be spawned while a join is going through it.
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  // Whether every task ended within `limit`; runs the main loop meanwhile and
  // then what the tasks left on it.
  bool finish(fake::FakeLoop& loop, std::chrono::seconds limit) {
    // The join runs on a helper thread because a task may need the main loop to get on; joining
    // here would leave nobody to drain it.
    auto joined = std::async(std::launch::async, [this] { join(); });
    auto until = std::chrono::steady_clock::now() + limit;
    while (joined.wait_for(5ms) != std::future_status::ready) {
      loop.drain();
      if (std::chrono::steady_clock::now() > until) return false;
    }
    loop.drain();
    return true;
  }

 private:
  std::vector<std::thread> threads_;
};

class DeliveryTest : public ::testing::Test {
 protected:
  // Delivery comes first because the sink's callbacks need it, and the notifier needs the sink;
  // attach() then closes the circle. The callbacks share ownership of the Delivery, while attach()
  // gets a bare pointer to a notifier that the fixture owns. Call this once per test, since a
  // second call would replace the notifier under the first Delivery.
  std::shared_ptr<Delivery> make(std::chrono::milliseconds wait) {
    auto d = std::make_shared<Delivery>(backend.loop(), "QUORVA",
                                        [this](const std::string& p) { return backend.data_file_exists(p); }, wait);
    platform::NotifierSink sink;
    sink.action_invoked = [d](platform::ServerNotificationId id, const std::string&) { d->on_action_invoked(id); };
    sink.closed = [d](platform::ServerNotificationId id, std::uint32_t) { d->on_closed(id); };
    sink.server_gone = [d] { d->on_server_gone(); };
    auto made = backend.make_notifier(std::move(sink));
    notifier = std::move(*made);
    d->attach(notifier.get());
    return d;
  }
  // Runs the main loop until the server has `count` unanswered sends.
  bool sends_arrive(std::size_t count) {
    // Tries up to 2000 times with 1 ms between. One drain is not enough, because deliver() may be
    // called on pool threads that queue their sends later.
    for (int i = 0; i < 2000 && backend.notifier->unanswered() < count; ++i) {
      backend.fake_loop().drain();
      std::this_thread::sleep_for(1ms);
    }
    // Compares for equality, so a send too many fails as well as one too few.
    return backend.notifier->unanswered() == count;
  }
  static DeliveryRequest request(std::string title) {
    return {"ai.quorva.app", std::move(title), std::nullopt, std::nullopt, std::nullopt};
  }

  // Members are destroyed in reverse order, so the notifier is released and the pool's threads are
  // joined while the backend still exists.
  fake::FakeBackend backend;
  ThreadPool pool;
  std::unique_ptr<platform::Notifier> notifier;
  // The shell's task pool, which the Commands that run as tasks share.
  platform::linux_backend::ThreadPool commands;
};

// The "notify" Command hands its notification over from a task of the shared
// pool; deliveries waiting for a slow server must leave every worker free.
TEST_F(DeliveryTest, DeliveriesWaitingForTheServerLeaveThePoolToOtherCommands) {
  // With an hour's limit, no wait in this test can end because of time; only an answer or the
  // leaving server ends one.
  auto delivery = make(1h);
  for (const char* title : {"a", "b", "c", "d"})
    commands.spawn([delivery, title] { delivery->deliver(request(title)); });
  ASSERT_TRUE(sends_arrive(4));
  EXPECT_EQ(delivery->pending().size(), 4u);
  std::promise<void> ran;
  commands.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready)
      << "a pooled Command waits behind deliveries waiting for their answers";
  // Still four: the extra Command ran beside the waiting deliveries, not after some of them had
  // ended.
  EXPECT_EQ(delivery->pending().size(), 4u);
  // The server answers two and leaves: every wait ends.
  ASSERT_TRUE(backend.notifier->answer_next(5));
  ASSERT_TRUE(backend.notifier->answer_next(6));
  EXPECT_EQ(delivery->ours(), (std::set<platform::ServerNotificationId>{5, 6}));
  // The answers 5 and 6 ended two of the four waits, so this has to end the other two.
  backend.notifier->fire_server_gone();
  for (int i = 0; i < 2000 && delivery->pending().size() != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(delivery->pending().size(), 0u);
}

TEST_F(DeliveryTest, TwoNotificationsWaitForTheirOwnAnswers) {
  auto delivery = make(1h);
  delivery->deliver(request("one"));
  delivery->deliver(request("two"));
  ASSERT_TRUE(sends_arrive(2));
  EXPECT_EQ(delivery->pending().size(), 2u);
  ASSERT_TRUE(backend.notifier->answer_next(7));
  // Only the first task ends; the second still waits for its answer.
  for (int i = 0; i < 2000 && delivery->pending().size() != 1; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(delivery->pending().size(), 1u);
  ASSERT_TRUE(backend.notifier->answer_next(8));
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s));
  EXPECT_EQ(delivery->pending().size(), 0u);
  EXPECT_EQ(delivery->ours(), (std::set<platform::ServerNotificationId>{7, 8}));
  // Sends go out in the order they were handed over.
  ASSERT_EQ(backend.notifications_sent.size(), 2u);
  EXPECT_EQ(backend.notifications_sent[0].summary, "one");
  EXPECT_EQ(backend.notifications_sent[1].summary, "two");
}

TEST_F(DeliveryTest, AnErrorAnswerEndsTheWaitAtOnce) {
  auto delivery = make(1h);
  delivery->deliver(request("lost"));
  ASSERT_TRUE(sends_arrive(1));
  // An error ends the wait just as an id does, but leaves nothing to record in ours().
  ASSERT_TRUE(backend.notifier->answer_next(fail("org.freedesktop.DBus.Error.ServiceUnknown")));
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s)) << "the task still waits";
  EXPECT_EQ(delivery->pending().size(), 0u);
  EXPECT_TRUE(delivery->ours().empty());
}

TEST_F(DeliveryTest, WithoutAnAnswerTheTaskStopsWaitingAndALateAnswerStillCountsAsOurs) {
  auto delivery = make(20ms);
  delivery->deliver(request("slow"));
  ASSERT_TRUE(sends_arrive(1));
  // The limit runs on the main loop's clock.
  backend.fake_loop().advance(19ms);
  EXPECT_EQ(delivery->pending().size(), 1u);
  // 19 ms of the 20 leave the wait open, and the last one ends it: reaching the limit is enough,
  // it need not be passed.
  backend.fake_loop().advance(1ms);
  EXPECT_EQ(delivery->pending().size(), 0u);
  ASSERT_TRUE(backend.notifier->answer_next(9));
  // Giving up the wait does not withdraw the send. The id must still be recorded, or a later click
  // or close of this notification would be ignored.
  EXPECT_EQ(delivery->ours(), (std::set<platform::ServerNotificationId>{9}));
}

TEST_F(DeliveryTest, ASendThatCanNoLongerBeAnsweredEndsTheWait) {
  auto delivery = make(1h);
  delivery->deliver(request("vanished"));
  ASSERT_TRUE(sends_arrive(1));
  // The send goes away with neither an id nor an error, so its disappearance alone has to end the
  // wait.
  backend.notifier->drop_unanswered();
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s)) << "the task still waits";
  EXPECT_EQ(delivery->pending().size(), 0u);
}

TEST_F(DeliveryTest, ASendDroppedByAnEndedLoopEndsTheWait) {
  auto delivery = make(1h);
  delivery->deliver(request("too late"));
  // The loop is watched but not drained, so that the send is still queued when discard() throws it
  // away.
  for (int i = 0; i < 2000 && backend.fake_loop().pending() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(backend.fake_loop().pending(), 1u);
  backend.fake_loop().discard();
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s)) << "the task still waits";
  EXPECT_EQ(delivery->pending().size(), 0u);
  EXPECT_TRUE(backend.notifications_sent.empty());
}

TEST_F(DeliveryTest, WithoutANotifierTheTaskEndsAtOnce) {
  auto delivery = make(1h);
  // Takes away the notifier that make() attached.
  delivery->attach(nullptr);
  delivery->deliver(request("nowhere"));
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s));
  EXPECT_EQ(delivery->pending().size(), 0u);
  EXPECT_TRUE(backend.notifications_sent.empty());
}

TEST_F(DeliveryTest, TheIdentityIsCheckedOnceAndCarriedByEveryNotification) {
  // The path is the identifier with ".desktop" added, below "applications". Its presence makes the
  // identity count as installed.
  backend.data_files = {"applications/ai.quorva.app.desktop"};
  auto delivery = make(20ms);
  for (const char* title : {"a", "b", "c"}) delivery->deliver(request(title));
  // Nothing has drained the loop so far; the drain in finish() is what puts the three queued sends
  // through.
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s));
  EXPECT_EQ(backend.data_file_lookups.load(), 1);
  ASSERT_EQ(backend.notifications_sent.size(), 3u);
  for (const auto& sent : backend.notifications_sent) {
    EXPECT_EQ(sent.desktop_entry, "ai.quorva.app");
    EXPECT_EQ(sent.app_icon, "ai.quorva.app");
  }
}

TEST_F(DeliveryTest, ClicksAndClosesOfOurNotificationsCloseThemAndNothingElse) {
  auto delivery = make(1h);
  for (const char* title : {"a", "b"}) delivery->deliver(request(title));
  ASSERT_TRUE(sends_arrive(2));
  backend.notifier->answer_next(3);
  backend.notifier->answer_next(4);
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s));

  backend.notifier->fire_action_invoked(3, "default");
  backend.notifier->fire_closed(3, 3);   // the server's answer to our close: no longer ours
  backend.notifier->fire_closed(4, 2);   // dismissed by the user
  backend.notifier->fire_closed(99, 2);  // someone else's
  backend.notifier->fire_action_invoked(98, "default");
  // The click closes 3 and drops it from ours(), so the closed signal for 3 causes no second
  // close. The signal for 4 finds it still ours and closes it. 99 and 98 were never ours and leave
  // no trace.
  EXPECT_EQ(backend.notifications_closed, (std::vector<platform::ServerNotificationId>{3, 4}));
  EXPECT_TRUE(delivery->ours().empty());
}

TEST_F(DeliveryTest, AServerThatGoesEndsTheWaitsAndTakesItsIdsAlong) {
  auto delivery = make(1h);
  for (const char* title : {"shown", "waiting", "also waiting"}) delivery->deliver(request(title));
  ASSERT_TRUE(sends_arrive(3));
  backend.notifier->answer_next(1);
  for (int i = 0; i < 2000 && delivery->pending().size() != 2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(delivery->pending().size(), 2u);
  EXPECT_EQ(delivery->ours(), (std::set<platform::ServerNotificationId>{1}));

  backend.notifier->fire_server_gone();
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s)) << "a task still waits for the gone server";
  EXPECT_EQ(delivery->pending().size(), 0u);
  EXPECT_TRUE(delivery->ours().empty());
  // The new server gives id 1 to someone else's notification: its click and close are not ours.
  backend.notifier->fire_action_invoked(1, "default");
  backend.notifier->fire_closed(1, 2);
  EXPECT_TRUE(backend.notifications_closed.empty());

  // The next notification goes to the new server and is ours again.
  backend.notifier->drop_unanswered();
  delivery->deliver(request("after"));
  // The two sends that the old server left open were dropped above. Otherwise three would be
  // unanswered here, and the count could not be 1.
  ASSERT_TRUE(sends_arrive(1));
  backend.notifier->answer_next(1);
  ASSERT_TRUE(pool.finish(backend.fake_loop(), 30s));
  EXPECT_EQ(delivery->ours(), (std::set<platform::ServerNotificationId>{1}));
  // The same signal had no effect before the new answer; now that id 1 is ours again, it leads to
  // a close.
  backend.notifier->fire_closed(1, 2);
  EXPECT_EQ(backend.notifications_closed, (std::vector<platform::ServerNotificationId>{1}));
}

}  // namespace
}  // namespace quorva::notifications
