// The "menu" and "tray" families, run by the real start-up on the fake window
// shell; calls come from the local page in "main" and pass the access gate.
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "bridge/bridge.hpp"
#include "bridge/menus/menu_objects.hpp"
#include "bridge/resources/resource_tables.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;
using platform::MenuItem;

// Runs the real start-up around a test body. app stays null until the on_app hook sets it during
// start, so the helpers that dereference it belong inside the function given to run.
struct Shell {
  fake::FakeBackend backend;
  app::App* app = nullptr;

  void run(const std::function<void(Shell&)>& act) {
    static const std::uint8_t page[] = "<html></html>";
    StartupInputs inputs;
    inputs.config.start_url = "index.html";
    // The size leaves out the zero that ends the literal: the array has 14 bytes, the page 13.
    inputs.config.assets = app::AssetTable({{"index.html", "text/html", {page, sizeof page - 1}}});
    inputs.hooks.on_app = [this](app::App& a) { app = &a; };
    backend.while_running = [&](fake::FakeBackend&) {
      // The body runs inside the backend's loop. A failed ASSERT in it returns from the body only,
      // so quit is still reached and start can end with the 0 expected below.
      act(*this);
      backend.loop().quit(0);
    };
    ASSERT_EQ(start(backend, std::move(inputs)), 0);
  }

  // {"ok": value} or {"error": text}
  json invoke(const std::string& command, const json& body = json::object()) {
    protocol::Invocation invocation;
    invocation.command = "plugin:" + command;
    invocation.page_address = *platform::parse_url("quorva://localhost/index.html");
    invocation.body = body;
    invocation.webview_label = "main";
    std::optional<protocol::Reply> reply;
    protocol::Responder responder([&reply](protocol::Reply r) { reply = std::move(r); });
    find_bridge(*app)->dispatch(std::move(invocation), responder);
    // The responder writes into the local reply, so work queued on the loop is run before the
    // result is read. A call that is still unanswered gives {"missing": true}, which fails the
    // check in ok as well as the one in error.
    backend.fake_loop().drain();
    if (!reply) return {{"missing", true}};
    return {{reply->is_error() ? "error" : "ok", json::parse(std::get<protocol::JsonText>(reply->body).text)}};
  }
  json ok(const std::string& command, const json& body = json::object()) {
    auto r = invoke(command, body);
    EXPECT_TRUE(r.contains("ok")) << command << " " << body << ": " << r;
    // After a failed check the test goes on with null. A null returned here therefore means a null
    // answer only when the check above passed.
    return r.value("ok", json());
  }
  std::string error(const std::string& command, const json& body = json::object()) {
    auto r = invoke(command, body);
    EXPECT_TRUE(r.contains("error")) << command << " " << body << ": " << r;
    // The default is a JSON string, so get<std::string> works even when the call did not fail, and
    // the test reports a mismatch instead of an exception.
    return r.value("error", json("")).get<std::string>();
  }
  // Looks in the table of the "main" webview, the label invoke puts on its calls. The result is
  // null when the table has nothing under this id and kind.
  MenuItem::Ptr item(std::uint32_t rid, resources::ResourceKind kind) {
    auto found = resources::ResourceTables::of(*app)->webview("main")->get<menus::MenuResource>(rid, kind);
    return found ? (*found)->item : nullptr;
  }
  fake::FakeWindow& main() { return *backend.window("main"); }
};

// `base` with the members of `extra` added.
json with(json base, const json& extra) {
  // A member present in both takes the value from `extra`. `base` is a copy, so a shared constant
  // such as mk can be extended again and again.
  base.update(extra);
  return base;
}

std::string channel_message(std::uint32_t channel, const std::string& json_text, std::uint64_t index) {
  // The index counts the messages of one channel from 0, so an expected script depends on how many
  // messages that channel has sent before.
  return protocol::channel_inline_script(channel, protocol::JsonText{json_text}, index);
}

