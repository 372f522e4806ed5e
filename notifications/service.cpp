#include "notifications/service.hpp"

namespace quorva::notifications {
namespace {

class NotificationService final : public app::Service {
 public:
  std::string_view name() const override { return "notification"; }
  Result<void> init(app::App&) override { return {}; }
};

}  // namespace

std::unique_ptr<app::Service> make_service() { return std::make_unique<NotificationService>(); }

}  // namespace quorva::notifications
