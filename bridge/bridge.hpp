#pragma once
// The Page Bridge as the application carries it: the Invoke Key, the "ipc"
// scheme and message handler of every web view, the page scripts, the access
// gate and the routing to the Command families, and the event system.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "bridge/acl/access_data.hpp"
#include "bridge/commands/family_table.hpp"
#include "bridge/events/events.hpp"
#include "bridge/protocol/channel.hpp"
#include "bridge/protocol/invocation.hpp"
#include "bridge/protocol/invoke_key.hpp"
#include "bridge/protocol/origin_cache.hpp"
#include "bridge/protocol/responder.hpp"
#include "platform/result.hpp"

namespace quorva::bridge {

struct BridgeOptions {
  // Where the Invoke Key's bytes come from (default: the OS entropy source).
  protocol::EntropySource entropy;
  // Receives the one standard-error line of a discarded invocation (default:
  // standard error).
  std::function<void(const std::string& line)> diagnostics;
  // Which calls take the "ipc" scheme (default: the engine's choice).
  std::optional<platform::SchemeCalls> scheme_calls;
};

class Bridge final : public app::Service {
 public:
  // Installs the bridge into `app` (start-up's register-families step, before
  // any window exists): makes the Invoke Key (its failure is fatal), registers
  // the "ipc" scheme, adds the page scripts and the "ipc" message handler to
  // every web view, the built-in events to every window, and the families
  // "event" and the channel-fetch command's. Needs app.config().access.
  // The bridge is registered as a service of `app`, which owns it.
  static Result<Bridge*> install(app::App& app, BridgeOptions options = {});

  std::string_view name() const override { return "bridge"; }
  Result<void> init(app::App&) override { return {}; }

  commands::FamilyTable& families() { return families_; }
  events::Events& events() { return *events_; }
  const protocol::ChannelContext& channels() const { return channels_; }
  // What a Channel opened now by the page of the web view `label` uses: it
  // sends to that page document only, and its queued messages are dropped when
  // the document goes. Main thread.
  protocol::ChannelContext document_channels(const std::string& label);

  // The page scripts of a web view, in injection order; the web view is given
  // them joined into one script (scripts::join).
  std::vector<std::string> document_start_scripts(const std::string& label) const;

  // Dispatch of an Invocation whose key was accepted: the access gate, then the
  // family (Commands of the application itself are answered "not found").
  void dispatch(protocol::Invocation invocation, protocol::Responder responder);

  // Hands `script` to the web view `label`: evaluated on the main thread, in the
  // order handed over. Fails when there is no such web view.
  Result<void> post_script(const std::string& label, std::string script);
  // The same for a script meant for one page document of that web view (a
  // reply, a Channel message): dropped when the web view no longer shows it.
  Result<void> post_script(const std::string& label, std::string script, std::uint64_t for_document);

  // The page document a web view shows now: a number of its own, renewed at
  // every load the web view starts and when its web content process ends.
  // Any thread.
  std::uint64_t document(const std::string& label) const;

  Bridge(app::App& app, std::string invoke_key, BridgeOptions options);

 private:
  void on_scheme_request(const std::string& label, platform::SchemeRequest request,
                         std::unique_ptr<platform::SchemeResponder> responder);
  platform::MessageAnswer on_message(const std::string& label, const std::string& body, const std::string& frame_uri);
  // Whether a reply may go back now as a message's answer: on the main thread
  // with no script for the web view waiting in the loop, so that it overtakes
  // nothing handed over before it.
  bool may_answer(const std::string& label);
  void add_to_webview(platform::WindowSpec& window_spec);
  // The web view `label` has left its document: what was queued for it is dropped.
  void new_document(const std::string& label);
  protocol::ScriptSink document_sink(std::uint64_t for_document);
  Result<void> post(const std::string& label, std::string script, std::optional<std::uint64_t> for_document);

  app::App& app_;
  const std::string invoke_key_;
  BridgeOptions options_;
  std::shared_ptr<const acl::AccessData> access_;
  std::vector<std::string> fixed_scripts_;  // ipc global, presence, transport
  std::string core_script_;
  commands::FamilyTable families_;
  std::shared_ptr<events::Events> events_;
  protocol::ChannelContext channels_;
  std::mutex queued_mutex_;
  std::map<std::string, std::size_t, std::less<>> queued_;  // scripts waiting in the loop, by web view
  mutable std::mutex documents_mutex_;
  std::map<std::string, std::uint64_t, std::less<>> documents_;  // the document each web view shows
  // The parsed Origin of each web view's document (scheme requests; main thread only).
  std::map<std::string, protocol::OriginCache, std::less<>> origins_;
  std::uint64_t last_document_ = 0;
};

// The bridge installed in `app`, or null.
Bridge* find_bridge(const app::App& app);
// Its family table, where families register; null when no bridge is installed.
commands::FamilyTable* family_table(const app::App& app);

}  // namespace quorva::bridge
