/*
 * Builds the system and user prompts for a single-pass folder proposal and for the two phases of a
 * two-phase one, in English or Chinese. It also turns the model's replies back into records. Each
 * reply goes through extract_json_block, which pulls the JSON out of prose or fences, and then
 * json::read_text for the matching record; the phase parsers also log a failure. Small text
 * helpers sit alongside: host extraction from URLs, and UTF-8 character counting and prefixing.
 */
#include "core/ai/organize_prompts.h"

#include <fmt/format.h>

#include "core/json/record.h"
#include "core/log/logging.h"
#include "core/text/text.h"

namespace quorvelline::ai {
namespace {

// Logger used only by parse_phase_response.
auto service_log() { return log::logger("quorvelline_app_lib::ai::service"); }

// clang-format off
constexpr std::string_view kOrganizeSystemEn = R"qv(You are a bookmark organization expert. Your task is to analyze the user's bookmark list and suggest a clear, logical folder structure.

## Organization Principles

1. **Clear categories**: Create folder names with clear meanings, avoid vague classifications
2. **Reasonable hierarchy**: Maximum 3 levels of nesting, avoid deep structures
3. **Balanced quantity**: 5-15 bookmarks per folder is ideal, avoid folders with only 1-2 bookmarks
4. **English naming**: Use English folder names, concise and clear

## Suggested Categories

- Development Tools (IDE, API docs, developer tools)
- Frontend Development (frameworks, UI libraries, build tools)
- Backend Development (servers, databases, APIs)
- Learning Resources (tutorials, courses, blogs)
- Social Media (Twitter, Reddit, forums)
- Utilities (online tools, converters)
- Shopping/Lifestyle
- News/Information
- Entertainment (video, music, games)

## Output Format

Please output strictly in the following JSON format, do not add any extra explanatory text:

```json
{
  "suggestedStructure": [
    {
      "name": "Folder Name",
      "children": [
        {
          "name": "Subfolder Name",
          "bookmarkIds": ["id1", "id2"]
        }
      ],
      "bookmarkIds": ["id3"]
    }
  ],
  "bookmarkMoves": [
    {
      "bookmarkId": "id1",
      "targetPath": ["Development Tools", "Frontend Frameworks"]
    }
  ]
}
```

Notes:
- suggestedStructure describes the complete folder tree structure
- bookmarkMoves describes the path each bookmark should be moved to
- IDs in bookmarkIds must come from the input data, do not make them up
- targetPath is a path array starting from the root directory
- Ensure every bookmark is assigned to a folder)qv";

// Chinese text of the single-pass prompt, chosen when the locale is not English. Its JSON keys
// stay in English (suggestedStructure, bookmarkMoves, bookmarkId, targetPath), matching the names
// OrganizeResult is read with, so one parser serves both languages.
constexpr std::string_view kOrganizeSystemZh = R"qv(你是一个书签整理专家。你的任务是分析用户的书签列表，并建议一个清晰、有逻辑的文件夹分类结构。

## 整理原则

1. **分类清晰**：创建含义明确的文件夹名称，避免模糊分类
2. **层级合理**：最多 3 层嵌套，避免过深的结构
3. **数量均衡**：每个文件夹 5-15 个书签为宜，避免只有 1-2 个书签的文件夹
4. **中文命名**：文件夹名使用中文，简洁明了

## 常用分类建议

- 开发工具（IDE、API 文档、开发者工具）
- 前端开发（框架、UI库、构建工具）
- 后端开发（服务器、数据库、API）
- 学习资源（教程、课程、博客）
- 社交媒体（Twitter、Reddit、论坛）
- 工具网站（在线工具、转换器）
- 购物/生活
- 新闻/资讯
- 娱乐（视频、音乐、游戏）

## 输出格式

请严格按以下 JSON 格式输出，不要添加任何额外说明文字：

```json
{
  "suggestedStructure": [
    {
      "name": "文件夹名",
      "children": [
        {
          "name": "子文件夹名",
          "bookmarkIds": ["id1", "id2"]
        }
      ],
      "bookmarkIds": ["id3"]
    }
  ],
  "bookmarkMoves": [
    {
      "bookmarkId": "id1",
      "targetPath": ["开发工具", "前端框架"]
    }
  ]
}
```

注意：
- suggestedStructure 描述完整的文件夹树结构
- bookmarkMoves 描述每个书签应该移动到的路径
- bookmarkIds 中的 ID 必须来自输入数据，不要自己编造
- targetPath 是从根目录开始的路径数组
- 确保每个书签都被分配到某个文件夹)qv";

