#pragma once

// The AI service settings commands of the desktop window and the connection test. They use the
// same settings image and chat transport as the HTTP API.

#include "app/commands/state.h"
#include "core/ai/ai_config.h"
#include "core/ai/organize_records.h"
#include "core/ai/organize_service.h"
#include "core/model/error.h"

namespace quorvelline::commands {

// The process's AI services; "Failed to open store: ..." when the application has none.
Result<http::AiServices*> ai_services_of(const AppContext& app);

// The stored settings with the key from the credential store.
Result<ai::AiConfig> read_ai_settings(const AppContext& app);

// How the organisation requests reach the chat service.
ai::ChatChannel chat_channel_of(const http::AiServices& services);

Result<ai::AiConfig> get_ai_config(const AppContext& app);
Result<void> set_ai_config(const AppContext& app, const ai::AiConfig& config);

// Fails only when the settings cannot be read; everything after that is inside the result.
Result<ai::TestConnectionResult> test_ai_connection(const AppContext& app);

}  // namespace quorvelline::commands
