#pragma once
// System-wide hot keys.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace quorva::platform {

// The modifiers the OS grabs with.
enum HotKeyModifier : std::uint32_t {
  kHotKeyShift = 1u << 0,
  kHotKeyControl = 1u << 1,
  kHotKeyAlt = 1u << 2,
  kHotKeySuper = 1u << 3,
};

struct HotKey {
  std::uint32_t modifiers = 0;  // HotKeyModifier bits
  std::string code;             // W3C key code name, e.g. "KeyR", "F13", "MediaPlayPause"
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

enum class HotKeyState { Pressed, Released };

// Grabs hot keys from the OS. All members run on the main thread; events arrive
// there too.
class HotKeyGrabber {
 public:
  virtual ~HotKeyGrabber() = default;
  // Errors carry the full text the system shows (naming the key).
  virtual Result<void> grab(const HotKey& key) = 0;
  virtual Result<void> ungrab(const HotKey& key) = 0;
};

using HotKeySink = std::function<void(const HotKey&, HotKeyState)>;

}  // namespace quorva::platform
