#pragma once
// A menu exported on the session bus as com.canonical.dbusmenu (the form tray
// hosts read), following every later change of the menu data.
#include <memory>
#include <string>

#include "platform/menu.hpp"

namespace quorva::platform::linux_backend {

class DbusMenuRendering {
 public:
  // Serves `root`'s items at `object_path` on the session bus.
  DbusMenuRendering(MenuItem::Ptr root, const std::string& object_path);
  ~DbusMenuRendering();
  DbusMenuRendering(const DbusMenuRendering&) = delete;
  DbusMenuRendering& operator=(const DbusMenuRendering&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorva::platform::linux_backend
