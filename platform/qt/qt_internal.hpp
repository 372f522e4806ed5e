#pragma once
// Pieces of the Qt backend shared between its source files.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/linux/glib_loop.hpp"

class QWidget;
class QIcon;
class QWebEngineProfile;

namespace quorva::platform::qt_engine {

// The engine builds on the toolkit-free session services.
using namespace linux_backend;

// The dynamic property under which a shell window's top-level widget carries
// its Window: QVariant::fromValue(static_cast<void*>(Window*)).
inline constexpr const char* kWindowProperty = "quorvaWindow";

// The shell's Window drawn by `top_level`; null for any other widget.
Window* shell_window_of(QWidget* top_level);
// The top-level widgets of the shell's windows that still exist, oldest first.
std::vector<QWidget*> shell_windows();

// An icon holding `pixels` at the sizes task bars and switchers pick from: the
// drawn copy of a size where `drawn` has one, else `pixels` scaled (qt_icon.cpp).
QIcon icon_from_rgba(const RgbaPixels& pixels, std::span<const RgbaPixels> drawn = {});

}  // namespace quorva::platform::qt_engine