TEST(MenuFamily, BuildsReadsAndEditsMenusOfEveryKind) {
  Shell shell;
  shell.run([](Shell& s) {
    using resources::ResourceKind;
    auto menu = s.ok("menu|new", {{"kind", "Menu"}, {"options", {{"id", "m"}, {"items", {{{"text", "One"}, {"id", "one"}}}}}}});
    // An answer to new is a pair: the resource id that later calls pass as rid, then the item id,
    // which is generated when the options give none.
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1], "m");
    const auto m = menu[0].get<std::uint32_t>();
    auto check = s.ok("menu|new", {{"kind", "Check"}, {"options", {{"text", "Mute"}, {"checked", true}}}});
    auto icon = s.ok("menu|new", {{"kind", "Icon"}, {"options", {{"text", "Add"}, {"icon", "Add"}}}});
    auto sep = s.ok("menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Separator"}}}});
    auto sub = s.ok("menu|new", {{"kind", "Submenu"}, {"options", {{"text", "More"}, {"items", {{{"item", "Copy"}}}}}}});
    EXPECT_NE(check[1], icon[1]) << "generated ids differ";

    // append, prepend, insert with existing items and new descriptions.
    const json mk = {{"rid", m}, {"kind", "Menu"}};
    // An existing item is passed as [rid, kind]. nlohmann::json turns a braced list of pairs into
    // an object only when each pair starts with a string; these start with a number, so the list
    // stays an array.
    EXPECT_EQ(s.ok("menu|append", with(mk, {{"items", {{check[0], "Check"}, {icon[0], "Icon"}}}})), nullptr);
    EXPECT_EQ(s.ok("menu|prepend", with(mk, {{"items", {{sub[0], "Submenu"}}}})), nullptr);
    // Positions count from 0. The menu holds More, One, Mute, Add at this point, so inserting at 2
    // puts the separator and then Two between One and Mute, in the order given.
    EXPECT_EQ(s.ok("menu|insert", with(mk, {{"items", {{sep[0], "Predefined"}, {{"text", "Two"}, {"id", "two"}}}}, {"position", 2}})), nullptr);
    auto items = s.ok("menu|items", mk);
    std::vector<std::string> ids, kinds;
    // Each entry is [rid, item id, kind], one field longer than the answer to new.
    for (const auto& entry : items) ids.push_back(entry[1]), kinds.push_back(entry[2]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"Submenu", "MenuItem", "Predefined", "MenuItem", "Check", "Icon"}));
    EXPECT_EQ(ids[1], "one");
    EXPECT_EQ(ids[3], "two");

    // get finds children by item id, also inside submenus; remove and remove_at.
    auto two = s.ok("menu|get", with(mk, {{"id", "two"}}));
    // Two was created from a description inside insert, so get is what gives the test a resource
    // id for it, used in the removal below.
    EXPECT_EQ(two[2], "MenuItem");
    EXPECT_EQ(s.ok("menu|get", with(mk, {{"id", "nothing"}})), nullptr);
    EXPECT_EQ(s.ok("menu|remove", with(mk, {{"item", {two[0], "MenuItem"}}})), nullptr);
    auto removed = s.ok("menu|remove_at", with(mk, {{"position", 0}}));
    EXPECT_EQ(removed[1], sub[1]);
    // A position past the end answers null and is no error. The six items have lost Two and More
    // by now, which leaves the four counted next.
    EXPECT_EQ(s.ok("menu|remove_at", with(mk, {{"position", 99}})), nullptr);
    EXPECT_EQ(s.ok("menu|items", mk).size(), 4u);
    // The resource id of Two still resolves after the removal, so the failure is about membership
    // in the menu and not about an invalid id.
    EXPECT_EQ(s.error("menu|remove", with(mk, {{"item", {two[0], "MenuItem"}}})),
              "menu error: the item is not in this menu");

    // Text, enabled state, check marks, accelerators, icons.
    const json ck = {{"rid", check[0]}, {"kind", "Check"}};
    EXPECT_EQ(s.ok("menu|text", ck), "Mute");
    EXPECT_EQ(s.ok("menu|set_text", with(ck, {{"text", "Un&mute"}})), nullptr);
    // The ampersand comes back as it was set, neither stripped nor doubled.
    EXPECT_EQ(s.ok("menu|text", ck), "Un&mute");
    EXPECT_EQ(s.ok("menu|set_enabled", with(ck, {{"enabled", false}})), nullptr);
    EXPECT_EQ(s.ok("menu|is_enabled", ck), false);
    EXPECT_EQ(s.ok("menu|is_checked", {{"rid", check[0]}}), true);
    EXPECT_EQ(s.ok("menu|set_checked", {{"rid", check[0]}, {"checked", false}}), nullptr);
    EXPECT_EQ(s.ok("menu|is_checked", {{"rid", check[0]}}), false);
    EXPECT_EQ(s.ok("menu|set_accelerator", with(ck, {{"accelerator", "CmdOrCtrl+M"}})), nullptr);
    // The platform item is read directly, to show that the commands changed the object itself and
    // not just a copy kept for replies.
    auto checked_item = s.item(check[0], ResourceKind::Check);
    EXPECT_EQ(checked_item->accelerator(), (platform::MenuAccelerator{platform::kHotKeyControl, "KeyM"}));
    EXPECT_EQ(s.error("menu|set_accelerator", with(ck, {{"accelerator", "Ctrl+Nope"}})),
              "menu error: invalid accelerator \"Ctrl+Nope\": \"Nope\" is not a key");
    // Leaving out the accelerator removes the one set before.
    EXPECT_EQ(s.ok("menu|set_accelerator", ck), nullptr);
    EXPECT_FALSE(checked_item->accelerator());

    const json ik = {{"rid", icon[0]}, {"kind", "Icon"}};
    auto icon_item = s.item(icon[0], ResourceKind::Icon);
    EXPECT_EQ(icon_item->icon_name(), "list-add");
    // One pixel takes four bytes of RGBA. Setting an image drops the theme name, so an item shows
    // one or the other.
    EXPECT_EQ(s.ok("menu|set_icon", with(ik, {{"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}})), nullptr);
    EXPECT_EQ(icon_item->image(), (platform::Image{1, 1, {1, 2, 3, 4}}));
    EXPECT_FALSE(icon_item->icon_name());
    // MobileMe is a known name without a theme icon. It is accepted and clears the image too,
    // whereas a string that is no system name counts as a path and is refused below.
    EXPECT_EQ(s.ok("menu|set_icon", with(ik, {{"icon", "MobileMe"}})), nullptr);
    EXPECT_FALSE(icon_item->image());
    EXPECT_FALSE(icon_item->icon_name()) << "no theme icon: none shown";
    EXPECT_EQ(s.error("menu|set_icon", with(ik, {{"icon", "/tmp/x.png"}})),
              "expected RGBA image data, found a file path");

    // Wrong kinds and ids.
    EXPECT_EQ(s.error("menu|text", {{"rid", check[0]}, {"kind", "Icon"}}),
              "The resource id " + check[0].dump() + " is invalid.");
    // Here id and kind agree, but a Menu has no text. That gives a different message from a kind
    // that does not match the resource.
    EXPECT_EQ(s.error("menu|text", mk), "unexpected menu item kind");
    // The list is empty, so the refusal comes from the target's kind and not from an item.
    EXPECT_EQ(s.error("menu|append", with(ck, {{"items", json::array()}})), "unexpected menu item kind");
    EXPECT_EQ(s.error("menu|append", with(mk, {{"items", {{menu[0], "Menu"}}}})),
              "menu error: a menu cannot be an item of another menu");
    // A bad description is reported as an invalid argument, and the message names the command
    // without its family: `append`, not `menu|append`.
    EXPECT_EQ(s.error("menu|append", with(mk, {{"items", {{{"txt", "x"}}}}})),
              "invalid args `items` for command `append`: " + std::string(menus::kNoFormText));
    auto iconic = s.ok("menu|new", {{"kind", "Submenu"}, {"options", {{"text", "S"}, {"icon", "Home"}}}});
    EXPECT_EQ(s.item(iconic[0], ResourceKind::Submenu)->icon_name(), "user-home");
    // The requested kind sets how the options are read. The decoder alone would take these fields
    // as a plain item, but new with kind Icon refuses an icon of the wrong type, while the next
    // call shows that the icon may be left out.
    EXPECT_EQ(s.error("menu|new", {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", true}}}}),
              "invalid args `options` for command `new`: " + std::string(menus::kNoFormText));
    EXPECT_EQ(s.ok("menu|new", {{"kind", "Icon"}, {"options", {{"text", "bare"}}}}).size(), 2u);
    EXPECT_EQ(s.error("menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+"}}}}),
              "menu error: invalid accelerator \"Ctrl+\": a name is missing around \"+\"");
  });
}

