/*
 * Decides which "<module>.<operation>" calls the main window's page may make. A fixed table lists
 * every granted operation and, for the link openers, the argument that holds the address.
 * check_module_operation looks the name up in that table and, when the grant names an address
 * argument, requires that argument to be a string inside the opener's scope. It returns the
 * refusal text, or nothing when the call may run.
 */
#include "app/commands/permissions.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvelline::commands {

namespace {

// One granted operation; url_key names the payload member that url_in_opener_scope must accept.
struct Grant {
  std::string_view name;
  // The argument holding an address that must lie in the opener's scope; empty when none.
  std::string_view url_key;
};

constexpr std::array kGrants{
    Grant{"shell.open", "path"},
    Grant{"opener.open_url", "url"},
    Grant{"autostart.enable", ""},
    Grant{"autostart.disable", ""},
    Grant{"autostart.is_enabled", ""},
    Grant{"analytics.track_event", ""},
    Grant{"updater.check", ""},
    Grant{"updater.download", ""},
    Grant{"updater.download_and_install", ""},
    Grant{"updater.install", ""},
    Grant{"updater.cancel", ""},
    Grant{"process.restart", ""},
};

// Linear scan over the table; the first entry whose name matches exactly wins, and an unlisted
// name gives nullptr.
const Grant* find_grant(std::string_view name) {
  for (const Grant& g : kGrants) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

}  // namespace

// Any dot counts, so "a.b.c" and ".x" also take the module path.
bool is_module_operation(std::string_view name) { return name.find('.') != std::string_view::npos; }

bool is_granted_operation(std::string_view name) { return find_grant(name) != nullptr; }

bool url_in_opener_scope(std::string_view url) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

std::string operation_refused_text(std::string_view name) { return fmt::format("{} not allowed", name); }

std::optional<std::string> check_module_operation(std::string_view name, const Payload& payload) {
  const Grant* grant = find_grant(name);
  // An unknown operation is refused with the same text as is_granted_operation's refusal, for
  // example "fs.read not allowed".
  if (grant == nullptr) return operation_refused_text(name);
  if (!grant->url_key.empty()) {
    const nlohmann::json* url = payload.member(grant->url_key);
    if (url == nullptr || !url->is_string() || !url_in_opener_scope(url->get_ref<const std::string&>())) {
      return fmt::format("{} not allowed for this address", name);
    }
  }
  return std::nullopt;
}

}  // namespace quorvelline::commands
