#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/shell/status_notifier.h"
#include "app/shell/window_icon.h"
#include "tests/app/shell/app_process.h"

namespace quorvelline::testing {
namespace {

constexpr const char* kTitle = "Quorvelline";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>
)xml";

// One entry of a dbusmenu layout.
struct MenuItem {
  int id = 0;
  std::string type;  // "separator" or empty
  std::string label;
  bool enabled = true;
  bool has_shortcut = false;
};

// A tray host as far as the tests need one: a StatusNotifierWatcher on the test's own bus connection
// that notes who registered, and calls into the registered item.
class FakeTrayHost {
 public:
  FakeTrayHost() {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      error_ = error->message;
      g_error_free(error);
    }
  }
  ~FakeTrayHost() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
  }
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  const std::string& error() const { return error_; }

  // Takes the watcher's name; false (with error()) when that fails.
  bool become_watcher() {
    if (connection_ == nullptr) return false;
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    if (node_ == nullptr ||
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node_->interfaces[0],
                                          &vtable, this, nullptr, &error) == 0) {
      error_ = error->message;
      g_error_free(error);
      return false;
    }
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", kWatcherName, 4u));
    if (reply == nullptr) return false;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer != 1) error_ = "the watcher name is taken";
    return answer == 1;
  }

  // Runs the test's side of the bus until an item has registered or the limit passes.
  bool wait_for_item(std::chrono::milliseconds limit = 30s) { return wait_for_registrations(1, limit); }
  // The same until the nth registration, of this item or of a later app's.
  bool wait_for_registrations(int n, std::chrono::milliseconds limit = 30s) {
    return wait_until(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return registrations_ >= n;
        },
        limit);
  }
  const std::string& item_service() const { return item_service_; }
  int registrations() const { return registrations_; }

  // A property of the registered item; null on failure.
  GVariant* item_property(const char* name) {
    GVariant* reply = call(item_service_.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  // The whole menu below the root, in order.
  std::vector<MenuItem> menu_layout(const std::string& menu_path) {
    std::vector<MenuItem> items;
    GVariant* reply = call(item_service_.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (reply == nullptr) return items;
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuItem item;
      GVariant* props = nullptr;
      GVariant* grandchildren = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, &grandchildren);
      const char* text = nullptr;
      if (g_variant_lookup(props, "type", "&s", &text)) item.type = text;
      if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
      gboolean enabled = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled != FALSE;
      item.has_shortcut = g_variant_lookup_value(props, "shortcut", nullptr) != nullptr;
      if (g_variant_n_children(grandchildren) != 0) item.type = "submenu";
      items.push_back(item);
      g_variant_unref(props);
      g_variant_unref(grandchildren);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
  }

  // What a host sends when the user picks a menu item. The item may end the process before it
  // answers, so only the sending is checked.
  void click(const std::string& menu_path, int id) {
    g_dbus_connection_call(connection_, item_service_.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                           "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // What a host sends for a left click on the icon.
  bool activate() {
    GVariant* reply = call(item_service_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                           "Activate", g_variant_new("(ii)", 10, 10));
    if (reply != nullptr) g_variant_unref(reply);
    return reply != nullptr;
  }

 private:
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, dest, path, iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
      error_ = std::string(method) + ": " + error->message;
      g_error_free(error);
    }
    return reply;
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* self = static_cast<FakeTrayHost*>(user_data);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // A path alone names an item on the sender's connection.
      self->item_service_ = service[0] == '/' ? sender : service;
      ++self->registrations_;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                          GError**, gpointer) {
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    return g_variant_new_int32(0);
  }

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::string error_;
  std::string item_service_;
  int registrations_ = 0;
};

class TrayE2eTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(x_.ok()) << "cannot open the display";
    install_fake_browser();
  }

  // The desktop's default handler for http links: a script that notes each link it gets.
  void install_fake_browser() {
    opened_ = root_ / "opened.txt";
    const fs::path script = root_ / "fake-browser.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(root_ / "home/.local/share/applications");
    std::ofstream(root_ / "home/.local/share/applications/qv-fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    fs::create_directories(root_ / "home/.config");
    std::ofstream(root_ / "home/.config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=qv-fake-browser.desktop\n"
           "x-scheme-handler/https=qv-fake-browser.desktop\n";
  }

  Window wait_for_viewable_window(ChildProcess& app) {
    Window w = 0;
    wait_until([&] {
      w = x_.find(kTitle, app.pid());
      return (w != 0 && x_.viewable(w)) || !app.running();
    });
    return w != 0 && x_.viewable(w) ? w : 0;
  }

  // The icon, its tooltip and its menu as a host sees them; *menu_path receives the menu's path.
  void check_item(FakeTrayHost& host, std::string* menu_path) {
    GVariant* tooltip = host.item_property("ToolTip");
    EXPECT_NE(tooltip, nullptr) << host.error();
    if (tooltip != nullptr) {
      const char* title = nullptr;
      g_variant_get(tooltip, "(&sa(iiay)&ss)", nullptr, nullptr, &title, nullptr);
      EXPECT_STREQ(title, "Quorvelline");
      g_variant_unref(tooltip);
    }
    GVariant* is_menu = host.item_property("ItemIsMenu");
    if (is_menu != nullptr) {
      EXPECT_FALSE(g_variant_get_boolean(is_menu));
      g_variant_unref(is_menu);
    }
    GVariant* pixmaps = host.item_property("IconPixmap");
    EXPECT_NE(pixmaps, nullptr) << host.error();
    if (pixmaps != nullptr) {
      ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
      gint32 w = 0, h = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
      EXPECT_EQ(w, 32);
      EXPECT_EQ(h, 32);
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(bytes, &size, 1);
      EXPECT_EQ(std::string(static_cast<const char*>(data), size),
                shell::argb_from_rgba(shell::default_window_icon_rgba()));
      g_variant_unref(bytes);
      g_variant_unref(pixmaps);
    }
    GVariant* menu = host.item_property("Menu");
    EXPECT_NE(menu, nullptr) << host.error();
    if (menu != nullptr) {
      *menu_path = g_variant_get_string(menu, nullptr);
      g_variant_unref(menu);
    }
  }

  // The menu's labels in order ("---" for the separator); all items enabled and without shortcuts.
  static std::vector<std::string> labels(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const MenuItem& item : items) {
      EXPECT_TRUE(item.enabled) << item.label;
      EXPECT_FALSE(item.has_shortcut) << item.label;
      out.push_back(item.type == "separator" ? "---" : item.type + item.label);
    }
    return out;
  }

  // The registered item's menu path and the id of its Quit item; empty when the item has no menu.
  static std::pair<std::string, int> quit_item(FakeTrayHost& host) {
    GVariant* menu = host.item_property("Menu");
    if (menu == nullptr) return {};
    std::string path = g_variant_get_string(menu, nullptr);
    g_variant_unref(menu);
    const std::vector<MenuItem> items = host.menu_layout(path);
    if (items.size() != 4) return {};
    return {path, items[3].id};
  }

  XView x_;
  fs::path opened_;
};

