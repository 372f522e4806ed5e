#pragma once
#include <memory>

#include "app/app.hpp"

namespace quorva::notifications {

// The notification service, with its own defaults.
std::unique_ptr<app::Service> make_service();

}  // namespace quorva::notifications
