#include "shortcuts/service.hpp"

namespace quorva::shortcuts {
namespace {

class ShortcutService final : public app::Service {
 public:
  explicit ShortcutService(AppHandler handler) : handler_(std::move(handler)) {}
  std::string_view name() const override { return "global-shortcut"; }
  Result<void> init(app::App&) override { return {}; }

 private:
  AppHandler handler_;
};

}  // namespace

std::unique_ptr<app::Service> make_service(AppHandler handler) {
  return std::make_unique<ShortcutService>(std::move(handler));
}

}  // namespace quorva::shortcuts