TEST_F(TrayE2eTest, EnglishMenuShowsOpensAndQuits) {
  FakeTrayHost host;
  ASSERT_TRUE(host.become_watcher()) << host.error();
  ::setenv("LANG", "en_US.UTF-8", 1);
  ChildProcess& app = start_app({"--minimized"});
  ASSERT_TRUE(host.wait_for_item()) << app.err();

  std::string menu_path;
  check_item(host, &menu_path);
  ASSERT_FALSE(menu_path.empty());
  std::vector<MenuItem> items = host.menu_layout(menu_path);
  ASSERT_EQ(labels(items), (std::vector<std::string>{"Open Bookmarks", "Show Window", "---", "Quit"}))
      << host.error();
  EXPECT_TRUE(app.out_has("Started in minimized mode (to tray)\n"));

  host.click(menu_path, items[1].id);
  EXPECT_NE(wait_for_viewable_window(app), 0u) << app.err();

  // The HTTP server need not answer for the browser to be asked.
  host.click(menu_path, items[0].id);
  EXPECT_TRUE(wait_until([&] { return read_file(opened_) == "http://127.0.0.1:19528\n"; }))
      << read_file(opened_) << app.err();

  host.click(menu_path, items[3].id);
  EXPECT_EQ(app.exit_code(), 0) << app.err();
  EXPECT_EQ(app.err().find("Failed to setup tray"), std::string::npos) << app.err();
  EXPECT_EQ(app.err().find("quorvelline_app_lib::tray"), std::string::npos) << app.err();
}

