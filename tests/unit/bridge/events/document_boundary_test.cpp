// The rule of page documents, as a property: whatever the order of new
// documents, listens, events, Channel messages (from the main thread or from
// other threads, inline or queued) and loop turns, a web view is only ever
// handed what its document shown at that moment asked for, and queued Channel
// data is only ever handed to the document it was queued for.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/protocol/names.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge {
namespace {

using nlohmann::json;

struct Walk {
  Walk(fake::FakeBackend& b, Bridge& br) : backend(b), bridge(br) {}

  fake::FakeBackend& backend;
  Bridge& bridge;
  int shown = 0;                          // the document the web view shows, counted by the test
  std::map<std::uint32_t, int> owner_of;  // Channel and event ids, by the document that made them
  std::vector<protocol::Channel> channels;
  std::size_t seen = 0;
  std::uint32_t next_channel = 1;

  fake::FakeWindow& window() { return *backend.window("main"); }

  // Every script the web view ran since the last check was meant for the
  // document shown, and the data a fetch in it asks for is that document's.
  void check(const std::string& step) {
    static const std::regex run(R"(runCallback\((\d+),)");
    static const std::regex dispatch(R"(\},\[([0-9,]*)\]\);\}\)\(\))");
    static const std::regex fetch("\"" + std::string(protocol::kChannelIdHeader) + "\": \"(\\d+)\"");
    const auto& scripts = window().scripts();
    for (; seen < scripts.size(); ++seen) {
      const std::string& script = scripts[seen];
      std::smatch m;
      std::vector<std::uint32_t> ids;
      if (std::regex_search(script, m, run)) ids.push_back(static_cast<std::uint32_t>(std::stoul(m[1])));
      if (std::regex_search(script, m, dispatch)) {
        std::stringstream list(m[1]);
        for (std::string id; std::getline(list, id, ',');) ids.push_back(static_cast<std::uint32_t>(std::stoul(id)));
      }
      for (auto id : ids) {
        ASSERT_TRUE(owner_of.contains(id)) << step << ": " << script;
        EXPECT_EQ(owner_of[id], shown) << step << ": " << script;
      }
      if (std::regex_search(script, m, fetch)) {
        // The page fetches it as the document shown: it is there, and it is that document's.
        auto data = bridge.channels().queue->take(static_cast<std::uint32_t>(std::stoul(m[1])),
                                                   bridge.document("main"));
        ASSERT_TRUE(data) << step << ": " << script;
        EXPECT_NE(std::get<protocol::JsonText>(*data).text.find("doc" + std::to_string(shown) + "."),
                  std::string::npos)
            << step;
      }
    }
  }

  void step(int what, std::mt19937& random) {
    switch (what) {
      case 0:  // a new document
        window().fire(platform::WindowEventKind::PageCommitted);
        ++shown;
        break;
      case 1: {  // the document listens
        auto id = bridge.events().listen("main", "tick", events::EventTarget::any(), 1, bridge.document("main"));
        ASSERT_TRUE(id);
        owner_of[*id] = shown;
        break;
      }
      case 2:  // an event, from this thread or another
        if (random() % 2) {
          ASSERT_TRUE(bridge.events().emit("tick", 1));
        } else {
          std::thread([this] { (void)bridge.events().emit("tick", 2); }).join();
        }
        break;
      case 3: {  // the document opens a Channel
        const std::uint32_t id = next_channel++;
        owner_of[id] = shown;
        channels.emplace_back(id, "main", bridge.document_channels("main"));
        break;
      }
      case 4: {  // a Channel sends, small or large, from this thread or another
        if (channels.empty()) break;
        const protocol::Channel channel = channels[random() % channels.size()];
        // Each message says whose it is.
        std::string text = "doc" + std::to_string(owner_of[channel.id()]) + ".";
        if (random() % 2) text.resize(protocol::kChannelInlineJsonLimit + 8, 'x');
        auto send = [channel, text] { channel.send(json(text)); };
        if (random() % 2) {
          send();
        } else {
          std::thread(send).join();
        }
        break;
      }
      case 5:  // the loop turns
        backend.fake_loop().drain();
        break;
      case 6:  // a Channel goes: its end message
        if (!channels.empty()) channels.erase(channels.begin() + static_cast<long>(random() % channels.size()));
        break;
    }
    check("step " + std::to_string(what));
  }
};

// Runs the shell on a local page with the fake window shell; `act` runs inside
// the loop with the installed bridge, after the first loop turn.
void with_bridge(const std::function<void(fake::FakeBackend&, Bridge&)>& act) {
  fake::FakeBackend backend;
  StartupInputs inputs;
  static const std::uint8_t page[] = "<html></html>";
  inputs.config.start_url = "index.html";
  inputs.config.assets = app::AssetTable({{"index.html", "text/html", {page, sizeof page - 1}}});
  app::App* app = nullptr;
  inputs.hooks.on_app = [&app](app::App& a) { app = &a; };
  backend.while_running = [&app, &act](fake::FakeBackend& b) {
    auto* bridge = find_bridge(*app);
    ASSERT_NE(bridge, nullptr);
    b.fake_loop().drain();
    act(b, *bridge);
    b.loop().quit(0);
  };
  ASSERT_EQ(start(backend, std::move(inputs)), 0);
}

TEST(DocumentBoundary, NothingOfOneDocumentReachesTheNext) {
  for (unsigned seed = 1; seed <= 40 && !testing::Test::HasFailure(); ++seed) {
    with_bridge([seed](fake::FakeBackend& b, Bridge& bridge) {
      Walk walk(b, bridge);
      walk.window().fire(platform::WindowEventKind::PageCommitted);
      walk.seen = walk.window().scripts().size();
      std::mt19937 random(seed);
      for (int i = 0; i < 200 && !testing::Test::HasFailure(); ++i) walk.step(static_cast<int>(random() % 7), random);
      walk.channels.clear();
      b.fake_loop().drain();
      walk.check("the end");
    });
    if (testing::Test::HasFailure()) ADD_FAILURE() << "seed " << seed;
  }
}

// Queued data answers only the document it was queued for, whichever asks.
TEST(DocumentBoundary, ChannelDataIsFetchedOnlyByItsOwnDocument) {
  with_bridge([](fake::FakeBackend& b, Bridge& bridge) {
    auto* window = b.window("main");
    window->fire(platform::WindowEventKind::PageCommitted);
    const auto queue = bridge.channels().queue;
    const auto mine = queue->push(protocol::JsonText{"\"mine\""}, bridge.document("main"));
    window->fire(platform::WindowEventKind::PageCommitted);
    const auto theirs = queue->push(protocol::JsonText{"\"theirs\""}, bridge.document("main") + 1000);
    // The earlier document's data went with it; another document's is not this one's.
    for (auto id : {mine, theirs}) EXPECT_EQ(queue->take(id, bridge.document("main")), std::nullopt);
    EXPECT_EQ(queue->size(), 1u);
  });
}

}  // namespace
}  // namespace quorva::bridge
