#pragma once

// Settings built into the desktop application (CMake cache variables of the same names). Each has an
// environment override of the same name, which tests use; an empty variable counts as unset.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelline::config {

inline constexpr std::string_view kUpdateFeedPath = "/software/quor-velline/latest.json";

// QUORVELLINE_UPDATE_HOST: host[:port] of the update feed; empty means no feed.
std::string update_host();
// https://<host>/software/quor-velline/latest.json, or empty without a host.
std::string update_endpoint();
// QUORVELLINE_UPDATE_PUBKEY: base64 of the minisign public-key file that signs the updates.
std::string update_public_key();
// QUORVELLINE_UPDATE_TEST_CA: a certificate authority file trusted besides the system's. Builds for
// testing only; empty in release builds.
std::string update_test_ca();

// QUORVELLINE_ANALYTICS_ENDPOINT and QUORVELLINE_ANALYTICS_KEY: where usage events go; without an
// endpoint they are recorded locally.
std::string analytics_endpoint();
std::string analytics_key();

// QUORVELLINE_TEST_UI_DIR: the window shows the files of this folder instead of the built-in UI.
// Builds for testing only.
std::optional<std::filesystem::path> test_ui_dir();

}  // namespace quorvelline::config
