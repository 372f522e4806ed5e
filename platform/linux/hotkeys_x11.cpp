/*
 * Turns key names into X keysyms and grabs the matching keys on the root window over a display
 * connection of its own. A grab becomes a keycode and a modifier mask, is requested from the
 * server under an ErrorTrap, and enters grabs_ only once the server has accepted it. A GLib source
 * on the default main context watches the connection and drains its events, which are matched
 * against grabs_ and passed to the sink. held_ ties each release to its press, so both are
 * reported for the same hot keys.
 */
#include "platform/linux/hotkeys_x11.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace quorva::platform::linux_backend {
namespace {

// W3C key code names and their keysyms. Keys without a keysym of their own on
// Linux (the international keys, the phone-pad and memory keys of the numeric
// keypad, Turbo, Abort, Resume, FnLock, KeyboardLayoutSelect, Unidentified) are
// left out: they cannot be grabbed.
// The keysyms made from Linux input key numbers start here.
constexpr KeySym kEvdevKeysym = 0x10081000;

struct KeysymEntry {
  std::string_view code;
  KeySym keysym;
};

// Several codes may share one keysym and then lead to the same X grab. Letters have their
// lower-case keysyms, since Shift travels separately in the hot key's modifiers; portal_trigger
// relies on this too.
constexpr KeysymEntry kKeysyms[] = {
    {"Backquote", XK_grave},
    {"Backslash", XK_backslash},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Comma", XK_comma},
    {"Digit0", XK_0},
    {"Digit1", XK_1},
    {"Digit2", XK_2},
    {"Digit3", XK_3},
    {"Digit4", XK_4},
    {"Digit5", XK_5},
    {"Digit6", XK_6},
    {"Digit7", XK_7},
    {"Digit8", XK_8},
    {"Digit9", XK_9},
    {"Equal", XK_equal},
    {"KeyA", XK_a},
    {"KeyB", XK_b},
    {"KeyC", XK_c},
    {"KeyD", XK_d},
    {"KeyE", XK_e},
    {"KeyF", XK_f},
    {"KeyG", XK_g},
    {"KeyH", XK_h},
    {"KeyI", XK_i},
    {"KeyJ", XK_j},
    {"KeyK", XK_k},
    {"KeyL", XK_l},
    {"KeyM", XK_m},
    {"KeyN", XK_n},
    {"KeyO", XK_o},
    {"KeyP", XK_p},
    {"KeyQ", XK_q},
    {"KeyR", XK_r},
    {"KeyS", XK_s},
    {"KeyT", XK_t},
    {"KeyU", XK_u},
    {"KeyV", XK_v},
    {"KeyW", XK_w},
    {"KeyX", XK_x},
    {"KeyY", XK_y},
    {"KeyZ", XK_z},
    {"Minus", XK_minus},
    {"Period", XK_period},
    {"Quote", XK_apostrophe},
    {"Semicolon", XK_semicolon},
    {"Slash", XK_slash},
    {"AltLeft", XK_Alt_L},
    {"AltRight", XK_Alt_R},
    {"Backspace", XK_BackSpace},
    {"CapsLock", XK_Caps_Lock},
    {"ContextMenu", XK_Menu},
    {"ControlLeft", XK_Control_L},
    {"ControlRight", XK_Control_R},
    {"Enter", XK_Return},
    {"MetaLeft", XK_Super_L},
    {"MetaRight", XK_Super_R},
    {"ShiftLeft", XK_Shift_L},
    {"ShiftRight", XK_Shift_R},
    {"Space", XK_space},
    {"Tab", XK_Tab},
    {"Convert", XK_Henkan},
    {"KanaMode", XK_Hiragana_Katakana},
    {"Lang1", XK_Hangul},
    {"Lang2", XK_Hangul_Hanja},
    {"Lang3", XK_Katakana},
    {"Lang4", XK_Hiragana},
    {"Lang5", XK_Zenkaku_Hankaku},
    {"NonConvert", XK_Muhenkan},
    {"Delete", XK_Delete},
    {"End", XK_End},
    {"Help", XK_Help},
    {"Home", XK_Home},
    {"Insert", XK_Insert},
    {"PageDown", XK_Page_Down},
    {"PageUp", XK_Page_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"ArrowUp", XK_Up},
    {"NumLock", XK_Num_Lock},
    {"Numpad0", XK_KP_0},
    {"Numpad1", XK_KP_1},
    {"Numpad2", XK_KP_2},
    {"Numpad3", XK_KP_3},
    {"Numpad4", XK_KP_4},
    {"Numpad5", XK_KP_5},
    {"Numpad6", XK_KP_6},
    {"Numpad7", XK_KP_7},
    {"Numpad8", XK_KP_8},
    {"Numpad9", XK_KP_9},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadClear", XK_Clear},
    {"NumpadComma", XK_KP_Separator},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadEnter", XK_KP_Enter},
    {"NumpadEqual", XK_KP_Equal},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadSubtract", XK_KP_Subtract},
    {"Escape", XK_Escape},
    {"Fn", kEvdevKeysym + 0x1D0 /* XF86Fn */},
    {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock},
    {"Pause", XK_Pause},
    {"BrowserBack", XF86XK_Back},
    {"BrowserFavorites", XF86XK_Favorites},
    {"BrowserForward", XF86XK_Forward},
    {"BrowserHome", XF86XK_HomePage},
    {"BrowserRefresh", XF86XK_Refresh},
    {"BrowserSearch", XF86XK_Search},
    {"BrowserStop", XF86XK_Stop},
    {"Eject", XF86XK_Eject},
    {"LaunchApp1", XF86XK_MyComputer},
    {"LaunchApp2", XF86XK_Calculator},
    {"LaunchMail", XF86XK_Mail},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaSelect", XF86XK_AudioMedia},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
    {"Power", XF86XK_PowerOff},
    {"Sleep", XF86XK_Sleep},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"WakeUp", XF86XK_WakeUp},
    {"Hyper", XK_Hyper_L},
    {"Super", XK_Super_L},
    {"Suspend", XF86XK_Suspend},
    {"Again", XK_Redo},
    {"Copy", XF86XK_Copy},
    {"Cut", XF86XK_Cut},
    {"Find", XK_Find},
    {"Open", XF86XK_Open},
    {"Paste", XF86XK_Paste},
    {"Props", 0x1005FF70 /* SunProps */},
    {"Select", XK_Select},
    {"Undo", XK_Undo},
    {"Hiragana", XK_Hiragana},
    {"Katakana", XK_Katakana},
    {"F1", XK_F1},
    {"F2", XK_F2},
    {"F3", XK_F3},
    {"F4", XK_F4},
    {"F5", XK_F5},
    {"F6", XK_F6},
    {"F7", XK_F7},
    {"F8", XK_F8},
    {"F9", XK_F9},
    {"F10", XK_F10},
    {"F11", XK_F11},
    {"F12", XK_F12},
    {"F13", XK_F13},
    {"F14", XK_F14},
    {"F15", XK_F15},
    {"F16", XK_F16},
    {"F17", XK_F17},
    {"F18", XK_F18},
    {"F19", XK_F19},
    {"F20", XK_F20},
    {"F21", XK_F21},
    {"F22", XK_F22},
    {"F23", XK_F23},
    {"F24", XK_F24},
    {"F25", XK_F25},
    {"F26", XK_F26},
    {"F27", XK_F27},
    {"F28", XK_F28},
    {"F29", XK_F29},
    {"F30", XK_F30},
    {"F31", XK_F31},
    {"F32", XK_F32},
    {"F33", XK_F33},
    {"F34", XK_F34},
    {"F35", XK_F35},
    {"BrightnessDown", XF86XK_MonBrightnessDown},
    {"BrightnessUp", XF86XK_MonBrightnessUp},
    {"DisplayToggleIntExt", XF86XK_Display},
    {"LaunchAssistant", kEvdevKeysym + 0x247 /* XF86Assistant */},
    {"LaunchControlPanel", kEvdevKeysym + 0x243 /* XF86ControlPanel */},
    {"LaunchScreenSaver", XF86XK_ScreenSaver},
    {"MailForward", XF86XK_MailForward},
    {"MailReply", XF86XK_Reply},
    {"MailSend", XF86XK_Send},
    {"MediaFastForward", XF86XK_AudioForward},
    {"MediaPause", XF86XK_AudioPause},
    {"MediaPlay", XF86XK_AudioPlay},
    {"MediaRecord", XF86XK_AudioRecord},
    {"MediaRewind", XF86XK_AudioRewind},
    {"MicrophoneMuteToggle", XF86XK_AudioMicMute},
    {"PrivacyScreenToggle", kEvdevKeysym + 0x279 /* XF86PrivacyScreenToggle */},
    {"SelectTask", kEvdevKeysym + 0x244 /* XF86AppSelect */},
    {"ShowAllWindows", XF86XK_LaunchA},
    {"ZoomToggle", XF86XK_FullScreen},
};

