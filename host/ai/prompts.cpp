/*
 * Builds the Chinese or English prompt texts for the tag, folder and summary suggestions and
 * decides which language applies. The locale from determine_locale is always "zh" or "en", and
 * every builder branches only on whether it equals "zh". System prompts carry the rules and the
 * answer format the parsers expect: a JSON array for tags and a JSON object with a " / "-separated
 * path for folders. User prompts carry the page title, URL and, when present, its description.
 */
#include "host/ai/prompts.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace quorvelline::host::ai {
namespace {

// An exact comparison, which fits because determine_locale returns only "zh" or "en".
bool chinese(std::string_view locale) { return locale == "zh"; }

}  // namespace

// The setting is checked first, so "english" wins over a "zh-CN" browser. With any other setting,
// browser "zh-TW" gives "zh", while "ZH" or an absent locale gives "en", because the prefix test
// is case-sensitive.
std::string determine_locale(std::string_view language, const model::OptString& browser_locale) {
  if (language == "chinese") return "zh";
  if (language == "english") return "en";
  if (browser_locale && browser_locale->size() >= 2 && browser_locale->compare(0, 2, "zh") == 0) return "zh";
  return "en";
}

std::string build_system_prompt(std::string_view locale, const model::AiTagsConfig& config,
                                const std::vector<std::string>& existing_tags) {
  // Widened to unsigned before being passed to the formatter.
  const unsigned max_tags = config.max_tags;
  std::string out;
  if (chinese(locale)) {
    out = fmt::format(
        "你是一个书签标签推荐专家。根据网页的标题和 URL，推荐最相关的标签。\n"
        "\n"
        "## 规则\n"
        "1. 最多推荐 {} 个标签\n"
        "2. 标签应简洁，1-3 个词\n"
        "3. 使用中文标签\n"
        "4. 只返回 JSON 数组，格式: [\"标签1\", \"标签2\"]\n"
        "5. 不要添加任何解释文字",
        max_tags);
    // Rules 6 and 7 continue the numbered list only in this mode; otherwise the prompt ends at
    // rule 5.
    if (config.only_existing_tags) {
      out += "\n6. 只能从以下已有标签中选择: " + text::debug_list(existing_tags);
      out += "\n7. 如果没有合适的已有标签，返回空数组 []";
    }
  } else {
    out = fmt::format(
        "You are a bookmark tag recommendation expert. Recommend the most relevant tags based on the webpage "
        "title and URL.\n"
        "\n"
        "## Rules\n"
        "1. Recommend at most {} tags\n"
        "2. Tags should be concise, 1-3 words\n"
        "3. Use English tags\n"
        "4. Return only a JSON array, format: [\"tag1\", \"tag2\"]\n"
        "5. Do not add any explanatory text",
        max_tags);
    if (config.only_existing_tags) {
      out += "\n6. Only select from existing tags: " + text::debug_list(existing_tags);
      out += "\n7. If no suitable existing tags, return empty array []";
    }
  }
  return out;
}

std::string build_user_prompt(std::string_view title, std::string_view url,
                              const model::OptString& description, std::string_view locale) {
  const bool zh = chinese(locale);
  std::string out = zh ? "网页标题: " : "Page Title: ";
  out += title;
  out += "\nURL: ";
  out += url;
  // A present but empty description still adds its label line.
  if (description) {
    out += zh ? "\n描述: " : "\nDescription: ";
    out += *description;
  }
  return out;
}

std::string build_folder_user_prompt(std::string_view title, std::string_view url,
                                     const model::OptString& description, std::string_view locale) {
  // Shares the tag user prompt's text, so both features describe the page the same way.
  return build_user_prompt(title, url, description, locale);
}

