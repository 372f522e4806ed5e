/*
 * Stores the registered families and page scripts and runs admitted calls. A Call holds one
 * shared, constant State, so a copy taken into a pool task answers through the same Responder as
 * the original. dispatch looks the family up under a shared lock and runs or queues the handler
 * after releasing it, while add and add_script lock exclusively. A failed lookup, a returned error
 * and a thrown exception all end as an error reply on that Call.
 */
#include "bridge/commands/family_table.hpp"

#include <exception>

#include "bridge/acl/command_name.hpp"
#include "bridge/scripts/page_scripts.hpp"

namespace quorva::bridge::commands {

Call::Call(app::App& app, protocol::Invocation invocation, std::string operation, acl::Grants grants,
           protocol::Responder responder, protocol::ChannelContext channels)
    : state_(std::make_shared<const State>(app, std::move(invocation), std::move(operation), std::move(grants),
                                           std::move(responder), std::move(channels))) {}

Result<protocol::Channel> Call::channel(std::string_view key) const {
  return protocol::channel_argument(state_->args, key, webview_label(), state_->channels);
}

bool Call::reply(protocol::Reply reply) const { return state_->responder.respond(std::move(reply)); }
bool Call::ok(const nlohmann::json& value) const { return reply(protocol::Reply::ok(value)); }
bool Call::error(std::string_view message) const { return reply(protocol::Reply::error(message)); }
bool Call::answer(const Result<nlohmann::json>& result) const {
  return result ? ok(*result) : error(result.error().message);
}

Operation answer_with(std::function<Result<nlohmann::json>(const Call&)> handler, Runs runs) {
  return Operation{[handler = std::move(handler)](const Call& call) { call.answer(handler(call)); }, runs};
}

Result<void> FamilyTable::add(Family family) {
  std::unique_lock lock(mutex_);
  if (families_.contains(family.name)) return fail("plugin `" + family.name + "` is already registered");
  // Copied first, because family itself is moved from in the call that needs the name as key.
  auto name = family.name;
  families_.emplace(std::move(name), std::make_shared<const Family>(std::move(family)));
  return {};
}

bool FamilyTable::contains(std::string_view name) const {
  std::shared_lock lock(mutex_);
  return families_.find(name) != families_.end();
}

void FamilyTable::add_script(std::string family, std::string source, ScriptProvider provider) {
  std::unique_lock lock(mutex_);
  for (auto& s : scripts_)
    if (s.family == family) {
      s.source = std::move(source);
      s.provider = provider;
      return;
    }
  scripts_.push_back(Script{std::move(family), std::move(source), provider});
}

std::vector<std::string> FamilyTable::scripts() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  // Two passes over one list: each picks a single provider's scripts and keeps their order of
  // adding.
  for (auto provider : {ScriptProvider::Service, ScriptProvider::BuiltIn})
    for (const auto& s : scripts_)
      if (s.provider == provider) out.push_back(scripts::run_at_once(s.source));
  return out;
}

void FamilyTable::dispatch(std::string_view family_name, const Call& call, platform::TaskPool& pool) const {
  // This copy keeps the family alive once the lock is gone. Running a handler with the lock held
  // would deadlock if it called add on this table.
  std::shared_ptr<const Family> family;
  {
    std::shared_lock lock(mutex_);
    auto it = families_.find(family_name);
    if (it != families_.end()) family = it->second;
  }
  if (!family) {
    call.error(acl::plugin_not_found_text(family_name));
    return;
  }
  auto op = family->operations.find(call.operation());
  // An operation registered with an empty handler counts as unknown, since calling an empty
  // std::function would throw.
  if (op == family->operations.end() || !op->second.handler) {
    call.error(acl::command_not_found_text(call.operation()));
    return;
  }
  // A handler that throws answers with the exception's text; nothing crosses
  // into the event loop or the pool.
  auto run = [family, handler = &op->second.handler, call] {
    try {
      (*handler)(call);
    } catch (const std::exception& e) {
      // Has no effect if the handler had answered before it threw.
      call.error(e.what());
    } catch (...) {
      call.error("the command failed");
    }
  };
  // run also holds family, so its raw handler pointer stays valid until a queued task has
  // finished.
  if (op->second.runs == Runs::AsTask) pool.spawn(std::move(run));
  else run();
}

}  // namespace quorva::bridge::commands
