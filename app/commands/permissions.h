#pragma once

// What the main window's page may call besides the application's own commands. Page calls name
// an operation as "<module>.<operation>" ("shell.open"); only the operations the UI uses are
// granted, and the link openers only for http, https, mailto and tel addresses.

#include <optional>
#include <string>
#include <string_view>

#include "app/commands/args.h"

namespace quorvelline::commands {

// True for a name of the "<module>.<operation>" form; the application's own commands have no dot.
bool is_module_operation(std::string_view name);

// True when the operation is granted to the main window's page.
bool is_granted_operation(std::string_view name);

// The opener's address scope: "http://*", "https://*", "mailto:*", "tel:*", letter case counting.
bool url_in_opener_scope(std::string_view url);

// Checks one module operation with its arguments; nullopt when it may run, otherwise the text the
// call is rejected with.
std::optional<std::string> check_module_operation(std::string_view name, const Payload& payload);

// The text a refused operation is rejected with.
std::string operation_refused_text(std::string_view name);

}  // namespace quorvelline::commands