std::string build_folder_system_prompt(std::string_view locale, const FolderPaths& folder_paths) {
  // Only the paths are sent, never the ids; parse_folder_response maps the answered path back to
  // an id, e.g. ["Tech","Tech / Web"].
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, path] : folder_paths) list.push_back(path);
  // Compact output on one line (indent -1); invalid UTF-8 in a title is replaced rather than
  // raising an exception.
  const std::string paths = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  if (chinese(locale)) {
    // The examples use " / " so that answered paths use the same separator that build_folder_paths
    // joins with and the parser splits on.
    return "你是一个书签文件夹推荐专家。根据网页的标题、URL 和描述，推荐最合适的文件夹来保存这个书签。\n"
           "\n"
           "## 当前已有的文件夹\n" +
           paths +
           "\n"
           "\n"
           "## 规则\n"
           "1. 优先从已有文件夹中选择最匹配的\n"
           "2. 如果没有合适的已有文件夹，建议创建新文件夹\n"
           "3. 新文件夹名称应简洁，2-4 个词\n"
           "4. 只返回 JSON 对象，格式如下：\n"
           "\n"
           "匹配已有文件夹时：\n"
           "{\"type\": \"existing\", \"path\": \"技术 / 前端\", \"reason\": \"这是一个前端开发相关的网站\"}\n"
           "\n"
           "建议新建文件夹时：\n"
           "{\"type\": \"new\", \"path\": \"技术 / AI工具\", \"newFolderName\": \"AI工具\", \"reason\": "
           "\"建议创建AI工具分类来保存此类书签\"}\n"
           "\n"
           "注意：\n"
           "- path 是完整的文件夹路径，使用 \" / \" 分隔\n"
           "- 如果是新建文件夹，newFolderName 是新文件夹的名称\n"
           "- 如果新文件夹应该在根目录，path 就是新文件夹名称本身\n"
           "- 不要添加任何解释文字，只返回 JSON";
  }
  return "You are a bookmark folder recommendation expert. Based on the webpage's title, URL, and "
         "description, "
         "recommend the most suitable folder to save this bookmark.\n"
         "\n"
         "## Existing Folders\n" +
         paths +
         "\n"
         "\n"
         "## Rules\n"
         "1. Prefer selecting the best match from existing folders\n"
         "2. If no existing folder is suitable, suggest creating a new one\n"
         "3. New folder names should be concise, 2-4 words\n"
         "4. Return only a JSON object in the following format:\n"
         "\n"
         "When matching an existing folder:\n"
         "{\"type\": \"existing\", \"path\": \"Technology / Frontend\", \"reason\": \"This is a frontend "
         "development website\"}\n"
         "\n"
         "When suggesting a new folder:\n"
         "{\"type\": \"new\", \"path\": \"Technology / AI Tools\", \"newFolderName\": \"AI Tools\", "
         "\"reason\": "
         "\"Suggest creating an AI Tools category for such bookmarks\"}\n"
         "\n"
         "Notes:\n"
         "- path is the complete folder path, separated by \" / \"\n"
         "- If creating a new folder, newFolderName is the name of the new folder\n"
         "- If the new folder should be at root level, path is just the new folder name\n"
         "- Do not add any explanatory text, only return JSON";
}

// The rules ask for no quotes, but clean_summary_response still strips them.
std::string build_summary_system_prompt(std::string_view locale) {
  if (chinese(locale)) {
    return "你是一个网页内容总结专家。根据网页信息生成简洁的一句话描述。\n"
           "\n"
           "## 规则\n"
           "1. 生成一句话描述，约20-30个汉字\n"
           "2. 直接输出描述内容，不要加引号或其他标记\n"
           "3. 描述应该帮助用户快速了解页面内容\n"
           "4. 如果提供了 Meta Description，优先基于它精简改写\n"
           "5. 如果没有有效的 Description，则从标题和 URL 推断生成";
  }
  return "You are a webpage content summarizer. Generate a concise one-sentence description based on webpage "
         "information.\n"
         "\n"
         "## Rules\n"
         "1. Generate a one-sentence description, around 10-20 words\n"
         "2. Output the description directly without quotes or other markers\n"
         "3. The description should help users quickly understand the page content\n"
         "4. If Meta Description is provided, prioritize refining it\n"
         "5. If no valid Description exists, infer from title and URL";
}

// Differs from the tag user prompt in the length check and the "Meta Description" label, which
// matches rule 4 of both summary system prompts.
std::string build_summary_user_prompt(std::string_view title, std::string_view url,
                                      const model::OptString& description, std::string_view locale) {
  std::string out = chinese(locale) ? "网页标题: " : "Page Title: ";
  out += title;
  out += "\nURL: ";
  out += url;
  // Short descriptions are usually placeholders ("Home", "Welcome") and mislead more than help.
  if (description && text::trim(*description).size() > 10) {
    // The label stays in English even in the Chinese prompt, as the Chinese rules also name it
    // "Meta Description".
    out += "\nMeta Description: ";
    out += *description;
  }
  return out;
}

}  // namespace quorvelline::host::ai
