// The "image", "path" and "resources" families and default_window_icon, run by
// the real start-up on the fake window shell with a second web view beside
// "main". Calls from "main" pass the access gate; the gate grants nothing to
// other web views, so calls from "second" go to the families directly.
#include "bridge/commands/resource_families.hpp"

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "bridge/resources/image.hpp"
#include "bridge/resources/resource_tables.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;
using platform::UserFolder;

// Runs the application's real start-up on a fake window shell and calls plugin commands from
// inside the running loop. The start-up hook fills in the app pointer, a second window is opened
// beside "main", and only then does the test's own function run; quitting the loop afterwards lets
// start() return. Each call becomes an invocation that either passes the bridge's gate ("main") or
// goes straight to the family (other labels), and the loop is drained before the reply is read.
// Ids returned by one call are fed to later ones, so the order of calls inside a test matters.
// Folder answers are set on the backend before run().
struct Shell {
  fake::FakeBackend backend;
  // Null until the on_app hook fires inside start(). invoke() dereferences it unchecked, so calls
  // belong inside the function given to run().
  app::App* app = nullptr;
  std::string last_text;  // the JSON text of the last reply, as sent
  // Must parse as a URL, because invoke() dereferences the parse result. A test may change it
  // between calls to act as another page.
  std::string origin_page = "quorva://localhost/index.html";  // where calls come from

  // The test body runs while start() is still on the stack, so the application, its windows and
  // its resource tables are alive for the whole of `act`. Nothing made there may be used through
  // `app` after run() returns.
  void run(const std::function<void(Shell&)>& act) {
    static const std::uint8_t page[] = "<html></html>";
    StartupInputs inputs;
    inputs.config.start_url = "index.html";
    // The literal has 13 characters and a terminating zero, so `sizeof page` is 14 and the asset
    // is given 13 bytes. The array is static, so the pointer stays valid however long the table
    // holds it.
    inputs.config.assets = app::AssetTable({{"index.html", "text/html", {page, sizeof page - 1}}});
    inputs.hooks.on_app = [this](app::App& a) { app = &a; };
    // The second window has to exist before `act`, since the tests look up its resource table and
    // its fake window by the label "second".
    backend.while_running = [&](fake::FakeBackend&) {
      app::WindowRecord second;
      second.label = "second";
      ASSERT_TRUE(app->create_window(second));
      act(*this);
      // The exit code given here is the one start() is expected to return below.
      backend.loop().quit(0);
    };
    ASSERT_EQ(start(backend, std::move(inputs)), 0);
  }

  // The reply to `command` from the web view `label`: {"ok": value} or {"error": text}.
  json invoke(const std::string& label, const std::string& command, const json& body = json::object()) {
    protocol::Invocation invocation;
    invocation.command = command;
    invocation.page_address = *platform::parse_url(origin_page);
    invocation.body = body;
    invocation.webview_label = label;
    // Stays empty if nothing answers. The responder writes into this local by reference, so the
    // answer has to arrive before invoke() returns.
    std::optional<protocol::Reply> reply;
    protocol::Responder responder([&reply](protocol::Reply r) { reply = std::move(r); });
    auto* bridge = find_bridge(*app);
    if (label == "main") {
      bridge->dispatch(std::move(invocation), responder);
    } else {
      // Skips the 7 characters of "plugin:". In "plugin:image|rgba" the bar is at 12, so the
      // family is the 12 - 7 = 5 characters "image" and the operation starts at 13, "rgba". A
      // command for a web view other than "main" must therefore have this form.
      auto family = command.substr(7, command.find('|') - 7);
      auto operation = command.substr(command.find('|') + 1);
      Call call(*app, std::move(invocation), operation, {}, responder, bridge->channels());
      bridge->families().dispatch(family, call, backend.tasks());
    }
    // Work queued on the loop is run here, so that a reply which comes by way of the loop is
    // present at the check below.
    backend.fake_loop().drain();
    // An object with neither "ok" nor "error" makes both helpers below report a failure that shows
    // what came back.
    if (!reply) return {{"missing", true}};
    // The text is kept beside the parsed value because a parsed nlohmann object sorts its keys,
    // which loses the order in which they were sent. Only JSON replies are handled: std::get
    // throws for another kind of body.
    last_text = std::get<protocol::JsonText>(reply->body).text;
    return {{reply->is_error() ? "error" : "ok", json::parse(last_text)}};
  }
  // A refusal is recorded as a test failure and null is returned, so the test goes on; use ASSERT
  // on the value where later steps depend on it.
  json ok(const std::string& label, const std::string& command, const json& body = json::object()) {
    auto r = invoke(label, command, body);
    EXPECT_TRUE(r.contains("ok")) << command << " " << body << ": " << r;
    return r.value("ok", json());
  }
  // The mirror of ok(): an unexpected success is recorded as a failure and gives an empty text. An
  // error reply that is not a JSON string throws in get().
  std::string error(const std::string& label, const std::string& command, const json& body = json::object()) {
    auto r = invoke(label, command, body);
    EXPECT_TRUE(r.contains("error")) << command << " " << body << ": " << r;
    return r.value("error", json("")).get<std::string>();
  }
};

