/*
 * Implements the folder-proposal commands. Each one checks the AI settings first, then validates
 * the selection. Where the database is needed, it gathers inside a block that holds the lock, and
 * calls the chat service only after that block ends. The single-phase analysis sends full records
 * and enforces a size limit. Phase one sends briefs, and phase-two batches need no database at
 * all.
 */
#include "app/commands/ai_proposals.h"

#include <optional>

#include "app/commands/ai_gathering.h"
#include "app/commands/ai_settings.h"
#include "app/http/ai_services.h"
#include "core/ai/organize_service.h"
#include "core/log/logging.h"
#include "core/store/db_state.h"

namespace quorvelline::commands {
namespace {

auto ai_log() { return log::logger("quorvelline_app_lib::commands::ai"); }

// Validation messages returned to the page. kTooMany states the limit in its text, so it has to
// change together with kMaxAnalyzeBookmarks.
constexpr char kNotConfigured[] = "请先配置 AI API";
constexpr char kNothingSelected[] = "请选择要整理的书签";
constexpr char kNothingFound[] = "没有找到可分析的书签";
constexpr char kTooMany[] = "单次最多整理 150 个书签";

// The settings when they are readable and complete.
Result<ai::AiConfig> configured(const AppContext& app) {
  auto config = read_ai_settings(app);
  if (!config) return fail(config.error());
  if (!config->is_configured()) return fail(AppError::validation(kNotConfigured));
  return config;
}

// This dereferences the services without a check. It is called only after reading the settings has
// succeeded, which already required them to exist.
ai::ChatChannel channel(const AppContext& app) { return chat_channel_of(**ai_services_of(app)); }

}  // namespace

Result<ai::OrganizeResult> ai_organize_analyze(const AppContext& app, store::DbState& db,
                                               const std::vector<std::string>& bookmark_ids,
                                               const std::string& locale) {
  auto log = ai_log();
  log->info("[AI 命令] ai_organize_analyze 被调用，传入 ID 数量: {}", bookmark_ids.size());
  // This does the same as configured, except that each outcome is logged.
  auto config = read_ai_settings(app);
  if (!config) {
    log->error("[AI 命令] AI 配置获取失败: {}", config.error().debug_string());
    return fail(config.error());
  }
  log->info("[AI 命令] AI 配置获取成功");
  if (!config->is_configured()) {
    log->error("[AI 命令] AI 配置无效");
    return fail(AppError::validation(kNotConfigured));
  }
  if (bookmark_ids.empty()) {
    log->error("[AI 命令] 未选择书签");
    return fail(AppError::validation(kNothingSelected));
  }
  log->info("[AI 命令] 开始获取书签详情...");

  std::vector<ai::BookmarkForAnalysis> bookmarks;
  {
    auto guard = db.lock();
    if (!guard) {
      log->error("[AI 命令] 数据库锁定失败: {}", guard.error().message);
      return fail(guard.error());
    }
    auto gathered = get_bookmarks_for_analysis(**guard, bookmark_ids);
    if (!gathered) {
      log->error("[AI 命令] 获取书签详情失败: {}", gathered.error().debug_string());
      return fail(gathered.error());
    }
    log->info("[AI 命令] 获取到 {} 个实际书签用于分析", gathered->size());
    bookmarks = std::move(*gathered);
  }

  if (bookmarks.empty()) {
    log->error("[AI 命令] 没有找到可分析的书签");
    return fail(AppError::validation(kNothingFound));
  }
  // The limit is applied after folders are expanded. For example, selecting one folder that holds
  // 200 bookmarks is refused.
  if (bookmarks.size() > kMaxAnalyzeBookmarks) {
    log->error("[AI 命令] 实际书签数量超限: {}", bookmarks.size());
    return fail(AppError::validation(kTooMany));
  }
  log->info("[AI 命令] 调用 AI 服务进行分析...");
  return ai::analyze_bookmarks(channel(app), *config, std::move(bookmarks), locale);
}

Result<ai::Phase1Result> ai_organize_phase1(const AppContext& app, store::DbState& db,
                                            const std::vector<std::string>& bookmark_ids,
                                            const std::string& locale) {
  auto log = ai_log();
  log->info("[AI 两阶段] 阶段1 被调用，传入 ID 数量: {}", bookmark_ids.size());
  auto config = configured(app);
  if (!config) return fail(config.error());
  // Phase one applies no size limit.
  if (bookmark_ids.empty()) return fail(AppError::validation(kNothingSelected));

  std::vector<ai::BookmarkBrief> bookmarks;
  {
    auto guard = db.lock();
    if (!guard) return fail(guard.error());
    auto gathered = get_bookmarks_brief(**guard, bookmark_ids);
    if (!gathered) return fail(gathered.error());
    bookmarks = std::move(*gathered);
  }
  if (bookmarks.empty()) return fail(AppError::validation(kNothingFound));
  log->info("[AI 两阶段] 阶段1 获取到 {} 个书签用于分析", bookmarks.size());
  return ai::generate_folder_structure(channel(app), *config, std::move(bookmarks), locale);
}

Result<ai::Phase2Result> ai_organize_phase2_batch(const AppContext& app, ai::Phase2Input input,
                                                  const std::string& locale) {
  // The batch number is shown starting at 1 and computed in 64 bits, so adding one cannot wrap.
  ai_log()->info("[AI 两阶段] 阶段2 被调用，批次 {}/{}，书签数: {}", std::int64_t{input.batch_index} + 1,
                 input.total_batches, input.bookmarks.size());
  auto config = configured(app);
  if (!config) return fail(config.error());
  return ai::assign_bookmarks_batch(channel(app), *config, std::move(input), locale);
}

}  // namespace quorvelline::commands
