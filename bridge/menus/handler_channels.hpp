#pragma once
// The Channels of menu item and tray handlers. Items and trays live in menus,
// renderings and tables that may outlast the Page Bridge (a menu bar stays with
// its window until the window shell ends), so they do not hold their Channel:
// they hold a Handler, and the Channel stays here. A Channel ends when its
// Handler is released or, at the latest, when the application's event loop has
// ended, while the bridge can still send its end message.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bridge/protocol/channel.hpp"

namespace quorva::bridge::menus {

class HandlerChannels final : public app::Service {
 public:
  // A handle on one kept Channel; releasing the last copy ends the Channel.
  class Handler {
   public:
    ~Handler();
    void send(const nlohmann::json& message) const;
    void send(protocol::JsonText message) const;

   private:
    friend class HandlerChannels;
    struct State;
    Handler(std::weak_ptr<State> state, std::uint64_t key) : state_(std::move(state)), key_(key) {}
    std::weak_ptr<State> state_;
    std::uint64_t key_;
  };

  HandlerChannels();
  // The registry of `app`, installed on first use.
  static HandlerChannels& of(app::App& app);

  std::string_view name() const override { return "menu-handlers"; }
  Result<void> init(app::App&) override { return {}; }
  void on_exit(app::App&) override { clear(); }

  std::shared_ptr<const Handler> keep(protocol::Channel channel);
  std::size_t size() const;
  // Ends every Channel kept.
  void clear();

 private:
  std::shared_ptr<Handler::State> state_;
};

}  // namespace quorva::bridge::menus
