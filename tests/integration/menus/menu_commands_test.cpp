// The "menu" and "tray" Commands from a local page in real WebKit under the
// headless desktop: replies, a popup chosen with the keyboard, a page's menu bar,
// and a page's tray item read and driven over the session bus with gdbus.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;

// The default wait of page(), and so the longest that an invoke() waits for the page's answer.
constexpr auto kTimeout = 20s;

// Mapped override-redirect windows of a menu's size (more than 20 pixels each
// way, less than the screen): GTK's popup menus.
int popup_windows() {
  // Popup menus are override-redirect, so no window manager puts them in a frame and they stay
  // direct children of the root, which is all that -children lists.
  auto tree = run("xwininfo -root -children 2>/dev/null");
  int count = 0;
  // The newline and leading blanks tie the match to a line that begins with a window id, so the
  // heading lines, which name the root and its parent in words first, are passed over.
  std::regex child(R"(\n\s+(0x[0-9a-f]+) )");
  std::regex size(R"(Width: (\d+)\s+Height: (\d+))");
  for (std::sregex_iterator it(tree.begin(), tree.end(), child), stop; it != stop; ++it) {
    auto info = run("xwininfo -id " + (*it)[1].str() + " 2>/dev/null");
    std::smatch m;
    // A window that closed after the listing gives no "Map State" text, so it is skipped here like
    // an unmapped one, before m is used.
    if (info.find("Map State: IsViewable") == std::string::npos ||
        info.find("Override Redirect State: yes") == std::string::npos || !std::regex_search(info, m, size))
      continue;
    const int width = std::stoi(m[1].str()), height = std::stoi(m[2].str());
    // The upper bound is on the width alone: a window 999 pixels wide counts, one of 1000 does
    // not, whatever its height.
    if (width > 20 && height > 20 && width < 1000) ++count;
  }
  return count;
}