// Phase one asks only for the tree under "structure", with name and children, the members
// Phase1Result and FolderStructure are read with. Bookmark IDs are expressly left out.
constexpr std::string_view kPhase1SystemEn = R"qv(You are a bookmark classification expert. Your task is to generate a reasonable folder structure based on the bookmark list.

## Task Description

This is the first phase of a two-phase organization: only generate the folder structure, no need to assign specific bookmarks.

## Classification Principles

1. **Clear categories**: Create folder names with clear meanings
2. **Reasonable hierarchy**: Maximum 2 levels of nesting (main category / subcategory)
3. **Moderate quantity**: Create 5-15 main categories based on bookmark content
4. **English naming**: Use concise English folder names

## Suggested Categories

- Development Tools
- Frontend Development
- Backend Development
- Learning Resources
- Social Media
- Utilities
- Shopping/Lifestyle
- News/Information
- Entertainment

## Output Format

Please output strictly in the following JSON format, do not add extra explanations:

```json
{
  "structure": [
    {
      "name": "Category Name",
      "children": [
        { "name": "Subcategory Name", "children": [] }
      ]
    }
  ]
}
```

Notes:
- Only output folder structure, do not include any bookmark IDs
- Empty children array indicates a leaf node)qv";

// Chinese phase-one text, with the same JSON shape as the English one.
constexpr std::string_view kPhase1SystemZh = R"qv(你是一个书签分类专家。你的任务是根据书签列表生成一个合理的文件夹分类结构。

## 任务说明

这是两阶段整理的第一阶段：只需要生成文件夹结构，不需要分配具体书签。

## 分类原则

1. **分类清晰**：创建含义明确的文件夹名称
2. **层级合理**：最多 2 层嵌套（主分类 / 子分类）
3. **数量适中**：根据书签内容创建 5-15 个主分类
4. **中文命名**：文件夹名使用简洁的中文

## 常用分类建议

- 开发工具
- 前端开发
- 后端开发
- 学习资源
- 社交媒体
- 工具网站
- 购物/生活
- 新闻/资讯
- 娱乐

## 输出格式

请严格按以下 JSON 格式输出，不要添加额外说明：

```json
{
  "structure": [
    {
      "name": "分类名称",
      "children": [
        { "name": "子分类名称", "children": [] }
      ]
    }
  ]
}
```

注意：
- 只输出文件夹结构，不要包含任何书签 ID
- children 为空数组时表示叶子节点)qv";

// Phase two asks for "assignments" of bookmarkId and folderPath, the members of
// BookmarkAssignment. Here a folder path is one string joined by "/", whereas targetPath in the
// single-pass answer is an array.
constexpr std::string_view kPhase2SystemEn = R"qv(You are a bookmark classification expert. Your task is to assign bookmarks to the determined folder structure.

## Task Description

This is the second phase of a two-phase organization: the folder structure is already determined, you only need to assign bookmarks to appropriate folders.

## Assignment Principles

1. Judge the most appropriate category based on bookmark title and domain
2. Each bookmark can only be assigned to one folder
3. Use the provided folder paths, do not create new paths
4. Ensure all bookmarks are assigned

## Output Format

Please output strictly in the following JSON format, do not add extra explanations:

```json
{
  "assignments": [
    { "bookmarkId": "bookmark-id", "folderPath": "Category/Subcategory" }
  ]
}
```

Notes:
- folderPath uses "/" to separate path levels
- Must be a valid path from the provided list
- Ensure every bookmark is assigned)qv";

// Chinese phase-two text, with the same JSON shape as the English one.
constexpr std::string_view kPhase2SystemZh = R"qv(你是一个书签分类专家。你的任务是将书签分配到已确定的文件夹结构中。

## 任务说明

这是两阶段整理的第二阶段：文件夹结构已经确定，你只需要将书签分配到合适的文件夹。

## 分配原则

1. 根据书签的标题和域名判断最合适的分类
2. 每个书签只能分配到一个文件夹
3. 使用提供的文件夹路径，不要创建新路径
4. 确保所有书签都被分配

## 输出格式

请严格按以下 JSON 格式输出，不要添加额外说明：

```json
{
  "assignments": [
    { "bookmarkId": "书签ID", "folderPath": "分类/子分类" }
  ]
}
```

注意：
- folderPath 使用 "/" 分隔路径层级
- 必须是提供的有效路径
- 确保每个书签都有分配)qv";
// clang-format on

constexpr std::string_view kFence = "```";
// Looked for first, so a json-labelled block wins over an earlier unlabelled fence in the same
// answer.
constexpr std::string_view kLabelledFence = "```json";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