TEST(MenuFamily, ActivationSendsTheIdOnTheHandlerAndReachesTheTrayMenuHandler) {
  Shell shell;
  shell.run([](Shell& s) {
    auto open = s.ok("menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "open"}, {"text", "Open"}}},
                                  {"handler", "__CHANNEL__:41"}});
    // A handler can be given in two places: beside the options, as for Open, or inside the
    // description of a nested item, as here.
    auto menu = s.ok("menu|new", {{"kind", "Menu"},
                                  {"options", {{"items", {{open[0], "MenuItem"},
                                                          {{"text", "Nested"}, {"id", "nested"}, {"handler", "__CHANNEL__:42"}}}}}}});
    // The nested item was made along with its menu, so its resource id has to be fetched before
    // the test can choose it.
    auto nested = s.ok("menu|get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "nested"}});
    // The window has to be hidden first, or the visibility check at the end would pass without the
    // item doing anything.
    s.main().hide();
    ASSERT_FALSE(s.main().is_visible());
    // Scripts run in the window before this point are skipped by count, so `sent` holds only what
    // the three choices produced.
    const auto before = s.main().scripts().size();

    s.backend.choose_menu_item(*s.item(open[0], resources::ResourceKind::MenuItem));
    s.backend.choose_menu_item(*s.item(nested[0], resources::ResourceKind::MenuItem));
    s.backend.choose_menu_item(*s.item(open[0], resources::ResourceKind::MenuItem));
    const std::vector<std::string> sent(s.main().scripts().begin() + static_cast<std::ptrdiff_t>(before),
                                        s.main().scripts().end());
    // The second message of channel 41 has index 1 although channel 42 sent one in between,
    // because each channel counts on its own.
    EXPECT_EQ(sent, (std::vector<std::string>{channel_message(41, "\"open\"", 0), channel_message(42, "\"nested\"", 0),
                                              channel_message(41, "\"open\"", 1)}));
    EXPECT_TRUE(s.main().is_visible()) << "\"open\" summons the Main Window";
  });
}

