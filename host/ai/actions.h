#pragma once

#include <filesystem>
#include <functional>

#include "core/ai/ai_config_file.h"
#include "core/store/sql.h"
#include "host/ai/chat_client.h"
#include "host/request.h"
#include "host/response.h"

namespace quorvelline::host::ai {

// What the settings and AI actions work with besides the database.
struct AiServices {
  quorvelline::ai::AiConfigFileAccess settings;
  ChatClient chat;
};

// ai_config.json in the given data directory, the Secret Service and the libcurl client.
// Cheap: nothing is opened or contacted before the first request that needs it.
AiServices make_ai_services(const std::filesystem::path& app_data_dir);

inline constexpr char kAiConfigFileName[] = "ai_config.json";

// The eleven settings and AI branches of the dispatcher. Each answers; failures become
// success=false replies, apart from the two list queries, which are only logged. The two that
// read the store call `store_done` (when given) once they have, before the credential store and
// the chat service.
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, GetAiTagsConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SetAiTagsConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SuggestTags req,
                                const std::function<void()>& store_done = {});
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, GetAiSummaryConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SetAiSummaryConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SuggestSummary req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, GetAiFolderConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SetAiFolderConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SuggestFolder req,
                                const std::function<void()>& store_done = {});
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, GetAiTitleConfig req);
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, GenerateTitle req);

}  // namespace quorvelline::host::ai