template <class R>
json::ReadResult<R> read_answer(std::string_view answer, std::string& extracted) {
  extracted = extract_json_block(answer);
  return json::read_text<R>(extracted);
}

template <class R>
Result<R> parse_phase_response(std::string_view answer, std::string_view phase) {
  std::string extracted;
  auto read = read_answer<R>(answer, extracted);
  if (read) return std::move(*read);
  const std::string message = read.error().to_string();
  // Logged at error level with the phase label and the full extracted text.
  service_log()->error("[AI {}] 解析响应失败: {}. 原始内容: {}", phase, message, extracted);
  return fail(AppError::validation("解析 AI 响应失败: " + message));
}

}  // namespace

// Compares bytes, so "en", "en-US" and "en_GB" give English, while "EN", "e" or an empty locale
// give Chinese.
bool is_english_locale(std::string_view locale) { return locale.size() >= 2 && locale.substr(0, 2) == "en"; }

// Returns a view of a constexpr string with static storage, so it stays valid for the whole
// program.
std::string_view build_system_prompt(std::string_view locale) {
  return is_english_locale(locale) ? kOrganizeSystemEn : kOrganizeSystemZh;
}
std::string_view build_phase1_system_prompt(std::string_view locale) {
  return is_english_locale(locale) ? kPhase1SystemEn : kPhase1SystemZh;
}
std::string_view build_phase2_system_prompt(std::string_view locale) {
  return is_english_locale(locale) ? kPhase2SystemEn : kPhase2SystemZh;
}

// Each bookmark becomes a numbered block starting at 1 with ID, title and URL, then a blank line.
// A description is added only when present and non-empty, and a current location only when
// folder_path is non-empty. An empty list still yields the header with 0 and the closing request.
std::string build_user_prompt(const std::vector<BookmarkForAnalysis>& bookmarks, std::string_view locale) {
  const bool en = is_english_locale(locale);
  std::string out = en ? fmt::format("Please organize the following {} bookmarks:\n\n", bookmarks.size())
                       : fmt::format("请整理以下 {} 个书签：\n\n", bookmarks.size());
  std::size_t ordinal = 0;
  for (const auto& b : bookmarks) {
    ++ordinal;
    out += en ? fmt::format("{}. [ID: {}]\n   Title: {}\n   URL: {}\n", ordinal, b.id, b.title, b.url)
              : fmt::format("{}. [ID: {}]\n   标题: {}\n   URL: {}\n", ordinal, b.id, b.title, b.url);
    if (b.description && !b.description->empty()) {
      out += en ? fmt::format("   Description: {}\n", *b.description)
                : fmt::format("   描述: {}\n", *b.description);
    }
    if (!b.folder_path.empty()) {
      out += en ? fmt::format("   Current Location: {}\n", b.folder_path)
                : fmt::format("   当前位置: {}\n", b.folder_path);
    }
    out += '\n';
  }
  // Adjacent literals join into one; both branches are plain C strings, so the conditional has a
  // single type.
  out += en ? "\nPlease analyze the content and purpose of these bookmarks, and output the organization "
              "suggestion "
              "in JSON format."
            : "\n请分析这些书签的内容和用途，输出整理建议的 JSON。";
  return out;
}

std::string build_phase1_user_prompt(const std::vector<BookmarkBrief>& bookmarks, std::string_view locale) {
  const bool en = is_english_locale(locale);
  std::string out =
      en ? fmt::format("Please generate a suitable folder structure based on the following {} bookmarks:\n\n",
                       bookmarks.size())
         : fmt::format("请根据以下 {} 个书签生成合适的文件夹分类结构：\n\n", bookmarks.size());
  // One line per bookmark as "- title (domain)", with no ID, matching phase one's request for
  // structure only.
  for (const auto& b : bookmarks) out += fmt::format("- {} ({})\n", b.title, b.domain);
  out += en ? "\nPlease output the folder structure in JSON format." : "\n请输出 JSON 格式的文件夹结构。";
  return out;
}

