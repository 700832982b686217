/*
 * Tests pin how the shell chooses the language of its desktop notices and how it words them. A
 * locale counts as Chinese only when it begins with lower-case "zh", and the port-conflict title
 * and body follow that choice. The system locale is the first non-empty value of LC_ALL,
 * LC_MESSAGES and LANG, or none when all are unset.
 */
#include "app/shell/notification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvelline::shell {
namespace {

TEST(NotificationTest, ChineseOnlyForLocalesStartingWithLowerCaseZh) {
  struct Case {
    std::optional<std::string> locale;
    bool chinese;
  };
  // The check is a plain prefix test: "z" is too short, "ZH-CN" fails on case, and an empty or
  // absent locale is not Chinese.
  const Case cases[] = {
      {"zh-CN", true}, {"zh_TW.UTF-8", true}, {"zh", true}, {"en-US", false}, {"ja_JP.UTF-8", false},
      {"z", false},    {"ZH-CN", false},      {"", false},  {"C", false},     {std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_chinese_locale(c.locale), c.chinese) << c.locale.value_or("<none>");
}

TEST(NotificationTest, PortConflictTexts) {
  struct Case {
    bool chinese;
    std::uint16_t port;
    bool is_socket;
    std::string title;
    std::string body;
  };
  // The is_socket flag picks between the socket wording and the HTTP wording. The port is printed
  // as a plain number, so port 7 shows no padding.
  const Case cases[] = {
      {false, 19528, false, "Quorvelline Port Conflict",
       "HTTP port 19528 is occupied. Browser management page is unavailable."},
      {false, 19527, true, "Quorvelline Port Conflict",
       "Socket port 19527 is occupied. Chrome extension cannot sync bookmarks."},
      {true, 19529, true, "Quorvelline 端口冲突",
       "Socket 端口 19529 被占用，Chrome 扩展无法同步书签到主应用"},
      {true, 19530, false, "Quorvelline 端口冲突", "HTTP 端口 19530 被占用，浏览器管理页面无法访问"},
      {false, 7, false, "Quorvelline Port Conflict",
       "HTTP port 7 is occupied. Browser management page is unavailable."},
  };
  for (const Case& c : cases) {
    NotificationText text = port_conflict_text(c.chinese, c.port, c.is_socket);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.body, c.body);
  }
}

// Setting LC_ALL to an empty string shows that an empty variable is skipped rather than winning.
TEST(NotificationTest, SystemLocalePrefersLcAllThenLcMessagesThenLang) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(system_locale(), "zh_CN.UTF-8");
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(system_locale(), "de_DE.UTF-8");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
  // With all three variables unset, no locale is found at all.
  EXPECT_EQ(system_locale(), std::nullopt);
}

}  // namespace
}  // namespace quorvelline::shell