// Two images with the same pixels get separate ids, so closing one must not touch the other. The
// second half shows that the web view's label is part of the lookup: a valid id is refused when it
// arrives under another label.
TEST(ImageFamily, ImagesLiveInTheirWebViewsTable) {
  Shell shell;
  shell.run([](Shell& s) {
    // Two RGBA pixels, 2 x 1 x 4 = 8 bytes, the second one half transparent.
    const json pixels = {255, 0, 0, 255, 0, 255, 0, 128};
    auto a = s.ok("main", "plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    auto b = s.ok("main", "plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    // The ids are drawn at run time, so they are checked for type and difference and never against
    // fixed numbers.
    ASSERT_TRUE(a.is_number_unsigned() && b.is_number_unsigned());
    EXPECT_NE(a, b);
    EXPECT_EQ(s.ok("main", "plugin:image|rgba", {{"rid", a}}), pixels);
    // The return value is dropped on purpose: the next line compares the sent text, where "width"
    // comes before "height".
    s.ok("main", "plugin:image|size", {{"rid", a}});
    EXPECT_EQ(s.last_text, R"({"width":2,"height":1})");

    // Closing one leaves the other usable; the second close fails.
    EXPECT_EQ(s.ok("main", "plugin:resources|close", {{"rid", a}}), nullptr);
    const std::string invalid_a = "The resource id " + a.dump() + " is invalid.";
    // The text is the same for a second close and for reading a closed image, so an id that was
    // once valid looks like one that never existed.
    EXPECT_EQ(s.error("main", "plugin:resources|close", {{"rid", a}}), invalid_a);
    EXPECT_EQ(s.error("main", "plugin:image|rgba", {{"rid", a}}), invalid_a);
    EXPECT_EQ(s.ok("main", "plugin:image|rgba", {{"rid", b}}), pixels);

    // An id of one web view is unknown to another, both ways.
    const std::string invalid_b = "The resource id " + b.dump() + " is invalid.";
    // The image behind `b` is still open in "main", as the read above shows, yet the answer here
    // is the one for an unknown id.
    EXPECT_EQ(s.error("second", "plugin:image|rgba", {{"rid", b}}), invalid_b);
    EXPECT_EQ(s.error("second", "plugin:image|size", {{"rid", b}}), invalid_b);
    EXPECT_EQ(s.error("second", "plugin:resources|close", {{"rid", b}}), invalid_b);
    // A size of 0 x 0 needs no bytes, so an empty array is a complete image and reads back as an
    // empty array.
    auto c = s.ok("second", "plugin:image|new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}});
    EXPECT_EQ(s.error("main", "plugin:image|rgba", {{"rid", c}}), "The resource id " + c.dump() + " is invalid.");
    EXPECT_EQ(s.ok("second", "plugin:image|rgba", {{"rid", c}}), json::array());
  });
}

// Creating an image checks the type and range of each argument but does not compare the byte count
// with the size. Argument errors name the argument first and then the bare operation, such as
// `new`, without its family.
TEST(ImageFamily, ArgumentsAndFixedFailures) {
  Shell shell;
  shell.run([](Shell& s) {
    // Fewer bytes than the size needs: kept as given.
    auto id = s.ok("main", "plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 100}, {"height", 100}});
    // 100 x 100 pixels would need 40000 bytes; the three given ones come back unchanged, and the
    // size is reported as it was passed.
    EXPECT_EQ(s.ok("main", "plugin:image|rgba", {{"rid", id}}), json({1, 2, 3}));
    EXPECT_EQ(s.ok("main", "plugin:image|size", {{"rid", id}}), json({{"width", 100}, {"height", 100}}));

    // 256 is one above the largest byte. The message quotes the offending element, not its
    // position.
    EXPECT_EQ(s.error("main", "plugin:image|new", {{"rgba", {1, 256}}, {"width", 1}, {"height", 1}}),
              "invalid args `rgba` for command `new`: invalid value: integer `256`, expected an unsigned 8-bit "
              "integer");
    // A negative size is refused rather than wrapped to a large unsigned number.
    EXPECT_EQ(s.error("main", "plugin:image|new", {{"rgba", {1}}, {"width", -1}, {"height", 1}}),
              "invalid args `width` for command `new`: invalid value: integer `-1`, expected an unsigned 32-bit "
              "integer");
    EXPECT_EQ(s.error("main", "plugin:image|new", {{"rgba", {1}}, {"width", 1}}),
              "invalid args `height` for command `new`: command new missing required key height");
    // A numeric string is not converted: ids must be sent as JSON numbers.
    EXPECT_EQ(s.error("main", "plugin:image|rgba", {{"rid", "1"}}),
              "invalid args `rid` for command `rgba`: invalid type: string \"1\", expected an unsigned 32-bit "
              "integer");
    // Both operations are known and get well-formed arguments, yet answer with their fixed error
    // texts.
    EXPECT_EQ(s.error("main", "plugin:image|from_bytes", {{"bytes", {1, 2}}}), kImageFromBytesText);
    EXPECT_EQ(s.error("main", "plugin:image|from_path", {{"path", "/x.png"}}), kImageFromPathText);
  });
}

// Each call stores another image in the caller's table and returns its id, so a page that asks
// twice has two ids to close.
TEST(AppFamily, DefaultWindowIconIsANewImageEachTime) {
  Shell shell;
  shell.run([](Shell& s) {
    auto first = s.ok("main", "plugin:app|default_window_icon");
    auto second = s.ok("main", "plugin:app|default_window_icon");
    ASSERT_TRUE(first.is_number_unsigned());
    EXPECT_NE(first, second);
    EXPECT_EQ(s.ok("main", "plugin:image|size", {{"rid", first}}), json({{"width", 512}, {"height", 512}}));
    auto icon = app::default_window_icon();
    auto rgba = s.ok("main", "plugin:image|rgba", {{"rid", first}});
    // Has to stop the test on a mismatch: std::equal below takes only the start of the reply and
    // would run past its end if it were shorter. For 512 x 512 the size is 1048576 bytes.
    ASSERT_EQ(rgba.size(), icon.rgba.size());
    // The reply holds JSON numbers, so each is read as an int and compared with the byte widened
    // to int.
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), rgba.begin(),
                           [](std::uint8_t a, const json& b) { return b.get<int>() == a; }));
    // Closing one leaves the other.
    EXPECT_EQ(s.ok("main", "plugin:resources|close", {{"rid", first}}), nullptr);
    EXPECT_EQ(s.ok("main", "plugin:image|size", {{"rid", second}}), json({{"width", 512}, {"height", 512}}));
  });
}