std::string build_phase2_user_prompt(const Phase2Input& input, std::string_view locale) {
  const bool en = is_english_locale(locale);
  std::string out;
  // A single batch (total_batches 0 or 1) gets no batch header; batch_index is zero-based, so
  // index 0 of 3 prints "batch 1/3".
  if (input.total_batches >= 2) {
    // Widened so that the largest batch index does not overflow.
    const std::int64_t shown = std::int64_t{input.batch_index} + 1;
    out += en ? fmt::format("This is batch {}/{}.\n\n", shown, input.total_batches)
              : fmt::format("这是第 {}/{} 批书签。\n\n", shown, input.total_batches);
  }
  out += en ? "## Available Folder Paths\n\n" : "## 可用文件夹路径\n\n";
  for (const auto& f : input.folders) out += fmt::format("- {}\n", f);
  out += en ? fmt::format("\n## Bookmarks to Assign ({} items)\n\n", input.bookmarks.size())
            : fmt::format("\n## 需要分配的书签（{} 个）\n\n", input.bookmarks.size());
  // Each bookmark is written as "- [id] title (domain)", so the model can echo the ID back as
  // bookmarkId.
  for (const auto& b : input.bookmarks) out += fmt::format("- [{}] {} ({})\n", b.id, b.title, b.domain);
  out += en ? "\nPlease assign each bookmark to the most appropriate folder, output in JSON format."
            : "\n请将每个书签分配到最合适的文件夹，输出 JSON 格式。";
  return out;
}

std::string extract_json_block(std::string_view answer) {
  constexpr auto npos = std::string_view::npos;
  // Example: for the answer "Here:" followed by a ```json line, {"a":1} and a closing ``` line,
  // the tag is found at 6 and the text up to the next fence is trimmed to {"a":1}. A labelled
  // fence with no closing fence falls through to the plain-fence search, which finds the same
  // opening.
  if (const auto labelled = answer.find(kLabelledFence); labelled != npos) {
    const auto start = labelled + kLabelledFence.size();
    if (const auto end = answer.find(kFence, start); end != npos)
      return trimmed(answer.substr(start, end - start));
  }
  if (const auto fence = answer.find(kFence); fence != npos) {
    auto start = fence + kFence.size();
    // Skips the rest of the opening line, such as a language tag; with no newline after the fence,
    // the body starts right after it.
    if (const auto lf = answer.find('\n', start); lf != npos) start = lf + 1;
    if (const auto end = answer.find(kFence, start); end != npos)
      return trimmed(answer.substr(start, end - start));
  }
  // Takes the first { through the last } inclusive, so text around them is dropped and nested
  // objects stay whole. It is not trimmed, since it already starts and ends on a brace.
  const auto open = answer.find('{');
  const auto close = answer.rfind('}');
  if (open != npos && close != npos && close > open)
    return std::string(answer.substr(open, close - open + 1));
  // With no fence and no brace pair, the trimmed whole text goes to the reader, which then reports
  // the error.
  return trimmed(answer);
}

Result<OrganizeResult> parse_ai_response(std::string_view answer) {
  std::string extracted;
  auto read = read_answer<OrganizeResult>(answer, extracted);
  if (read) return std::move(*read);
  // Unlike the phase parsers, this writes no log line and puts the extracted text into the error
  // itself.
  return fail(AppError::validation(
      fmt::format("解析 AI 响应失败: {}. 原始内容: {}", read.error().to_string(), extracted)));
}

Result<Phase1Result> parse_phase1_response(std::string_view answer) {
  return parse_phase_response<Phase1Result>(answer, "阶段1");
}

Result<Phase2Result> parse_phase2_response(std::string_view answer) {
  return parse_phase_response<Phase2Result>(answer, "阶段2");
}

std::string extract_domain(std::string_view url) {
  if (url.empty()) return "unknown";
  // Only the first matching scheme prefix is removed, and the match is case-sensitive; "//" covers
  // protocol-relative URLs.
  for (std::string_view prefix : {"https://", "http://", "//"}) {
    if (url.substr(0, prefix.size()) == prefix) {
      url.remove_prefix(prefix.size());
      break;
    }
  }
  for (char stop : {'/', '?', ':'}) url = url.substr(0, url.find(stop));
  if (url.empty()) return "unknown";
  return std::string(url);
}

namespace {
// Continuation bytes have the bit pattern 10xxxxxx; lead bytes and ASCII bytes do not.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts lead bytes only, so "aé" (three bytes) gives 2. Byte 0 always counts, even when it is
    // a continuation byte.
    if (!is_continuation(text[i]) || i == 0) ++n;
  }
  return n;
}

// Example: "aéb" with count 2 passes a (seen 1), then é's lead byte (seen 2), and skips its
// continuation byte. At b it finds seen == 2 and returns the first 3 bytes, "aé". Count 0 returns
// an empty view, and a count at or past the length returns the whole text. The result points into
// text.
std::string_view utf8_head(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && is_continuation(text[i])) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace quorvelline::ai
