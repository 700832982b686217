/*
 * Serves a tray icon and its menu over the session bus. publish_status_notifier converts the RGBA
 * icon to ARGB and stores the options in a Notifier that is never freed. It exports two objects
 * whose vtables share that Notifier as user data. get_item_property and on_item_call answer the
 * icon's properties and clicks; on_menu_call and get_menu_property answer the menu, building each
 * layout and property set afresh from the options' entry list. Every bus call that leads to a
 * callback is answered before the callback runs, and a name watch registers the item each time a
 * watcher takes its name.
 */
#include "app/shell/status_notifier.h"

#include <gio/gio.h>

#include <cstring>
#include <utility>

#include "core/log/logging.h"

namespace quorvelline::shell {

namespace {

// Watchers are handed only the bus name, so hosts look the item up at this path.
constexpr const char* kItemPath = "/StatusNotifierItem";
// The item's Menu property reports this path, so hosts find the menu here.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Parsed once in publish_status_notifier to describe both exported objects; the signals are
// declared, but nothing in this file emits them.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>
)xml";

auto tray_log() { return log::logger("quorvelline_app_lib::tray"); }

// Shared by both exported objects as their user data. argb holds the icon already converted, so
// each IconPixmap read reuses it, and connection is the bus the objects live on.
struct Notifier {
  StatusNotifierOptions options;
  std::string argb;
  GDBusConnection* connection = nullptr;
};

// The menu never changes, so its layout has one revision. Item ids: 0 the root, then 1, 2, ... in
// menu order.
constexpr guint32 kMenuRevision = 1;

// Valid ids run from 0 to the entry count: with four entries, 0 through 4 pass while 5 and -1
// fail. Code indexes menu with id - 1 only after this check, and never for the root.
bool is_menu_item(const Notifier& n, gint32 id) {
  return id >= 0 && static_cast<std::size_t>(id) <= n.options.menu.size();
}

// An absent or empty name list asks for every property; GetProperty relies on this by passing
// nullptr.
bool wanted(GVariant* names, const char* name) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const char* n = nullptr;
    g_variant_get_child(names, i, "&s", &n);
    if (std::strcmp(n, name) == 0) return true;
  }
  return false;
}

// Builds the a{sv} for one id, which the caller must already have checked with is_menu_item. The
// result is floating, so the caller's @ format or ref_sink takes it over.
GVariant* item_properties(const Notifier& n, gint32 id, GVariant* names) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* key, GVariant* value) {
    if (wanted(names, key)) {
      g_variant_builder_add(&props, "{sv}", key, value);
    } else {
      // A value that was not asked for is still floating; sinking and then dropping it frees it
      // instead of leaking it.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  // The root only says it has a submenu; separators carry just their type, and other entries a
  // label plus fixed enabled and visible flags.
  if (id == 0) {
    add("children-display", g_variant_new_string("submenu"));
  } else {
    const TrayMenuEntry& entry = n.options.menu[static_cast<std::size_t>(id - 1)];
    if (entry.is_separator()) {
      add("type", g_variant_new_string("separator"));
    } else {
      add("label", g_variant_new_string(entry.label.c_str()));
      add("enabled", g_variant_new_boolean(TRUE));
      add("visible", g_variant_new_boolean(TRUE));
    }
  }
  return g_variant_builder_end(&props);
}

// Recursion goes at most one level deep, since only the root has children. Any depth but 0, a
// negative one included, lists the entries; each child gets depth - 1 but adds nothing with it. A
// non-root parent yields a node with no children.
GVariant* layout_node(const Notifier& n, gint32 id, gint32 depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (std::size_t i = 1; i <= n.options.menu.size(); ++i) {
      g_variant_builder_add(&children, "v", layout_node(n, static_cast<gint32>(i), depth - 1, names));
    }
  }
  // The &children form ends the builder and @ consumes the floating properties, so nothing here
  // needs freeing.
  return g_variant_new("(i@a{sv}av)", id, item_properties(n, id, names), &children);
}