// A web view's table goes when its window is destroyed, and its ids with it, while the
// application's table stays usable from other web views.
TEST(ResourcesFamily, TablesGoWithTheirWindow) {
  Shell shell;
  shell.run([](Shell& s) {
    auto id = s.ok("second", "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    auto* tables = resources::ResourceTables::of(*s.app);
    ASSERT_NE(tables, nullptr);
    // A weak pointer watches the table without owning it. Holding a shared pointer here would keep
    // the table alive and expired() could not become true.
    std::weak_ptr<resources::ResourceTable> table = tables->webview("second");
    ASSERT_FALSE(table.expired());
    // The event alone must cause the release; the test does not call the tables' drop itself.
    s.backend.window("second")->fire(platform::WindowEventKind::Destroyed);
    EXPECT_TRUE(table.expired());
    // The label "second" has no table any more. The call still reaches the family because it skips
    // the gate, and the answer is the usual text for an unknown id, not a crash.
    EXPECT_EQ(s.error("second", "plugin:resources|close", {{"rid", id}}),
              "The resource id " + id.dump() + " is invalid.");
    // The application's table still answers for the destroyed web view's neighbours.
    auto tray = tables->application().add(resources::ResourceKind::Tray, std::make_shared<resources::Image>(
                                                                             std::vector<std::uint8_t>{}, 0, 0));
    ASSERT_TRUE(tray);
    // The id is in neither the web view's nor the window's table of "main"; close finds it in the
    // application's table, where it was put directly above.
    EXPECT_EQ(s.ok("main", "plugin:resources|close", {{"rid", *tray}}), nullptr);
    EXPECT_EQ(s.error("main", "plugin:resources|close", {{"rid", "x"}}),
              "invalid args `rid` for command `close`: invalid type: string \"x\", expected an unsigned 32-bit "
              "integer");
  });
}

// Base directories are sent as numbers. Those from 13 to 17 are a user folder with the
// application's identifier appended: 16, for example, is the Cache folder "/h/.cache" plus
// "ai.quorva.app".
TEST(PathFamily, ResolveDirectoryMapsEveryNumber) {
  Shell shell;
  auto& f = shell.backend.folders;
  f.folders = {{UserFolder::Home, "/h"},           {UserFolder::Audio, "/h/Music"},
               {UserFolder::Cache, "/h/.cache"},   {UserFolder::Config, "/h/.config"},
               {UserFolder::Data, "/h/.local/share"}, {UserFolder::LocalData, "/h/.local/share"},
               {UserFolder::Documents, "/h/Docs"}, {UserFolder::Downloads, "/h/Down"},
               {UserFolder::Pictures, "/h/Pics"},  {UserFolder::Public, "/h/Pub"},
               {UserFolder::Videos, "/h/Vids"},    {UserFolder::Resources, "/opt/q/share/quorva"},
               {UserFolder::Temp, "/tmp"},         {UserFolder::Desktop, "/h/Desktop"},
               {UserFolder::Executables, "/h/.local/bin"}, {UserFolder::Fonts, "/h/.local/share/fonts"},
               {UserFolder::Templates, "/h/Templates"}};
  // Several roots share "/h/.local/share" here, so 4 and 5 give one path, and 14, 15 and 17
  // another.
  f.log_root = "/h/.local/share";
  shell.run([](Shell& s) {
    // Holds each valid number except 22, which has no folder in this set-up and is checked on its
    // own below.
    const std::vector<std::pair<int, std::string>> folders = {
        {1, "/h/Music"},
        {2, "/h/.cache"},
        {3, "/h/.config"},
        {4, "/h/.local/share"},
        {5, "/h/.local/share"},
        {6, "/h/Docs"},
        {7, "/h/Down"},
        {8, "/h/Pics"},
        {9, "/h/Pub"},
        {10, "/h/Vids"},
        {11, "/opt/q/share/quorva"},
        {12, "/tmp"},
        {13, "/h/.config/ai.quorva.app"},
        {14, "/h/.local/share/ai.quorva.app"},
        {15, "/h/.local/share/ai.quorva.app"},
        {16, "/h/.cache/ai.quorva.app"},
        {17, "/h/.local/share/ai.quorva.app"},
        {18, "/h/Desktop"},
        {19, "/h/.local/bin"},
        {20, "/h/.local/share/fonts"},
        {21, "/h"},
        {23, "/h/Templates"},
    };
    for (const auto& [number, folder] : folders) {
      EXPECT_EQ(s.ok("main", "plugin:path|resolve_directory", {{"directory", number}}), folder) << number;
      // A null "path" counts as an absent one, so the bare folder comes back without a trailing
      // slash.
      EXPECT_EQ(s.ok("main", "plugin:path|resolve_directory", {{"directory", number}, {"path", nullptr}}), folder);
    }
    // 22: no runtime folder here.
    EXPECT_EQ(s.error("main", "plugin:path|resolve_directory", {{"directory", 22}}), "unknown path");
    // The folder is looked up even when a path is given, so a path does not hide the missing
    // folder.
    EXPECT_EQ(s.error("main", "plugin:path|resolve_directory", {{"directory", 22}, {"path", "x"}}), "unknown path");
    EXPECT_EQ(s.ok("main", "plugin:path|resolve_directory", {{"directory", 6}, {"path", "a/b.txt"}}),
              "/h/Docs/a/b.txt");
    // An absolute path replaces the folder altogether.
    EXPECT_EQ(s.ok("main", "plugin:path|resolve_directory", {{"directory", 6}, {"path", "/etc/x"}}), "/etc/x");
    // Number 11, the resource folder, is treated differently: ".." becomes the name "_up_", so the
    // result stays below the folder.
    EXPECT_EQ(s.ok("main", "plugin:path|resolve_directory", {{"directory", 11}, {"path", "../x"}}),
              "/opt/q/share/quorva/_up_/x");
    // 24 is one past the last number; the message lists 22 as valid although it has no folder
    // here.
    EXPECT_EQ(s.error("main", "plugin:path|resolve_directory", {{"directory", 24}}),
              "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: 1, 2, "
              "3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23");
    // Null is accepted for the optional path, but another type is refused rather than ignored.
    EXPECT_EQ(s.error("main", "plugin:path|resolve_directory", {{"directory", 1}, {"path", 5}}),
              "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a string");
  });
}

// Checks the path operations as commands: argument names, optional arguments and how errors reach
// the page. The finer text rules are tested on the functions themselves.
TEST(PathFamily, TextOperationsAndTheirErrors) {
  Shell shell;
  shell.backend.folders.cwd = std::string("/work/here");
  shell.run([](Shell& s) {
    EXPECT_EQ(s.ok("main", "plugin:path|normalize", {{"path", "a/./b/../c/"}}), "a/c/");
    EXPECT_EQ(s.ok("main", "plugin:path|join", {{"paths", {"a", "b/", "../c"}}}), "a/c");
    // The pieces are put behind the current folder and then normalized: "/work/here/x/../y"
    // becomes "/work/here/y".
    EXPECT_EQ(s.ok("main", "plugin:path|resolve", {{"paths", {"x", "../y"}}}), "/work/here/y");
    EXPECT_EQ(s.ok("main", "plugin:path|dirname", {{"path", "/a/b"}}), "/a");
    EXPECT_EQ(s.ok("main", "plugin:path|extname", {{"path", "/a/b.txt"}}), "txt");
    EXPECT_EQ(s.ok("main", "plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), "b");
    // A null "ext" means that no ending is removed.
    EXPECT_EQ(s.ok("main", "plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}), "b.txt");
    EXPECT_EQ(s.ok("main", "plugin:path|is_absolute", {{"path", "/a"}}), true);
    EXPECT_EQ(s.error("main", "plugin:path|dirname", {{"path", "/"}}), "path does not have a parent");
    EXPECT_EQ(s.error("main", "plugin:path|extname", {{"path", "/a/b"}}), "path does not have an extension");
    EXPECT_EQ(s.error("main", "plugin:path|basename", {{"path", "/"}}), "path does not have a basename");
    EXPECT_EQ(s.error("main", "plugin:path|join", {{"paths", "a"}}),
              "invalid args `paths` for command `join`: invalid type: string \"a\", expected an array");
    EXPECT_EQ(s.error("main", "plugin:path|normalize"),
              "invalid args `path` for command `normalize`: command normalize missing required key path");
  });
  // A second start-up whose current folder cannot be read. The relative piece "x" needs that
  // folder, so the system's text comes back behind a fixed prefix.
  Shell lost;
  lost.backend.folders.cwd = fail("No such file or directory");
  lost.run([](Shell& s) {
    EXPECT_EQ(s.error("main", "plugin:path|resolve", {{"paths", {"x"}}}),
              "failed to read current dir: No such file or directory");
  });
}

// The gate answers before the arguments are decoded. One argument object serves for all six
// commands, though image|new would otherwise miss its "rgba".
TEST(ResourceFamilies, ARemotePageIsRefused) {
  Shell shell;
  shell.run([](Shell& s) {
    // Only the address carried by later invocations changes; the window is not navigated.
    s.origin_page = "https://app.quorva.ai/";
    for (const char* command : {"plugin:image|new", "plugin:image|from_path", "plugin:path|resolve_directory",
                                "plugin:path|normalize", "plugin:resources|close", "plugin:app|default_window_icon"})
      EXPECT_EQ(s.error("main", command, {{"rid", 1}, {"path", "a"}, {"directory", 1}}),
                std::string("Command ") + command + " not allowed by ACL");
  });
}

}  // namespace
}  // namespace quorva::bridge::commands