// The texts the system shows for a refused grab.
std::string unknown_key(std::string_view code) {
  return "Unable to register hotkey: Unknown scancode for " + std::string(code);
}
std::string refused(std::string_view code) {
  return "Unable to register hotkey: RegisterEventHotKey failed for " + std::string(code);
}

// The modifiers this grabber reports; Lock and NumLock are ignored.
constexpr std::pair<std::uint32_t, unsigned> kModifierMasks[] = {
    {kHotKeyShift, ShiftMask},
    {kHotKeyControl, ControlMask},
    {kHotKeyAlt, Mod1Mask},
    {kHotKeySuper, Mod4Mask},
};
// The union of the X masks above, 1 + 4 + 8 + 64 = 77. on_press strips other state bits with it; a
// modifier added to the table has to be added here too, or its hot keys would never match a press.
constexpr unsigned kReportedMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(std::uint32_t hot_key_modifiers) {
  unsigned mask = 0;
  for (const auto& [bit, x] : kModifierMasks)
    if (hot_key_modifiers & bit) mask |= x;
  return mask;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Collects the X errors of one connection while it exists. X error handlers are
// process-wide; errors of other connections go on to the previous handler. Main
// thread only, one at a time.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    // Errors of requests sent before the trap belong to the previous handler, so they are flushed
    // out before it is replaced.
    XSync(display_, False);
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
    active_ = this;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() {
    // Requests still under way may yet fail; waiting here lets their errors reach this trap and
    // not the restored handler, since Xlib's default one ends the process.
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  // Waits for the server to answer everything sent so far; the first error code
  // seen, or 0.
  int sync() {
    // Passing False keeps events that arrive meanwhile in Xlib's queue, so a key press during a
    // grab is not lost.
    XSync(display_, False);
    return error_;
  }

 private:
  static int handle(Display* display, XErrorEvent* event) {
    if (active_ && display == active_->display_) {
      if (!active_->error_) active_->error_ = event->error_code;
      return 0;
    }
    if (active_ && active_->previous_) return active_->previous_(display, event);
    return 0;
  }
  // Xlib passes its error handler no user data, so the static handler finds the current trap here.
  static inline ErrorTrap* active_ = nullptr;
  Display* display_;
  XErrorHandler previous_ = nullptr;
  int error_ = 0;
};

class X11HotKeyGrabber;

// The GLib source that reads the grabber's connection.
struct XSource {
  // Has to stay the first member: GLib allocates the block and passes it around as a GSource*, and
  // the callbacks cast that back to XSource. No constructor runs, so the other fields must remain
  // plain data.
  GSource base;
  X11HotKeyGrabber* grabber;
  gpointer fd_tag;
};

class X11HotKeyGrabber final : public HotKeyGrabber {
 public:
  X11HotKeyGrabber(EventLoop& loop, HotKeySink sink, DisplayPtr display)
      : loop_(loop), sink_(std::move(sink)), display_(std::move(display)) {
    Display* d = display_.get();
    root_ = DefaultRootWindow(d);
    Bool supported = False;
    // With detectable auto-repeat the server sends a held key as repeated presses with no releases
    // between them. on_press can then drop the repeats, and the one release ends the hold.
    XkbSetDetectableAutoRepeat(d, True, &supported);
    num_lock_mask_ = find_num_lock_mask();
    attach_source();
  }

  ~X11HotKeyGrabber() override {
    if (source_) {
      // Detached first, so that no callback can reach a half-destroyed grabber; the unref then
      // gives up the reference that g_source_new returned.
      g_source_destroy(source_);
      g_source_unref(source_);
    }
    // The trap dies at the end of this body, before the display_ member closes the connection it
    // syncs on.
    ErrorTrap trap(display_.get());
    for (const auto& g : grabs_) x_ungrab(g.keycode, g.mask);
  }

  Result<void> grab(const HotKey& key) override {
    if (!loop_.is_main_thread()) return fail("hot keys are grabbed on the main thread only");
    refresh_keymap();
    // Both a code outside the table and a keysym that no key in the current keymap produces end up
    // as keycode 0, which is reported as an unknown key.
    KeySym keysym = x11_keysym_for_code(key.code);
    ::KeyCode keycode = keysym ? XKeysymToKeycode(display_.get(), keysym) : 0;
    if (!keycode) return fail(unknown_key(key.code));
    const unsigned mask = x_modifiers(key.modifiers);

    // Grabbing the same hot key again renews the grab (the keymap may have moved it).
    if (auto it = find(key); it != grabs_.end()) {
      if (it->keycode == keycode && it->mask == mask) return {};
      (void)ungrab(key);
    }
    if (!shared(keycode, mask)) {
      ErrorTrap trap(display_.get());
      // X compares modifiers exactly, so the key is grabbed once for each state of Caps Lock and
      // Num Lock. Control+Shift has mask 5; with Num Lock on Mod2 the four grabs use 5, 7, 21 and
      // 23. The asynchronous modes keep the keyboard and pointer from freezing while the grab is
      // active.
      for (unsigned variant : lock_variants())
        XGrabKey(display_.get(), keycode, mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
      // XGrabKey returns no verdict of its own: a refusal arrives later as an X error, so the
      // result is known only after a round trip to the server.
      if (trap.sync() != 0) {
        // Another client holds the key: undo whatever variants were ours.
        x_ungrab(keycode, mask);
        return fail(refused(key.code));
      }
    }
    grabs_.push_back(Grab{key, keycode, mask});
    return {};
  }

  Result<void> ungrab(const HotKey& key) override {
    if (!loop_.is_main_thread()) return fail("hot keys are grabbed on the main thread only");
    auto it = find(key);
    if (it == grabs_.end()) return {};
    // Copied because erasing invalidates the iterator. The entry has to be gone before shared() is
    // asked, or it would find itself and the X grab would never be released. With MediaPlay and
    // MediaPlayPause both grabbed, ungrabbing one leaves the X grab to the other.
    const Grab gone = *it;
    grabs_.erase(it);
    if (shared(gone.keycode, gone.mask)) return {};
    ErrorTrap trap(display_.get());
    x_ungrab(gone.keycode, gone.mask);
    if (trap.sync() != 0) return fail("Failed to unregister hotkey: " + key.code);
    return {};
  }

  // Reads every event that has arrived.
  void drain() {
    Display* d = display_.get();
    // The count is taken anew on each pass, because the sink may call grab or ungrab, whose XSync
    // can queue further events. The grabber must outlive the sink's calls, as this loop goes on
    // using its connection.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle(event);
    }
  }

  Display* display() const { return display_.get(); }

 private:
  struct Grab {
    HotKey key;
    ::KeyCode keycode;
    unsigned mask;
  };
  // A press that has not been released yet, with the hot keys it reported.
  struct Held {
    ::KeyCode keycode;
    // Copies, so that a hot key ungrabbed while it is down still gets its Released.
    std::vector<HotKey> keys;
  };

  std::vector<Grab>::iterator find(const HotKey& key) {
    return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.key == key; });
  }
  // Whether another hot key already holds this X grab (two key names with the
  // same keysym, such as MediaPlay and MediaPlayPause).
  bool shared(::KeyCode keycode, unsigned mask) const {
    return std::ranges::any_of(grabs_, [&](const Grab& g) { return g.keycode == keycode && g.mask == mask; });
  }

  std::array<unsigned, 4> lock_variants() const {
    return {0u, static_cast<unsigned>(LockMask), num_lock_mask_, LockMask | num_lock_mask_};
  }

  // Callers hold an ErrorTrap, since errors come back asynchronously. Variants that were not
  // granted do not matter, as XUngrabKey has no effect on combinations this client does not hold.
  void x_ungrab(::KeyCode keycode, unsigned mask) {
    for (unsigned variant : lock_variants()) XUngrabKey(display_.get(), keycode, mask | variant, root_);
  }

  // The modifier that Num_Lock sets in the current modifier map (Mod2 by default).
  unsigned find_num_lock_mask() {
    Display* d = display_.get();
    // Zero when the keymap has no Num_Lock key. The loop below tests for that, since unused slots
    // in the modifier map are also zero and would match; the default Mod2 then stands.
    KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
    unsigned mask = Mod2Mask;
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return mask;
    // The map holds eight rows of max_keypermod keycodes, in the order of the modifier bits, so
    // the row number gives the mask. With four keys per row, Num_Lock in slot 16 is row 4, and 1u
    // << 4 is 16, which is Mod2Mask.
    for (int modifier = 0; modifier < 8 && num_lock; ++modifier)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
  }

  // Takes in keymap changes that arrived since the last read, leaving other
  // events queued for the source (a grab must never dispatch events).
  void refresh_keymap() {
    XEvent event;
    while (XCheckTypedEvent(display_.get(), MappingNotify, &event)) handle_mapping(event);
  }

  void handle_mapping(XEvent& event) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request == MappingModifier) num_lock_mask_ = find_num_lock_mask();
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case MappingNotify:
        handle_mapping(event);
        break;
      case KeyPress:
        on_press(static_cast<KeyCode>(event.xkey.keycode), event.xkey.state);
        break;
      case KeyRelease:
        on_release(static_cast<KeyCode>(event.xkey.keycode));
        break;
      default:
        break;
    }
  }

  void on_press(::KeyCode keycode, unsigned state) {
    // A key held down repeats its press; only the first one counts.
    if (std::ranges::any_of(held_, [&](const Held& h) { return h.keycode == keycode; })) return;
    // The hot keys are collected before any of them is reported, because the sink may grab or
    // ungrab and so change grabs_ under the loop. Lock bits are stripped for the comparison:
    // Control+Shift with Num Lock on Mod2 arrives as state 21, and 21 & 77 is 5, the stored mask.
    Held held{keycode, {}};
    for (const auto& g : grabs_)
      if (g.keycode == keycode && g.mask == (state & kReportedMask)) held.keys.push_back(g.key);
    if (held.keys.empty()) return;
    held_.push_back(held);
    for (const auto& key : held.keys) sink_(key, HotKeyState::Pressed);
  }

  // The release belongs to the press of the same key, whatever modifiers are still
  // down (they are often released first).
  void on_release(::KeyCode keycode) {
    auto it = std::ranges::find_if(held_, [&](const Held& h) { return h.keycode == keycode; });
    if (it == held_.end()) return;
    // Moved out before the erase destroys it, and erased before the sink runs, so the key counts
    // as up by then.
    Held held = std::move(*it);
    held_.erase(it);
    for (const auto& key : held.keys) sink_(key, HotKeyState::Released);
  }

  void attach_source() {
    // Static because GLib keeps the pointer to this table for as long as the source exists.
    static GSourceFuncs funcs = {
        // prepare: events Xlib has already read (during a grab's XSync, say) do
        // not wake the poll, so they count as ready.
        [](GSource* source, gint* timeout) -> gboolean {
          *timeout = -1;
          return XEventsQueued(reinterpret_cast<XSource*>(source)->grabber->display(), QueuedAlready) > 0;
        },
        [](GSource* source) -> gboolean {
          auto* x = reinterpret_cast<XSource*>(source);
          // Data on the socket and events already in Xlib's queue both call for a dispatch; the
          // poll sees only the former.
          return (g_source_query_unix_fd(source, x->fd_tag) & G_IO_IN) != 0 ||
                 XEventsQueued(x->grabber->display(), QueuedAlready) > 0;
        },
        [](GSource* source, GSourceFunc, gpointer) -> gboolean {
          reinterpret_cast<XSource*>(source)->grabber->drain();
          return G_SOURCE_CONTINUE;
        },
        nullptr,
        nullptr,
        nullptr,
    };
    source_ = g_source_new(&funcs, sizeof(XSource));
    auto* x = reinterpret_cast<XSource*>(source_);
    x->grabber = this;
    g_source_set_name(source_, "quorva hot keys");
    x->fd_tag = g_source_add_unix_fd(source_, ConnectionNumber(display_.get()), G_IO_IN);
    g_source_attach(source_, g_main_context_default());
  }

  EventLoop& loop_;
  HotKeySink sink_;
  DisplayPtr display_;
  ::Window root_ = 0;
  unsigned num_lock_mask_ = Mod2Mask;
  GSource* source_ = nullptr;
  std::vector<Grab> grabs_;
  std::vector<Held> held_;
};

}  // namespace

unsigned long x11_keysym_for_code(std::string_view code) {
  // Exact, case-sensitive match. The result 0 is X's NoSymbol, and both this grabber and
  // portal_trigger take it to mean an unknown key.
  auto it = std::ranges::find(kKeysyms, code, &KeysymEntry::code);
  return it == std::end(kKeysyms) ? 0 : it->keysym;
}

Result<std::unique_ptr<HotKeyGrabber>> make_x11_hotkey_grabber(EventLoop& loop, HotKeySink sink) {
  if (!loop.is_main_thread()) return fail("hot keys are grabbed on the main thread only");
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return fail("global shortcuts need an X display, and none could be opened");
  return std::unique_ptr<HotKeyGrabber>(std::make_unique<X11HotKeyGrabber>(loop, std::move(sink), std::move(display)));
}

}  // namespace quorva::platform::linux_backend