// Only "clicked" on a real entry reaches on_menu_event, which gets the entry's own id string;
// other events, the root and separators are ignored.
void emit_menu_event(Notifier& n, gint32 id, const char* event) {
  if (std::strcmp(event, "clicked") != 0 || id <= 0 || !is_menu_item(n, id)) return;
  const TrayMenuEntry& entry = n.options.menu[static_cast<std::size_t>(id - 1)];
  if (!entry.is_separator() && n.options.on_menu_event) n.options.on_menu_event(entry.id);
}

void unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "No menu item with id %d", id);
}

// Dispatches the dbusmenu methods by name. Each branch that can trigger a menu callback replies
// first and copies any string borrowed from params before that reply.
void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* invocation, gpointer user_data) {
  Notifier& n = *static_cast<Notifier*>(user_data);
  if (std::strcmp(method, "GetLayout") == 0) {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // @as gives names a reference of its own, which is dropped after the reply whichever branch
    // runs.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    if (!is_menu_item(n, parent)) {
      unknown_id(invocation, parent);
    } else {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", kMenuRevision, layout_node(n, parent, depth, names)));
    }
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    auto add = [&](gint32 id) {
      if (is_menu_item(n, id)) g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(n, id, names));
    };
    // An empty id list means every item, root included. Unknown ids in a given list are left out
    // of the reply rather than reported.
    if (g_variant_n_children(ids) == 0) {
      for (std::size_t i = 0; i <= n.options.menu.size(); ++i) add(static_cast<gint32>(i));
    }
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      add(id);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetProperty") == 0) {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (!is_menu_item(n, id)) {
      unknown_id(invocation, id);
      return;
    }
    // Builds all of the item's properties and picks the one asked for, so GetProperty and
    // GetLayout give the same values.
    GVariant* props = item_properties(n, id, nullptr);
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Menu item %d has no property %s", id, name);
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    }
    // props came back floating from the builder, so sinking it before the unref frees it; value
    // holds its own reference.
    g_variant_unref(g_variant_ref_sink(props));
  } else if (std::strcmp(method, "Event") == 0) {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Copied because event points into params, which need not outlive the reply sent below.
    std::string event_id(event);
    if (!is_menu_item(n, id)) {
      unknown_id(invocation, id);
      return;
    }
    // The caller gets its answer before the item runs: "quit" ends the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit_menu_event(n, id, event_id.c_str());
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariant* events = nullptr;
    g_variant_get(params, "(@a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Events are gathered with copied strings and run only after the reply, as in Event. Ids that
    // fail is_menu_item go back in idErrors instead.
    std::vector<std::pair<gint32, std::string>> known;
    for (gsize i = 0; i < g_variant_n_children(events); ++i) {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get_child(events, i, "(i&svu)", &id, &event, nullptr, nullptr);
      if (is_menu_item(n, id)) {
        known.emplace_back(id, event);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto& [id, event] : known) emit_menu_event(n, id, event.c_str());
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    // The menu never changes, so no item ever needs an update before it is shown.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    // Two empty lists: no item needs an update and none is in error.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new("ai", nullptr), g_variant_new("ai", nullptr)));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
  }
}

GVariant* get_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer) {
  // Fixed answers: left-to-right text, normal status and no icon theme paths.
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Gives one pixmap, icon_size pixels wide and high, or an empty list when there are no converted
// bytes. The fixed array copies argb's bytes into the variant.
GVariant* icon_pixmaps(const Notifier& n) {
  if (n.argb.empty()) return empty_pixmaps();
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, n.argb.data(), n.argb.size(), 1);
  GVariant* one = g_variant_new("(ii@ay)", n.options.icon_size, n.options.icon_size, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer user_data) {
  Notifier& n = *static_cast<Notifier*>(user_data);
  // The empty reply goes out first for every method, including Scroll, which then does nothing
  // more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Hosts call Activate for the primary (left) click, SecondaryActivate for the middle one and
  // ContextMenu for the right one; they deliver no presses, moves or double clicks.
  TrayIconEvent event;
  if (std::strcmp(method, "Activate") == 0) {
    event.button = TrayMouseButton::kLeft;
  } else if (std::strcmp(method, "SecondaryActivate") == 0) {
    event.button = TrayMouseButton::kMiddle;
  } else if (std::strcmp(method, "ContextMenu") == 0) {
    event.button = TrayMouseButton::kRight;
  } else {
    return;
  }
  if (n.options.on_icon_event) n.options.on_icon_event(event);
}

GVariant* get_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer user_data) {
  const Notifier& n = *static_cast<const Notifier*>(user_data);
  // Only Id, Title, the tooltip text and the icon pixmap come from the options; the rest is fixed.
  // The icon is given only as pixmaps, so every icon-name field is empty.
  auto is = [name](const char* p) { return std::strcmp(name, p) == 0; };
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(n.options.id.c_str());
  if (is("Title")) return g_variant_new_string(n.options.title.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("IconPixmap")) return icon_pixmaps(n);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return empty_pixmaps();
  if (is("IconName") || is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName")) {
    return g_variant_new_string("");
  }
  if (is("ToolTip")) {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), n.options.tooltip.c_str(), "");
  }
  // False: the item handles clicks itself, and its menu is the object at kMenuPath.
  if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
  if (is("Menu")) return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

