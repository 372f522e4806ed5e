#pragma once
// The Command families: each family is a table of operations, registered by
// name. An invocation that passed the access gate is routed here by its family
// and operation name.
//
// Registering a family (for example from a service's init(), which runs after
// the bridge is installed):
//
//   auto* table = bridge::family_table(app);        // bridge/bridge.hpp
//   commands::Family family{"global-shortcut", {}};
//   family.operations["register"] = commands::answer_with(
//       [&](const commands::Call& call) -> Result<nlohmann::json> {
//         auto shortcut = call.args().required<std::string>("shortcut");
//         if (!shortcut) return std::unexpected(shortcut.error());
//         ...
//         return nullptr;
//       },
//       commands::Runs::AsTask);
//   table->add(std::move(family));
//
// A family that gives pages a script adds it with add_script().
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/acl/access_list.hpp"
#include "bridge/protocol/args.hpp"
#include "bridge/protocol/channel.hpp"
#include "bridge/protocol/invocation.hpp"
#include "bridge/protocol/reply.hpp"
#include "bridge/protocol/responder.hpp"
#include "platform/event_loop.hpp"
#include "platform/result.hpp"

namespace quorva::app {
class App;
}

namespace quorva::bridge::commands {

// One admitted invocation of a family operation. Copies share the invocation
// and its one reply: the first answer wins, later ones are dropped. Any thread.
class Call {
 public:
  Call(app::App& app, protocol::Invocation invocation, std::string operation, acl::Grants grants,
       protocol::Responder responder, protocol::ChannelContext channels);

  app::App& app() const { return state_->app; }
  const protocol::Invocation& invocation() const { return state_->invocation; }
  // The operation name ("show" for "plugin:window|show").
  const std::string& operation() const { return state_->operation; }
  // The web view that made the call; its window has the same label.
  const std::string& webview_label() const { return state_->invocation.webview_label; }
  // The Access Entries that granted the call (none for the channel-fetch command).
  const acl::Grants& grants() const { return state_->grants; }

  // The arguments, decoded with the invalid-args texts of the protocol.
  const protocol::Arguments& args() const { return state_->args; }
  // A Channel argument made by this call's web view.
  Result<protocol::Channel> channel(std::string_view key) const;
  const protocol::ChannelContext& channels() const { return state_->channels; }

  // Answers the call; false when it was answered already.
  bool reply(protocol::Reply reply) const;
  bool ok(const nlohmann::json& value = nullptr) const;
  bool error(std::string_view message) const;
  // A value answers with success, an error with its text.
  bool answer(const Result<nlohmann::json>& result) const;
  bool answered() const { return state_->responder.answered(); }

 private:
  struct State {
    State(app::App& a, protocol::Invocation inv, std::string op, acl::Grants g, protocol::Responder r,
          protocol::ChannelContext c)
        : app(a),
          invocation(std::move(inv)),
          operation(std::move(op)),
          grants(std::move(g)),
          responder(std::move(r)),
          channels(std::move(c)),
          args(invocation, operation) {}
    app::App& app;
    protocol::Invocation invocation;
    std::string operation;
    acl::Grants grants;
    protocol::Responder responder;
    protocol::ChannelContext channels;
    protocol::Arguments args;  // refers to invocation.body
  };
  std::shared_ptr<const State> state_;
};

// Where an operation runs.
enum class Runs {
  OnDelivery,  // at once, on the thread that delivered the invocation (the main thread)
  AsTask,      // as a task on the background task pool
};

// Must answer the call exactly once, now or later, from any thread.
using Handler = std::function<void(const Call&)>;

struct Operation {
  Handler handler;
  Runs runs = Runs::OnDelivery;
};

// An operation whose handler returns its result: a value is the success reply
// (null for no value), an error is answered with its text.
Operation answer_with(std::function<Result<nlohmann::json>(const Call&)> handler, Runs runs = Runs::OnDelivery);

struct Family {
  std::string name;  // "event", "window", ...
  std::map<std::string, Operation, std::less<>> operations;
};

// Who adds a page script: services' scripts come before the built-in families'.
enum class ScriptProvider { Service, BuiltIn };

class FamilyTable {
 public:
  // Error: "plugin `<name>` is already registered".
  Result<void> add(Family family);
  bool contains(std::string_view name) const;

  // The family's page script (unwrapped source): injected into the top frame of
  // every page created afterwards, wrapped in a function that runs at once.
  // Scripts of services come first, then those of built-in families, each group
  // in the order added. Adding a script for a family that has one replaces it in place.
  void add_script(std::string family, std::string source, ScriptProvider provider = ScriptProvider::BuiltIn);
  // The wrapped scripts, in injection order.
  std::vector<std::string> scripts() const;

  // Routes an admitted call: no family of that name answers "plugin <family>
  // not found", an unknown operation "Command <operation> not found"; otherwise
  // the operation runs where it says, tasks on `pool`.
  void dispatch(std::string_view family, const Call& call, platform::TaskPool& pool) const;

 private:
  struct Script {
    std::string family;
    std::string source;
    ScriptProvider provider;
  };
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<const Family>, std::less<>> families_;
  std::vector<Script> scripts_;
};

}  // namespace quorva::bridge::commands
