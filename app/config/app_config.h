#pragma once

#include <string_view>

#include "app/config/product.h"  // kVersion, kDescription
#include "core/paths/paths.h"

// The desktop application's built-in configuration; nothing of it is read from a file at run time.
namespace quorvelline::config {

inline constexpr std::string_view kProductName = "Quorvelline";
inline constexpr std::string_view kPackageName = "quorvelline-app";
inline constexpr std::string_view kIdentifier = paths::kAppIdentifier;

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = kProductName;
inline constexpr int kMainWindowWidth = 1200;
inline constexpr int kMainWindowHeight = 800;
inline constexpr int kMainWindowMinWidth = 800;
inline constexpr int kMainWindowMinHeight = 600;
inline constexpr std::string_view kMainWindowPage = "index.html";

inline constexpr std::string_view kMinimizedArgument = "--minimized";

}  // namespace quorvelline::config
