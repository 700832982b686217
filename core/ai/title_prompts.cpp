/*
 * Builds the two messages of the title request. The system message is a fixed head, then one
 * language rule that becomes rule 5, then a fixed tail with examples. The user message gives the
 * URL and, when there is one, the original title.
 */
#include "core/ai/title_prompts.h"

namespace quorvelline::ai {

namespace {

constexpr std::string_view kSystemHead =
    "你是一个专业的网页标题优化助手。你的任务是将网页标题优化为更简洁、更有意义的书签标题。\n"
    "\n"
    "规则：\n"
    "1. 去除无用的后缀（如\"- 知乎\"、\"| Medium\"、\"- YouTube\"等网站名称）\n"
    "2. 去除多余的符号和空格\n"
    "3. 保留核心信息，使标题简洁明了\n"
    "4. 如果原标题已经很简洁，可以保持不变\n"
    "5. ";

constexpr std::string_view kSystemTail =
    "\n"
    "6. 只返回优化后的标题文本，不要添加任何解释\n"
    "\n"
    "示例：\n"
    "输入：如何学习 Python 编程语言？ - 知乎\n"
    "输出：如何学习 Python 编程语言\n"
    "\n"
    "输入：Building a REST API with Node.js | Tutorial - Medium\n"
    "输出：Building a REST API with Node.js";

// Any value other than the two exact matches, including an empty one, selects the rule that keeps
// the original title's language.
std::string_view language_rule(std::string_view language) {
  if (language == "chinese") return "使用中文";
  if (language == "english") return "Use English";
  return "使用与原标题相同的语言";
}

}  // namespace

// With no usable title, the prompt asks for a title made from the URL alone.
std::string build_title_user_prompt(std::string_view url, const std::optional<std::string>& title) {
  std::string out = "URL: ";
  out += url;
  if (title && !title->empty()) {
    out += "\n原标题: ";
    out += *title;
    out += "\n\n请优化这个标题：";
  } else {
    out += "\n\n请根据 URL 生成一个简洁的标题：";
  }
  return out;
}

std::string build_title_system_prompt(std::string_view language) {
  std::string out;
  std::string_view rule = language_rule(language);
  // The exact total size is reserved, so the three appends need only one allocation.
  out.reserve(kSystemHead.size() + rule.size() + kSystemTail.size());
  out += kSystemHead;
  out += rule;
  out += kSystemTail;
  return out;
}

}  // namespace quorvelline::ai
