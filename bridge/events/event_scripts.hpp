#pragma once
// The scripts the shell evaluates in a page for events: recording a listener in
// the page's Listener Table, and handing an emitted event to its listeners.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/events/event_target.hpp"

namespace quorva::bridge::events {

// The page's Event Dispatcher and Listener Table globals.
inline constexpr std::string_view kDispatcherGlobal = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenerTableGlobal = "__internal_unstable_listeners_object_id__";

// Defines the Listener Table (read-only, without prototype) and the member for
// `event` when missing, then the configurable member `id` holding
// {target, handlerId: handler}.
std::string listen_script(std::string_view event, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler);

// Calls the Event Dispatcher, when present, with {event, payload} and the ids.
// `payload_json` is a valid JSON text.
std::string dispatch_script(std::string_view event, std::string_view payload_json,
                            std::span<const std::uint32_t> ids);

}  // namespace quorva::bridge::events
