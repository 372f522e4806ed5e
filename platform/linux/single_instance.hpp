#pragma once
// One instance per user session: the application's id as a well-known name on
// the session bus, with the org.freedesktop.Application interface through which
// a later launch asks the running instance to come forward.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace quorva::platform::linux_backend {

class SessionInstance {
 public:
  virtual ~SessionInstance() = default;
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::Alone;
  // Held by the primary instance for as long as it runs; releases the name.
  std::unique_ptr<SessionInstance> held;
};

// Called on the main thread after the display is open. As the primary instance,
// `on_handover` runs on the main thread for every hand-over, with the URIs of
// an Open call (none for Activate and ActivateAction). As a secondary, `uris`
// go to the running instance with Open, or Activate when there are none.
InstanceClaim claim_session_instance(const std::string& app_id, const std::vector<std::string>& uris,
                                     InstanceHandover on_handover);

// The object path of an application id: "ai.quorva.app" -> "/ai/quorva/app".
std::string application_object_path(const std::string& app_id);

}  // namespace quorva::platform::linux_backend