TEST(MenuFamily, PopupsAndMenuBarsAnswerThePreviousMenu) {
  Shell shell;
  shell.run([](Shell& s) {
    // The item's handler Channel outlives nothing: the menu stays in the window
    // shell after the application ends, the Channel does not.
    auto menu = s.ok("menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "A"}, {"handler", "__CHANNEL__:3"}}}}}}});
    EXPECT_EQ(s.ok("menu|popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"x", 40}, {"y", 30}}}}), nullptr);
    // The popup is the same object the resource table holds, since the two pointers are compared.
    EXPECT_EQ(s.main().popup(), s.item(menu[0], resources::ResourceKind::Menu));
    EXPECT_EQ(s.main().popup_at(), (platform::Position{40, 30}));
    EXPECT_EQ(s.ok("menu|popup", {{"rid", menu[0]}, {"kind", "Menu"}}), nullptr);
    // The position of the earlier popup must not linger when a call gives none.
    EXPECT_FALSE(s.main().popup_at()) << "at the pointer";
    EXPECT_EQ(s.error("menu|popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"window", "other"}}), "window not found");

    // The default menu bar is the window's until a page replaces it.
    auto default_bar = s.main().menu_bar();
    ASSERT_TRUE(default_bar);
    auto previous = s.ok("menu|set_as_window_menu", {{"rid", menu[0]}});
    // The page never created the default bar, yet the answer carries a resource id for it. That id
    // is what lets the next call put the bar back.
    EXPECT_EQ(previous[1], default_bar->id());
    EXPECT_EQ(s.main().menu_bar(), s.item(menu[0], resources::ResourceKind::Menu));
    auto again = s.ok("menu|set_as_window_menu", {{"rid", previous[0]}});
    EXPECT_EQ(again[1], menu[1]);
    EXPECT_EQ(s.main().menu_bar(), default_bar);

    auto app_previous = s.ok("menu|set_as_app_menu", {{"rid", menu[0]}});
    // The default bar was restored just before, so it is again the one replaced. Setting the
    // application menu changes the bar of the Main Window as well.
    EXPECT_EQ(app_previous[1], default_bar->id());
    EXPECT_EQ(s.main().menu_bar(), s.item(menu[0], resources::ResourceKind::Menu));
    EXPECT_EQ(s.backend.current_application_menu(), s.main().menu_bar());
    EXPECT_EQ(s.ok("menu|set_as_windows_menu_for_nsapp", {{"rid", menu[0]}}), nullptr);
    EXPECT_EQ(s.ok("menu|set_as_help_menu_for_nsapp", {{"rid", menu[0]}}), nullptr);
  });
}

TEST(TrayFamily, PageTraysLiveInTheApplicationsTable) {
  Shell shell;
  shell.run([](Shell& s) {
    auto menu = s.ok("menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "A"}, {"id", "a"}}}}}}});
    auto item = s.ok("menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "B"}}}});
    ASSERT_EQ(s.backend.trays.size(), 1u) << "the shell's own tray";
    auto tray = s.ok("tray|new", {{"options",
                                   {{"menu", {menu[0], "Menu"}},
                                    {"icon", {{"rgba", {9, 9, 9, 255}}, {"width", 1}, {"height", 1}}},
                                    {"tooltip", "tip"},
                                    {"title", "Title"},
                                    {"menuOnLeftClick", false}}},
                                  {"handler", "__CHANNEL__:8"}});
    ASSERT_EQ(s.backend.trays.size(), 2u);
    const std::string id = tray[1];
    const std::string shell_id = s.backend.trays[0]->id();
    // Generated ids are a prefix, a dash and a number. The prefixes have to match, and the page's
    // number is one above the shell's: 1 would be followed by 2.
    EXPECT_EQ(id.substr(0, id.find('-')), shell_id.substr(0, shell_id.find('-')));
    EXPECT_EQ(std::stoi(id.substr(id.find('-') + 1)), std::stoi(shell_id.substr(shell_id.find('-') + 1)) + 1)
        << "the same counter as the shell's tray";
    // This is a plain pointer to a tray the backend lists, so it is not read again once
    // remove_by_id has taken that tray away.
    auto* fake = s.backend.trays[1];
    EXPECT_EQ(fake->tray_spec().title, "Title");
    EXPECT_EQ(fake->tray_spec().tooltip, "tip");
    EXPECT_EQ(fake->tray_spec().menu, s.item(menu[0], resources::ResourceKind::Menu));
    EXPECT_EQ(fake->tray_spec().icons, (std::vector<platform::Image>{{1, 1, {9, 9, 9, 255}}}));
    EXPECT_FALSE(fake->tray_spec().menu_on_left_click);

    const auto before = s.main().scripts().size();
    fake->fire({platform::TrayEventKind::Activate, {5, 6}});
    fake->fire({platform::TrayEventKind::ContextMenu, {7, 8}});
    // Each event sends two messages, a press and a release, so two events make four. Activate is
    // reported as the Left button and ContextMenu as the Right one.
    ASSERT_EQ(s.main().scripts().size(), before + 4);
    // The text is put together by hand because the scripts are compared character by character. A
    // default nlohmann::json object would sort its members and place "button" first. The rect
    // repeats the click position with a size of zero.
    auto click = [&](int x, int y, const char* button, const char* state) {
      return "{\"type\":\"Click\",\"id\":\"" + id + "\",\"position\":{\"x\":" + std::to_string(x) +
             ",\"y\":" + std::to_string(y) + "},\"rect\":{\"position\":{\"x\":" + std::to_string(x) +
             ",\"y\":" + std::to_string(y) + "},\"size\":{\"width\":0,\"height\":0}},\"button\":\"" + button +
             "\",\"buttonState\":\"" + state + "\"}";
    };
    EXPECT_EQ(s.main().scripts()[before], channel_message(8, click(5, 6, "Left", "Down"), 0));
    EXPECT_EQ(s.main().scripts()[before + 1], channel_message(8, click(5, 6, "Left", "Up"), 1));
    EXPECT_EQ(s.main().scripts()[before + 3], channel_message(8, click(7, 8, "Right", "Up"), 3));

    const json rk = {{"rid", tray[0]}};
    EXPECT_EQ(s.ok("tray|set_visible", with(rk, {{"visible", false}})), nullptr);
    // Hiding keeps the tray and sets its status to Passive; the same object is still read below.
    EXPECT_EQ(fake->tray_spec().status, platform::TrayStatus::Passive);
    EXPECT_EQ(s.ok("tray|set_show_menu_on_left_click", with(rk, {{"onLeft", true}})), nullptr);
    EXPECT_TRUE(fake->tray_spec().menu_on_left_click);
    // With no title in the call the old one is removed, and set_menu without a menu works the same
    // way further down.
    EXPECT_EQ(s.ok("tray|set_title", rk), nullptr);
    EXPECT_FALSE(fake->tray_spec().title);
    // Both parts of this call take effect: the null icon empties the list, and the template flag
    // is set even though no icon is left.
    EXPECT_EQ(s.ok("tray|set_icon_with_as_template", with(rk, {{"icon", nullptr}, {"asTemplate", true}})), nullptr);
    EXPECT_TRUE(fake->tray_spec().icons.empty());
    EXPECT_TRUE(fake->tray_spec().icon_as_template);
    EXPECT_EQ(s.ok("tray|set_temp_dir_path", with(rk, {{"path", "/tmp"}})), nullptr);
    EXPECT_EQ(s.error("tray|set_menu", with(rk, {{"menu", {item[0], "MenuItem"}}})), "unexpected menu item kind");
    // The menu's kind is checked on creation just as it is in set_menu.
    EXPECT_EQ(s.error("tray|new", {{"options", {{"menu", {item[0], "MenuItem"}}}}}), "unexpected menu item kind");
    EXPECT_EQ(s.ok("tray|set_menu", rk), nullptr);
    EXPECT_FALSE(fake->tray_spec().menu);

    // The lookup answers the resource id that new returned, not a fresh one for the same tray.
    EXPECT_EQ(s.ok("tray|get_by_id", {{"id", id}}), tray[0]);
    EXPECT_EQ(s.ok("tray|get_by_id", {{"id", "nope"}}), nullptr);
    EXPECT_EQ(s.ok("tray|remove_by_id", {{"id", id}}), nullptr);
    // A count of one also shows that the refused tray|new above left no tray behind.
    EXPECT_EQ(s.backend.trays.size(), 1u) << "the tray left the desktop";
    // Removing an unknown id is an error, while looking one up answers null.
    EXPECT_EQ(s.error("tray|remove_by_id", {{"id", id}}), "Can't find a tray associated with this id: " + id);
    EXPECT_EQ(s.ok("tray|get_by_id", {{"id", id}}), nullptr);
    // The resource id ends together with the tray, so a page that kept it gets the general message
    // for invalid ids.
    EXPECT_EQ(s.error("tray|set_title", rk), "The resource id " + tray[0].dump() + " is invalid.");

    // A tray closed through the resources family is gone for the tray family too.
    auto named = s.ok("tray|new", {{"options", {{"id", "mine"}}}});
    // A given id is used as it stands, without a counter, and so it can collide with an existing
    // one, as the next call shows.
    EXPECT_EQ(named[1], "mine");
    EXPECT_EQ(s.error("tray|new", {{"options", {{"id", "mine"}}}}), "tray icon error: a tray with the id mine exists already");
    EXPECT_EQ(s.ok("resources|close", {{"rid", named[0]}}), nullptr);
    EXPECT_EQ(s.ok("tray|get_by_id", {{"id", "mine"}}), nullptr);
  });
}

}  // namespace
}  // namespace quorva::bridge::commands
