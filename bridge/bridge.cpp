/*
 * Connects web pages to the Command families: a page's call arrives as an "ipc" scheme request or
 * as a script message, is admitted against the Invoke Key, passes the access gate and reaches its
 * family handler. Replies and Channel data go back as scripts through post, which keeps them in
 * order per web view, or straight through the scheme responder or the message's own answer. Each
 * web view has a document number, renewed when its page changes, and a script bound to an older
 * number is dropped. Install must run before windows are created, since its hooks add the scripts
 * and handlers to each window's specification.
 */
#include "bridge/bridge.hpp"

#include <cstdio>
#include <utility>
#include <variant>

#include "bridge/acl/command_name.hpp"
#include "bridge/commands/app_family.hpp"
#include "bridge/commands/builtin_families.hpp"
#include "bridge/commands/resource_families.hpp"
#include "bridge/commands/webview_family.hpp"
#include "bridge/commands/window_family.hpp"
#include "bridge/events/builtin_events.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/reply.hpp"
#include "bridge/protocol/transport.hpp"
#include "bridge/scripts/page_scripts.hpp"

namespace quorva::bridge {
namespace {

// Merges several lambdas into one callable for std::visit, which picks the operator() matching the
// alternative held. A variant alternative that no lambda accepts fails to compile instead of being
// skipped at run time.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{f, g} deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The newline is joined to the text first, so each line goes out in one fputs call.
void write_stderr_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Does what can fail first: access data, key, families, then the scheme. Hooks that keep the raw
// bridge pointer are added only after that, so an early return destroys the bridge with no window
// hook left pointing at it.
Result<Bridge*> Bridge::install(app::App& app, BridgeOptions options) {
  // Checked here because dispatch dereferences access_ without a test.
  if (!app.config().access) return fail("the access data is missing");
  auto key = options.entropy ? protocol::make_invoke_key(options.entropy) : protocol::make_invoke_key();
  if (!key) return std::unexpected(key.error());
  // The handlers call diagnostics unconditionally, and calling an empty std::function throws, so a
  // default must be in place before the options move into the bridge.
  if (!options.diagnostics) options.diagnostics = write_stderr_line;

  // make_unique needs a public constructor. The raw pointer taken next stays valid after the
  // unique_ptr moves into the application, because the object itself does not move.
  auto owned = std::make_unique<Bridge>(app, std::move(*key), std::move(options));
  Bridge* bridge = owned.get();

  // The families of this folder, and the page scripts of the built-in families
  // in their registration order. Scripts of families that other parts of the
  // program register later slot in through the same table.
  if (auto ok = bridge->families_.add(commands::event_family(bridge->events_)); !ok) return std::unexpected(ok.error());
  // Shares the queue created in the constructor, the same one document_channels hands to Channels,
  // so the fetch command finds what they parked.
  if (auto ok = bridge->families_.add(commands::channel_family(bridge->channels_.queue)); !ok)
    return std::unexpected(ok.error());
  for (auto* make : {commands::window_family, commands::webview_family})
    if (auto ok = bridge->families_.add(make()); !ok) return std::unexpected(ok.error());
  if (auto ok = bridge->families_.add(commands::app_family({{"default_window_icon", commands::default_window_icon_operation()}})); !ok) return std::unexpected(ok.error());
  bridge->families_.add_script("path", scripts::path_script());
  bridge->families_.add_script(std::string(commands::kEventFamily), scripts::event_script());
  bridge->families_.add_script("window", scripts::drag_region_script());
  bridge->families_.add_script("webview", scripts::print_script());

  auto scheme = app.backend().register_scheme(
      std::string(protocol::kIpcScheme),
      protocol::ipc_scheme_options(),
      [bridge](const std::string& label, platform::SchemeRequest request,
               std::unique_ptr<platform::SchemeResponder> responder) {
        bridge->on_scheme_request(label, std::move(request), std::move(responder));
      });
  // Last failure that is reported; from here on the installation completes.
  if (!scheme) return std::unexpected(scheme.error());

  app.add_webview_hook([bridge](app::App&, platform::WindowSpec& window_spec) { bridge->add_to_webview(window_spec); });
  app.add_window_event_handler([bridge](app::App&, platform::Window& window, platform::WindowEvent& event) {
    // A document that commits replaces the one shown, and so does a load
    // that starts and a new web content process: nothing the earlier document
    // started may answer into the next.
    if (event.kind == platform::WindowEventKind::PageCommitted ||
        event.kind == platform::WindowEventKind::PageLoadStarted ||
        event.kind == platform::WindowEventKind::WebProcessTerminated)
      bridge->new_document(window.label());
    // Comes after new_document, so whatever the built-in events send for this page change already
    // sees the new document number.
    events::handle_window_event(*bridge->events_, window, event);
  });
  app.register_service(std::move(owned));
  return bridge;
}

// The initialisers rely on declaration order in the class: transport_script reads invoke_key_ and
// options_, which are declared, and so initialised, before fixed_scripts_.
Bridge::Bridge(app::App& app, std::string invoke_key, BridgeOptions options)
    : app_(app),
      invoke_key_(std::move(invoke_key)),
      options_(std::move(options)),
      access_(app.config().access),
      fixed_scripts_{scripts::ipc_global_script(), scripts::presence_script(),
                     scripts::transport_script(
                         invoke_key_, options_.scheme_calls.value_or(app.backend().engine_traits().scheme_calls))},
      core_script_(scripts::core_script()) {
  events_ = std::make_shared<events::Events>(
      [this](const std::string& label, std::string script, std::uint64_t for_document) {
        // Number 0 is given to no document, so here it means "whichever page is shown" and selects
        // the overload without a document check.
        return for_document != 0 ? post_script(label, std::move(script), for_document)
                                 : post_script(label, std::move(script));
      },
      [this] { return app_.window_labels(); });
  channels_.queue = std::make_shared<protocol::ChannelDataQueue>();
  // This general sink is bound to no document, and a failed post is ignored: with the window gone
  // there is no page to receive the message. Channels opened by a call use document_channels
  // instead.
  channels_.sink = [this](const std::string& label, std::string script) { (void)post_script(label, std::move(script)); };
}

// Order is fixed scripts, metadata, core, then family scripts as registered. The label is passed
// twice because window and web view share it. The list is built when the window is specified, so a
// family script added later reaches only web views specified after it.
std::vector<std::string> Bridge::document_start_scripts(const std::string& label) const {
  std::vector<std::string> out = fixed_scripts_;
  out.push_back(scripts::metadata_script(label, label));
  out.push_back(core_script_);
  for (auto& s : families_.scripts()) out.push_back(std::move(s));
  return out;
}

void Bridge::add_to_webview(platform::WindowSpec& window_spec) {
  // One script for the web view to register and run at each load, in place of
  // one per part.
  window_spec.document_start_scripts.push_back(scripts::join(document_start_scripts(window_spec.label)));
  window_spec.message_handlers.emplace_back(
      std::string(protocol::kIpcMessageHandler),
      [this](const std::string& label, const std::string& body, const std::string& frame_uri) {
        return on_message(label, body, frame_uri);
      });
  // The creation events go out once the window exists, before its page has loaded.
  app_.loop().post([this, label = window_spec.label] {
    // The task runs after the specification was handed on, hence the copied label, and the window
    // may not exist by then; in that case neither event is sent.
    if (!app_.window(label)) return;
    events::emit_builtin(*events_, label, events::window_created(label));
    events::emit_builtin(*events_, label, events::webview_created(label));
  });
}

Result<void> Bridge::post_script(const std::string& label, std::string script) {
  return post(label, std::move(script), std::nullopt);
}

Result<void> Bridge::post_script(const std::string& label, std::string script, std::uint64_t for_document) {
  return post(label, std::move(script), for_document);
}

// Returns 0 until the web view has had its first new_document. Off the main thread the number may
// be outdated as soon as it is returned.
std::uint64_t Bridge::document(const std::string& label) const {
  std::lock_guard lock(documents_mutex_);
  auto it = documents_.find(label);
  return it == documents_.end() ? 0 : it->second;
}

// Numbers come from one counter shared by the web views, so none repeats and the queue can discard
// by number alone. Example for the first window: load start gives gone 0, shown 1, and nothing is
// discarded; the commit gives gone 1, shown 2, and data queued for 1 is dropped.
void Bridge::new_document(const std::string& label) {
  std::uint64_t gone = 0;
  std::uint64_t shown = 0;
  {
    std::lock_guard lock(documents_mutex_);
    std::uint64_t& current = documents_[label];
    gone = current;
    current = shown = ++last_document_;
  }
  // What the earlier document left behind goes with it: its queued Channel
  // data and its event listeners.
  if (gone != 0) channels_.queue->discard(gone);
  // Called with documents_mutex_ released, so code reached from here can call document() without
  // deadlocking.
  events_->new_document(label, shown);
}

// Unlike the event sender, this passes 0 on as a real number: a sink made before the first load
// works only until that load starts.
protocol::ScriptSink Bridge::document_sink(std::uint64_t for_document) {
  return [this, for_document](const std::string& label, std::string script) {
    return post_script(label, std::move(script), for_document);
  };
}

// Success means the script was accepted, not that it ran: a script for a document that has gone is
// dropped silently. Only a missing window at the time of the call is an error.
Result<void> Bridge::post(const std::string& label, std::string script, std::optional<std::uint64_t> for_document) {
  platform::Window* window = app_.window(label);
  if (!window) return fail("webview `" + label + "` not found");
  // Scripts for a web view run in the order they were handed over, whichever
  // thread did it: on the main thread a script runs at once only when none is
  // waiting in the queue for that web view.
  bool now = false;
  {
    // Example: a worker posts A, so queued becomes 1; the main thread posts B before A has run,
    // sees 1, and queues B as well. Running B at once would put it ahead of A. The lock ends
    // before any script is evaluated.
    std::lock_guard lock(queued_mutex_);
    std::size_t& queued = queued_[label];
    now = queued == 0 && app_.loop().is_main_thread();
    if (!now) ++queued;
  }
  // Checked on the main thread, where documents change.
  auto shown = [this, label, for_document] { return !for_document || *for_document == document(label); };
  if (now) {
    if (shown()) window->evaluate_script(script);
    return {};
  }
  app_.loop().post([this, label, shown, script = std::move(script)] {
    {
      // Counted down before the checks below, so a dropped script also gives up its place.
      // Otherwise later scripts would never run at once again and may_answer would stay false.
      std::lock_guard lock(queued_mutex_);
      --queued_[label];
    }
    if (!shown()) return;
    // Looked up again, since the window may have closed while the task waited.
    if (auto* w = app_.window(label)) w->evaluate_script(script);
  });
  return {};
}

// Runs on the main thread, as origins_ has no lock. A missing window does not end the call here;
// admission is told of it and decides the outcome.
void Bridge::on_scheme_request(const std::string& label, platform::SchemeRequest request,
                               std::unique_ptr<platform::SchemeResponder> responder) {
  const bool exists = app_.window(label) != nullptr;
  auto origins = origins_.find(label);
  if (origins == origins_.end()) origins = origins_.emplace(label, protocol::OriginCache{}).first;
  // The cache entry travels with the current document number, which ties a remembered origin to
  // the page it was parsed for.
  auto admitted = protocol::admit_scheme_request(std::move(request), label, exists, invoke_key_,
                                                 {&origins->second, document(label)});
  // Exactly one branch runs, so the responder is moved away at most once.
  std::visit(Overloaded{
                 [&](protocol::Invocation& invocation) {
                   dispatch(std::move(invocation), protocol::scheme_responder(std::move(responder)));
                 },
                 [&](platform::SchemeResponse& response) { responder->respond(std::move(response)); },
                 [&](protocol::Discard& discard) { options_.diagnostics(discard.diagnostic); },
             },
             admitted);
}

// A label without an entry has had no script posted yet, which counts as nothing waiting.
bool Bridge::may_answer(const std::string& label) {
  if (!app_.loop().is_main_thread()) return false;
  std::lock_guard lock(queued_mutex_);
  auto it = queued_.find(label);
  return it == queued_.end() || it->second == 0;
}

platform::MessageAnswer Bridge::on_message(const std::string& label, const std::string& body,
                                           const std::string& frame_uri) {
  if (!app_.window(label)) return std::nullopt;
  auto admitted = protocol::admit_message(body, frame_uri, label, invoke_key_);
  platform::MessageAnswer answer;
  std::visit(Overloaded{
                 [&](protocol::Invocation& invocation) {
                   // A reply ready before the dispatch returns goes back with the message.
                   auto slot = std::make_shared<protocol::AnswerSlot>([this, label] { return may_answer(label); });
                   // Built before the invocation is moved into dispatch, because it reads the
                   // callback and error ids from it. The document number is taken now, so a reply
                   // arriving after a page change is not run in the next page.
                   auto responder = protocol::message_responder(document_sink(document(label)), label,
                                                                invocation.callback, invocation.error, slot);
                   dispatch(std::move(invocation), std::move(responder));
                   // Must follow dispatch: closing the slot earlier would leave no chance for an
                   // immediate reply to be collected.
                   answer = slot->close();
                 },
                 [&](protocol::PageScript& page) { (void)post_script(label, std::move(page.script)); },
                 [&](protocol::Discard& discard) { options_.diagnostics(discard.diagnostic); },
             },
             admitted);
  return answer;
}

void Bridge::dispatch(protocol::Invocation invocation, protocol::Responder responder) {
  // One web view per window, sharing its label.
  const std::string label = invocation.webview_label;
  // The label was copied out first because the invocation is moved into the Call below. For
  // "plugin:app|shell_version" the gate yields family "app" and operation "shell_version"; a
  // refusal goes to the page as an error reply with the gate's text.
  auto admission = access_->checker.gate(invocation.command, label, label, invocation.page_address);
  if (!admission) {
    responder.respond(protocol::Reply::error(admission.error().message));
    return;
  }
  // Channels the call opens belong to the document that made it.
  commands::Call call(app_, std::move(invocation), std::move(admission->operation), std::move(admission->grants),
                      std::move(responder), document_channels(label));
  // Only operation and grants were moved out of the admission, so family is still intact here.
  families_.dispatch(admission->family, call, app_.backend().tasks());
}

// The number is read once, so the sink, the liveness check and the context's own number all name
// the same document. Reading it separately for each could mix two pages.
protocol::ChannelContext Bridge::document_channels(const std::string& label) {
  const std::uint64_t shown = document(label);
  return {document_sink(shown), channels_.queue, [this, label, shown] { return document(label) == shown; }, shown};
}

Bridge* find_bridge(const app::App& app) { return app.service<Bridge>(); }

// The pointer refers to a member of the bridge, so it is valid only while the application keeps
// that service.
commands::FamilyTable* family_table(const app::App& app) {
  Bridge* bridge = find_bridge(app);
  return bridge ? &bridge->families() : nullptr;
}

}  // namespace quorva::bridge
