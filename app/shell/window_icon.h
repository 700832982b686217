#pragma once

#include <string_view>

namespace quorvelline::shell {

inline constexpr int kWindowIconSize = 32;

// The default window icon as raw RGBA, rows top to bottom (4,096 bytes); empty when the program was
// built without it.
std::string_view default_window_icon_rgba();

}  // namespace quorvelline::shell