// Each test gets its own shell and its own report queue. A Command goes out as an "eval" line that
// makes the page call it under a fresh tag; the answer comes back as a "page <json>" line with
// that tag. read_until() moves such lines into pages_, page() takes one out by tag, and invoke(),
// ok() and channel() build on that. Channel messages use the same route with tags chosen by the
// test, so replies and messages can arrive in either order without being lost.
class MenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        build_path("tests/integration/quorva_test_shell"), "--start-url", "menus/commands.html", "--assets-dir",
        source_path("tests/pages")});
    // The page's own report shows that its script has run; a Command sent by "eval" before that
    // could not rely on the page's helpers.
    ASSERT_TRUE(page("loaded", 30s)) << "the page did not load; stderr: " << shell_->stderr_text();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the shell may already have
    // ended here.
    if (shell_ && shell_->running()) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
    }
  }

  // Reads lines until want() holds. It is asked before each read, so a report already queued is
  // found without waiting. The timeout covers the whole call, not each line, so a stream of
  // unrelated lines cannot extend it. Lines other than "page ..." are dropped, so an event cannot
  // be looked for after this has run.
  bool read_until(const std::function<bool()>& want, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!want()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto line = shell_->read_line(left);
      if (!line) return false;
      if (line->starts_with("page ")) {
        // Parsed without exceptions: a page string that is not JSON comes back as discarded and is
        // left out of the queue.
        json value = json::parse(line->substr(5), nullptr, false);
        if (!value.is_discarded()) pages_.push_back(std::move(value));
      }
    }
    return true;
  }
  // The page's next report with this tag.
  std::optional<json> page(const std::string& tag, std::chrono::milliseconds timeout = kTimeout) {
    std::optional<json> found;
    read_until(
        [&] {
          // The oldest match is taken and removed, so two reports with one tag come out in the
          // order they arrived, and reports with other tags stay for later calls.
          for (auto it = pages_.begin(); it != pages_.end(); ++it)
            if ((*it)["tag"] == tag) {
              found = *it;
              pages_.erase(it);
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }
  // {"ok": value} or {"error": text}; `args` is a JavaScript expression.
  json invoke_js(const std::string& command, const std::string& args) {
    // Tags run t1, t2 and so on within a test, so a late answer to an earlier Command is not taken
    // for this one's.
    const std::string tag = "t" + std::to_string(++tags_);
    // The arguments are pasted into the script as they are, so they must be a valid expression and
    // hold no newline: the shell reads one command per line.
    shell_->send("eval bridgeTest.attempt('" + tag + "', () => __QUORVA_INTERNALS__.invoke('plugin:" + command +
                 "', " + args + "))");
    auto r = page(tag);
    EXPECT_TRUE(r) << "no report for " << command;
    // No expected reply has this form, so a missing answer fails the caller's comparison as well,
    // and the test can go on to its next Command.
    if (!r) return json{{"missing", true}};
    // Without the tag the report is exactly the {"ok": ...} or {"error": ...} object that the
    // tests compare with.
    r->erase("tag");
    return *r;
  }
  // JSON text is also a JavaScript expression, and dump() without an indent keeps it on one line.
  json invoke(const std::string& command, const json& args = json::object()) { return invoke_js(command, args.dump()); }
  json ok(const std::string& command, const json& args = json::object()) {
    auto r = invoke(command, args);
    EXPECT_TRUE(r.contains("ok")) << command << " " << args << ": " << r;
    // An error gives null here, which is why callers check is_array() before they index the
    // result.
    return r.value("ok", json());
  }
  // A JavaScript expression for a new Channel whose messages come back tagged `tag`.
  static std::string channel(const std::string& tag) { return "menuTest.channel('" + tag + "')"; }
  // With no answer the result is an empty object, whose members compare unequal to true and false,
  // so a polling caller simply tries again.
  json state() {
    auto line = shell_->ask("state", "state ");
    return line ? json::parse(line->substr(6)) : json::object();
  }

  std::unique_ptr<ChildProcess> shell_;
  std::deque<json> pages_;
  int tags_ = 0;
};

TEST_F(MenuCommands, RepliesOfTheMenuFamily) {
  // "new" answers an array: the resource id first, which later Commands take as "rid", then the
  // item's own id.
  auto menu = ok("menu|new", {{"kind", "Menu"}, {"options", {{"id", "m"}}}});
  auto check = ok("menu|new", {{"kind", "Check"}, {"options", {{"id", "c"}, {"text", "Mute"}, {"checked", true}}}});
  auto icon = ok("menu|new", {{"kind", "Icon"}, {"options", {{"id", "i"}, {"text", "Add"}, {"icon", "Add"}}}});
  auto copy = ok("menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}});
  auto sub = ok("menu|new", {{"kind", "Submenu"}, {"options", {{"id", "s"}, {"text", "More"}}}});
  auto plain = ok("menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "Plain"}}}});
  ASSERT_TRUE(menu.is_array() && check.is_array() && icon.is_array() && copy.is_array() && sub.is_array() &&
              plain.is_array());
  EXPECT_EQ(menu[1], "m");
  const json mk = {{"rid", menu[0]}, {"kind", "Menu"}};
  const json ck = {{"rid", check[0]}, {"kind", "Check"}};
  const json ik = {{"rid", icon[0]}, {"kind", "Icon"}};
  // base is taken by value, so mk, ck and ik stay unchanged from case to case; a key in extra
  // replaces the same key in base.
  auto with = [](json base, const json& extra) {
    base.update(extra);
    return base;
  };
  // The order matters, as each case acts on what the earlier ones left. The menu goes from c, i to
  // Copy, c, i with the prepend, to Copy, s, n, c, i with the insert at 1, and to Copy, n, c, i
  // with the remove. The insert mixes an existing item, given as resource id and kind, with one
  // described in place. A resource id used with the wrong kind is refused as invalid.
  const struct {
    const char* command;
    json args;
    json reply;
  } cases[] = {
      {"menu|append", with(mk, {{"items", {{check[0], "Check"}, {icon[0], "Icon"}}}}), {{"ok", nullptr}}},
      {"menu|prepend", with(mk, {{"items", {{copy[0], "Predefined"}}}}), {{"ok", nullptr}}},
      {"menu|insert", with(mk, {{"items", {{sub[0], "Submenu"}, {{"text", "New"}, {"id", "n"}}}}, {"position", 1}}),
       {{"ok", nullptr}}},
      {"menu|remove", with(mk, {{"item", {sub[0], "Submenu"}}}), {{"ok", nullptr}}},
      {"menu|text", ck, {{"ok", "Mute"}}},
      {"menu|set_text", with(ck, {{"text", "Unmute"}}), {{"ok", nullptr}}},
      {"menu|text", ck, {{"ok", "Unmute"}}},
      {"menu|set_enabled", with(ck, {{"enabled", false}}), {{"ok", nullptr}}},
      {"menu|is_enabled", ck, {{"ok", false}}},
      {"menu|set_checked", {{"rid", check[0]}, {"checked", false}}, {{"ok", nullptr}}},
      {"menu|is_checked", {{"rid", check[0]}}, {{"ok", false}}},
      {"menu|set_accelerator", with(ck, {{"accelerator", "CmdOrCtrl+Shift+M"}}), {{"ok", nullptr}}},
      {"menu|set_accelerator", with(ck, {{"accelerator", "Ctrl+Shift"}}),
       {{"error", "menu error: invalid accelerator \"Ctrl+Shift\": it has no key"}}},
      {"menu|set_icon", with(ik, {{"icon", "Folder"}}), {{"ok", nullptr}}},
      {"menu|set_icon", with(ik, {{"icon", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}}}}), {{"ok", nullptr}}},
      {"menu|text", {{"rid", check[0]}, {"kind", "Icon"}},
       {{"error", "The resource id " + check[0].dump() + " is invalid."}}},
      {"menu|get", with(mk, {{"id", "nothing"}}), {{"ok", nullptr}}},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.command, c.args), c.reply) << c.command << " " << c.args;

  // The children in order, each registered anew; get and remove_at.
  auto items = ok("menu|items", mk);
  // An entry is resource id, id and kind; the first is left out of the comparison because it is
  // new with each listing.
  std::vector<std::string> listed;
  for (const auto& entry : items) listed.push_back(entry[1].get<std::string>() + ":" + entry[2].get<std::string>());
  ASSERT_EQ(listed.size(), 4u) << items;
  // The Copy item was made without an id, so the expected one is taken from the reply that created
  // it.
  EXPECT_EQ(listed[0], copy[1].get<std::string>() + ":Predefined");
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()),
            (std::vector<std::string>{"n:MenuItem", "c:Check", "i:Icon"}));
  auto got = ok("menu|get", with(mk, {{"id", "c"}}));
  EXPECT_EQ(got[1], "c");
  EXPECT_EQ(got[2], "Check");
  // Position 1 is n, after Copy at 0; three items remain.
  auto removed = ok("menu|remove_at", with(mk, {{"position", 1}}));
  EXPECT_EQ(removed[1], "n");
  // A position past the end is answered with null, not with an error.
  EXPECT_EQ(invoke("menu|remove_at", with(mk, {{"position", 9}})), json({{"ok", nullptr}}));
}

