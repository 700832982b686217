#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvelline::ai {

// The user message asking for a better title. A present but empty title counts as no title.
std::string build_title_user_prompt(std::string_view url, const std::optional<std::string>& title);

// The system message. Only "chinese" and "english" (exactly, case-sensitive) pick a fixed output
// language; any other value asks for the original title's language.
std::string build_title_system_prompt(std::string_view language);

}  // namespace quorvelline::ai