TEST_F(TrayE2eTest, ChineseMenuReachesAHostThatComesLaterAndAClickShowsTheWindow) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  ChildProcess& app = start_app({"--minimized"});
  // No host yet: the app starts all the same, and its tray waits for one.
  ASSERT_TRUE(wait_until([&] {
    return app.out_has("Started in minimized mode (to tray)\n") || !app.running();
  })) << app.err();
  ASSERT_TRUE(app.running()) << app.err();

  FakeTrayHost host;
  ASSERT_TRUE(host.become_watcher()) << host.error();
  ASSERT_TRUE(host.wait_for_item()) << app.err();
  std::string menu_path;
  check_item(host, &menu_path);
  ASSERT_FALSE(menu_path.empty());
  std::vector<MenuItem> items = host.menu_layout(menu_path);
  ASSERT_EQ(labels(items), (std::vector<std::string>{"打开书签管理", "显示窗口", "---", "退出"}))
      << host.error();
  EXPECT_EQ(host.registrations(), 1);

  // A left click on the icon brings the hidden window up; the window still hides on close.
  ASSERT_TRUE(host.activate()) << host.error();
  Window w = wait_for_viewable_window(app);
  ASSERT_NE(w, 0u) << app.err();
  x_.request_close(w);
  ASSERT_TRUE(wait_until([&] { return !x_.viewable(w); }));
  host.click(menu_path, items[1].id);
  EXPECT_TRUE(wait_until([&] { return x_.viewable(w); }));

  // Quit ends the app while its window is hidden.
  x_.request_close(w);
  ASSERT_TRUE(wait_until([&] { return !x_.viewable(w); }));
  host.click(menu_path, items[3].id);
  EXPECT_EQ(app.exit_code(), 0) << app.err();
}

}  // namespace
}  // namespace quorvelline::testing

namespace quorvelline::testing {
namespace {

// Quit while the app is still finishing its start (the store's readers being opened, for one): the
// process ends with status 0 every time, never by a signal.
TEST_F(TrayE2eTest, QuitRightAfterTheStartEndsWithStatusZeroEveryTime) {
  FakeTrayHost host;
  ASSERT_TRUE(host.become_watcher()) << host.error();
  constexpr int kRounds = 12;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess& app = start_app({"--minimized"});
    ASSERT_TRUE(host.wait_for_registrations(round, 90s)) << app.err();
    ASSERT_TRUE(wait_until([&] { return app.out_has("Backup scheduler started\n") || !app.running(); }));
    const auto [menu_path, quit_id] = quit_item(host);
    ASSERT_FALSE(menu_path.empty()) << host.error();
    host.click(menu_path, quit_id);
    ASSERT_EQ(app.exit_code(), 0) << app.err();
  }
}

// Later starts keep coming while the app quits: the quitting app still ends with status 0, the starts
// it took were taken before its quit began, and those that came after wait for it to end: one of them
// becomes the app and the others hand over to that one. No start is lost, round after round.
TEST_F(TrayE2eTest, LaterStartsMadeThroughAQuitAreTakenBeforeItOrRunAfterIt) {
  FakeTrayHost host;
  ASSERT_TRUE(host.become_watcher()) << host.error();
  const std::string heard = "Another start of the app handed over its arguments";
  const std::string quitting = "Quitting: later starts are no longer taken here";
  ChildProcess* app = &start_app({"--minimized"});
  constexpr int kRounds = 8;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(host.wait_for_registrations(round, 90s)) << app->err();
    ASSERT_TRUE(wait_until([&] { return app->out_has("Backup scheduler started\n") || !app->running(); }));
    ASSERT_TRUE(app->running()) << app->err();
    const auto [menu_path, quit_id] = quit_item(host);
    ASSERT_FALSE(menu_path.empty()) << host.error();

    // A start that reaches the app before the quit is taken by it. Then starts keep coming, one every
    // 10 ms, from a while before the quit until the app has ended (at most 40 in all, so that a
    // loaded machine still serves them in time), and one after.
    std::vector<ChildProcess*> starts{&start_app({"--minimized"})};
    ASSERT_TRUE(wait_until([&] { return app->err().find(heard) != std::string::npos; }, 90s)) << app->err();
    auto fire = [&] {
      starts.push_back(&start_app({"--minimized"}));
      std::this_thread::sleep_for(10ms);
    };
    for (int i = 0; i < 15; ++i) fire();
    host.click(menu_path, quit_id);
    while (app->running() && starts.size() < 40) fire();
    ASSERT_EQ(app->exit_code(), 0) << app->err();
    starts.push_back(&start_app({"--minimized"}));
    const std::string said = app->err();
    const std::size_t quit_at = said.find(quitting);
    ASSERT_NE(quit_at, std::string::npos) << said;
    EXPECT_EQ(said.find(heard, quit_at), std::string::npos) << said;

    // Every start ends with status 0 but one, which is the app now.
    ChildProcess* next = nullptr;
    ASSERT_TRUE(wait_until([&] {
      int running = 0;
      next = nullptr;
      for (ChildProcess* s : starts) {
        if (s->running()) {
          ++running;
          next = s;
        }
      }
      return running <= 1;
    })) << [&] {
      std::string still;
      for (ChildProcess* s : starts) {
        if (s->running()) still += "\n--- a start still running:\n" + s->err();
      }
      return still;
    }();
    ASSERT_NE(next, nullptr) << "no app runs after the quit";
    for (ChildProcess* s : starts) {
      if (s != next) {
        EXPECT_EQ(s->exit_code(), 0) << s->err();
      }
    }
    app = next;
  }
}

}  // namespace
}  // namespace quorvelline::testing