TEST_F(MenuCommands, APopupIsARealMenuChosenWithTheKeyboard) {
  // Written as JavaScript because the handler is a Channel object that exists only in the page and
  // has no JSON form.
  auto open = invoke_js("menu|new", "{kind: 'MenuItem', options: {id: 'open', text: 'Open It'}, handler: " +
                                        channel("open-handler") + "}");
  ASSERT_TRUE(open.contains("ok")) << open;
  auto menu = ok("menu|new", {{"kind", "Menu"}, {"options", {{"items", {{open["ok"][0], "MenuItem"}}}}}});
  ASSERT_TRUE(menu.is_array());

  // The popup is a real menu window over the shell's window.
  EXPECT_EQ(invoke("menu|popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"x", 50}, {"y", 40}}}}),
            json({{"ok", nullptr}}));
  // The reply does not wait for a choice, and the window may be mapped after it, so its appearance
  // is polled for.
  ASSERT_TRUE(eventually([] { return popup_windows() > 0; })) << "no menu window appeared";
  const std::string shot = build_path("tests/integration/menu-popup.png");
  run("import -window root " + shot + " 2>&1");
  EXPECT_TRUE(std::filesystem::exists(shot));
  // The first popup must be gone before the second is opened, or the next check for a popup window
  // could be met by the old one.
  run("xdotool key Escape");
  ASSERT_TRUE(eventually([] { return popup_windows() == 0; }));

  // At the pointer this time; the keyboard chooses the item.
  EXPECT_EQ(invoke("menu|popup", {{"rid", menu[0]}, {"kind", "Menu"}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(eventually([] { return popup_windows() > 0; }));
  // Down selects the menu's only item and Return chooses it; the pause between keys gives the menu
  // time to follow.
  run("xdotool key --delay 200 Down Return");
  auto message = page("open-handler");
  ASSERT_TRUE(message) << "no message on the item's Channel";
  // The Channel message is the item's id, not its text "Open It".
  EXPECT_EQ((*message)["message"], "open");
}

TEST_F(MenuCommands, APageMenuBarReplacesTheWindowsAndAnswersThePrevious) {
  auto chosen = invoke_js("menu|new", "{kind: 'MenuItem', options: {id: 'hello', text: '&Hello'}, handler: " +
                                          channel("hello") + "}");
  ASSERT_TRUE(chosen.contains("ok")) << chosen;
  // The ampersand marks the mnemonic letter: "&Page" answers to Alt+P and, in the open menu,
  // "&Hello" to h.
  auto file = ok("menu|new", {{"kind", "Submenu"}, {"options", {{"text", "&Page"}, {"items", {{chosen["ok"][0], "MenuItem"}}}}}});
  auto bar = ok("menu|new", {{"kind", "Menu"}, {"options", {{"items", {{file[0], "Submenu"}}}}}});
  auto previous = ok("menu|set_as_window_menu", {{"rid", bar[0]}});
  ASSERT_TRUE(previous.is_array()) << "the default menu bar was the window's";
  auto line = shell_->ask("menubar", "menubar ");
  ASSERT_TRUE(line);
  auto shown = json::parse(line->substr(8));
  // One entry means that the page's bar took the place of the default menus and was not added to
  // them.
  ASSERT_EQ(shown.size(), 1u) << shown;
  EXPECT_EQ(shown[0]["label"], "_Page");

  // Alt+P opens the page's menu, Alt... its item is reached by its mnemonic.
  auto window = find_window(shell_->pid(), "QUORVA");
  ASSERT_TRUE(window);
  // xdotool sends keys to whichever window has the focus, so the shell's must be active first;
  // --sync waits until it is.
  run("xdotool windowactivate --sync " + *window + " 2>/dev/null");
  run("xdotool key --delay 200 alt+p h");
  auto message = page("hello");
  ASSERT_TRUE(message) << "the mnemonic did not reach the page's item";
  EXPECT_EQ((*message)["message"], "hello");

  // set_as_app_menu answers the menu it replaces: the default one.
  auto app_previous = ok("menu|set_as_app_menu", {{"rid", previous[0]}});
  ASSERT_TRUE(app_previous.is_array());
  // Ids are compared, not resource ids: the default menu bar of the window and the application's
  // menu are the same menu.
  EXPECT_EQ(app_previous[1], previous[1]);
  EXPECT_EQ(invoke("menu|set_as_help_menu_for_nsapp", {{"rid", file[0]}}), json({{"ok", nullptr}}));
}

// The text goes through a shell, so args must carry its own quoting. Errors are merged into the
// output, and callers tell success by searching it for the expected value.
std::string bus_call(const std::string& name, const std::string& path, const std::string& method,
                     const std::string& args = "") {
  return run("gdbus call --session -d " + name + " -o " + path + " -m " + method + " " + args + " 2>&1");
}

bool on_bus(const std::string& name) {
  return bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name)
             .find("true") != std::string::npos;
}

TEST_F(MenuCommands, APageTrayIsAStatusNotifierItemOfItsOwn) {
  auto item = invoke_js("menu|new", "{kind: 'MenuItem', options: {id: 'open', text: 'Ping'}, handler: " +
                                        channel("ping") + "}");
  ASSERT_TRUE(item.contains("ok")) << item;
  auto menu = ok("menu|new", {{"kind", "Menu"}, {"options", {{"items", {{item["ok"][0], "MenuItem"}}}}}});
  // The menu is passed as a pair of resource id and kind, and the icon as a single opaque blue
  // pixel in RGBA order.
  auto tray = invoke_js("tray|new", "{options: {menu: [" + menu[0].dump() +
                                        ", 'Menu'], title: 'Page Tray', tooltip: 'tip', menuOnLeftClick: false, "
                                        "icon: {rgba: [0, 0, 255, 255], width: 1, height: 1}}, handler: " +
                                        channel("tray") + "}");
  ASSERT_TRUE(tray.contains("ok")) << tray;
  const std::string id = tray["ok"][1];
  const std::string pid = std::to_string(shell_->pid());
  EXPECT_TRUE(id.starts_with(pid + "-"));
  // The page's item is the one of the shell's names whose Id is the tray id.
  std::string name, path;
  // For a process 4321, the name ending in "-4321-2" gives the number 2 and the path
  // /StatusNotifierItem/2. ListNames prints names in single quotes, so a name runs to the next
  // quote. The Id is searched for with its quotes, so that 4321-1 does not match 4321-12. The
  // whole search is repeated until a match appears.
  ASSERT_TRUE(eventually([&] {
    auto names = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames");
    const std::string prefix = "org.kde.StatusNotifierItem-" + pid + "-";
    for (auto at = names.find(prefix); at != std::string::npos; at = names.find(prefix, at + 1)) {
      auto candidate = names.substr(at, names.find('\'', at) - at);
      // The first item of a process sits at the standard path, later ones below it.
      auto number = candidate.substr(prefix.size());
      auto candidate_path = number == "1" ? std::string("/StatusNotifierItem") : "/StatusNotifierItem/" + number;
      if (bus_call(candidate, candidate_path, "org.freedesktop.DBus.Properties.Get",
                   "org.kde.StatusNotifierItem Id").find("'" + id + "'") != std::string::npos)
        name = candidate, path = candidate_path;
    }
    return !name.empty();
  })) << "no item with the id " << id;

  const auto props = bus_call(name, path, "org.freedesktop.DBus.Properties.GetAll",
                              "org.kde.StatusNotifierItem");
  EXPECT_NE(props.find("'Id': <'" + id + "'>"), std::string::npos) << props.substr(0, 600);
  EXPECT_NE(props.find("'Title': <'Page Tray'>"), std::string::npos);
  EXPECT_NE(props.find("'ItemIsMenu': <false>"), std::string::npos);
  // The page gave 0, 0, 255, 255 as RGBA; with alpha moved to the front that is ff, 00, 00, ff.
  // Bytes passed on unchanged would read 00, 00, ff, ff and not match.
  EXPECT_NE(props.find("(1, 1, [byte 0xff, 0x00, 0x00, 0xff])"), std::string::npos) << "ARGB of the blue pixel";
  // 21 is the length of the text searched for, up to and including the quote that opens the path;
  // the path then runs to the next closing quote and bracket.
  const auto menu_path = props.substr(props.find("'Menu': <objectpath '") + 21,
                                      props.find("'>", props.find("'Menu': <objectpath '")) -
                                          props.find("'Menu': <objectpath '") - 21);
  // Parent 0 is the root of the menu, depth -1 asks for all levels and the empty list for all
  // properties. The "--" keeps gdbus from taking -1 for an option.
  const auto layout = bus_call(name, menu_path, "com.canonical.dbusmenu.GetLayout", "-- 0 -1 '[]'");
  EXPECT_NE(layout.find("'label': <'Ping'>"), std::string::npos) << layout;
  // The first child follows "[<(", three characters, and its numeric id ends at the next comma.
  // The menu has one item, so this is Ping.
  const auto child = layout.substr(layout.find("[<(") + 3, layout.find(',', layout.find("[<(")) - layout.find("[<(") - 3);
  // Chosen while the window is hidden: the id reaches the page, and "open" summons.
  shell_->send("hide");
  ASSERT_TRUE(eventually([&] { return state()["visible"] == false; }));
  // The arguments are the item's id, the event name, an empty variant as data and a timestamp of
  // 0.
  bus_call(name, menu_path, "com.canonical.dbusmenu.Event", "-- " + child + " clicked '<\"\">' 0");
  auto ping = page("ping");
  ASSERT_TRUE(ping) << "no message for the dbusmenu click";
  EXPECT_EQ((*ping)["message"], "open");
  EXPECT_TRUE(eventually([&] { return state()["visible"] == true; })) << "\"open\" summons the Main Window";

  bus_call(name, path, "org.kde.StatusNotifierItem.Activate", "12 34");
  // One Activate call produces two messages under the same tag, the press and then the release,
  // and page() hands them out in that order.
  auto down = page("tray");
  auto up = page("tray");
  ASSERT_TRUE(down && up);
  EXPECT_EQ((*down)["message"]["type"], "Click");
  EXPECT_EQ((*down)["message"]["button"], "Left");
  EXPECT_EQ((*down)["message"]["buttonState"], "Down");
  EXPECT_EQ((*up)["message"]["buttonState"], "Up");
  // The position is the pair of numbers given to Activate, not the place of the real pointer.
  EXPECT_EQ((*up)["message"]["position"], json({{"x", 12}, {"y", 34}}));
  EXPECT_EQ((*up)["message"]["id"], id);

  EXPECT_EQ(invoke("tray|set_visible", {{"rid", tray["ok"][0]}, {"visible", false}}), json({{"ok", nullptr}}));
  // A hidden tray stays on the bus and only reports itself as Passive; its name goes away when the
  // tray is removed.
  EXPECT_NE(bus_call(name, path, "org.freedesktop.DBus.Properties.Get",
                     "org.kde.StatusNotifierItem Status")
                .find("'Passive'"),
            std::string::npos);
  // A single item cannot serve as a tray's menu, even though its resource id is valid.
  EXPECT_EQ(invoke("tray|set_menu", {{"rid", tray["ok"][0]}, {"menu", {item["ok"][0], "MenuItem"}}}),
            json({{"error", "unexpected menu item kind"}}));
  // The lookup gives back the resource id that "new" answered, unlike the menu listing, which
  // registers new ones.
  EXPECT_EQ(invoke("tray|get_by_id", {{"id", id}}), json({{"ok", tray["ok"][0]}}));
  EXPECT_EQ(invoke("tray|remove_by_id", {{"id", id}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(eventually([&] { return !on_bus(name); })) << "the item left the bus";
  // Removing an id that is already gone is an error, whereas a menu position past the end is
  // answered with null.
  EXPECT_EQ(invoke("tray|remove_by_id", {{"id", id}}),
            json({{"error", "Can't find a tray associated with this id: " + id}}));
}

}  // namespace
}  // namespace quorva::testing