// A refused registration is only logged. The objects stay exported, and the next watcher to appear
// is asked again.
void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else {
    tray_log()->warn("The tray host refused the tray icon: {}", error->message);
    g_error_free(error);
  }
}

// Every watcher that appears, also one that replaces a crashed one, gets the item.
void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer) {
  // Registers with the connection's unique name, so hosts reach the item at kItemPath on this
  // connection.
  g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, nullptr);
}

}  // namespace

// Each whole 4-byte RGBA pixel becomes ARGB: bytes 10, 20, 30, 255 turn into 255, 10, 20, 30.
// Trailing 1 to 3 bytes are dropped, so 10 bytes yield 8.
std::string argb_from_rgba(std::string_view rgba) {
  std::string argb(rgba.size() - rgba.size() % 4, '\0');
  for (std::size_t i = 0; i < argb.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

TrayResult publish_status_notifier(StatusNotifierOptions options) {
  GError* error = nullptr;
  // The Notifier keeps this connection's reference on success, and every failure path below drops
  // it.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::string message = std::string("no session bus: ") + error->message;
    g_error_free(error);
    return tl::unexpected(message);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (node == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    g_object_unref(connection);
    return tl::unexpected(message);
  }

  // Lives as long as the process: the bus may call in at any time.
  auto* n = new Notifier{std::move(options), {}, connection};
  n->argb = argb_from_rgba(n->options.icon_rgba);
  static const GDBusInterfaceVTable item_vtable{on_item_call, get_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{on_menu_call, get_menu_property, nullptr, {}};
  // The menu is exported first, so the item, whose Menu property points at it, is exported only
  // when the menu is; if the item fails, the menu registration is undone.
  guint menu_id = g_dbus_connection_register_object(connection, kMenuPath,
                                                    g_dbus_node_info_lookup_interface(node, kMenuInterface),
                                                    &menu_vtable, n, nullptr, &error);
  guint item_id = 0;
  if (menu_id != 0) {
    item_id = g_dbus_connection_register_object(connection, kItemPath,
                                                g_dbus_node_info_lookup_interface(node, kItemInterface),
                                                &item_vtable, n, nullptr, &error);
  }
  g_dbus_node_info_unref(node);
  // item_id stays 0 when either registration failed, and error then holds that registration's
  // reason.
  if (item_id == 0) {
    std::string message = std::string("cannot export the tray icon: ") + error->message;
    g_error_free(error);
    if (menu_id != 0) g_dbus_connection_unregister_object(connection, menu_id);
    g_object_unref(connection);
    delete n;
    return tl::unexpected(message);
  }
  // The watch is never removed. Its appeared callback fires for a watcher already on the bus and
  // again for each later owner of the name, so success does not depend on a tray host running now.
  g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                 nullptr, nullptr, nullptr);
  return {};
}

}  // namespace quorvelline::shell
