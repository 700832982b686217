// The readers of chat-service answers: the completion envelope (lenient and strict), the organisation
// answers of both phases, and the tag, folder, summary and title answers of the host and the app.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/ai_suggest.h"
#include "core/ai/chat.h"
#include "core/ai/organize_prompts.h"
#include "core/json/parser.h"
#include "fuzz/common/fuzz_env.h"
#include "host/ai/answers.h"
#include "host/ai/operations.h"

namespace qv = quorvelline;
using qv::fuzzing::fail;

namespace {

// Folders the folder answer is resolved against: nested, repeated titles, and a parent cycle.
const qv::host::ai::FolderPaths& folder_paths() {
  // A function-local static, built on first use and then shared by every run of the fuzzer.
  static const qv::host::ai::FolderPaths paths = [] {
    auto folder = [](std::string id, std::optional<std::string> parent, std::string title) {
      qv::model::FolderInfo f;
      f.id = std::move(id);
      f.parent_id = std::move(parent);
      f.title = std::move(title);
      return f;
    };
    // g's parent id names no listed folder, so besides the cycle the resolver also meets a
    // dangling parent.
    return qv::host::ai::build_folder_paths({
        folder("a", std::nullopt, "Folder A"),
        folder("b", "a", "Sub"),
        folder("c", std::nullopt, "Recipes"),
        folder("d", "c", "Sub"),
        folder("e", "f", "Loop"),
        folder("f", "e", "Back"),
        folder("g", "missing", "Orphan"),
    });
  }();
  return paths;
}

void check_tags(const std::vector<std::string>& tags, std::size_t max_tags) {
  if (tags.size() > max_tags) fail("more tags than asked for");
  for (const auto& t : tags) {
    // A tag of only space, tab, CR or LF counts as blank, and so does an empty tag, since
    // find_first_not_of then finds nothing.
    if (t.find_first_not_of(" \t\r\n") == std::string::npos) fail("a blank tag kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzzing::prepare_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  // The limit comes from the input length, so runs cover limits 0 through 11 without spending
  // input bytes on them.
  const auto max_tags = static_cast<std::uint8_t>(size % 12);

  (void)qv::ai::parse_chat_completion(answer);
  (void)qv::ai::parse_chat_completion_strict(answer);
  (void)qv::ai::extract_json_block(answer);
  (void)qv::ai::parse_ai_response(answer);
  (void)qv::ai::parse_phase1_response(answer);
  (void)qv::ai::parse_phase2_response(answer);
  (void)qv::ai::extract_domain(answer);

  const std::size_t length = qv::ai::utf8_length(answer);
  // The counts take in the empty head, half, the whole text and one past its end; for a short
  // input several coincide.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, length / 2, length, length + 1}) {
    const std::string_view head = qv::ai::utf8_head(answer, count);
    if (head.size() > answer.size() || answer.substr(0, head.size()) != head)
      fail("a head that is no prefix");
    // Only a valid answer has character boundaries to keep, so the cut check applies just then.
    if (qv::json::detail::valid_utf8(answer) && !qv::json::detail::valid_utf8(head))
      fail("a head cut inside a character");
  }

  if (auto tags = qv::host::ai::parse_tag_response(answer, max_tags)) check_tags(*tags, max_tags);
  if (auto tags = qv::api::parse_tags_response(answer, max_tags)) check_tags(*tags, max_tags);
  // The resolved folder is not examined; the call only has to get through the input.
  if (auto folder = qv::host::ai::parse_folder_response(answer, folder_paths())) {
    (void)folder;
  }
  (void)qv::host::ai::clean_summary_response(answer);
  (void)qv::host::ai::clean_title_response(answer);
  (void)qv::api::clean_title(answer);
  return 0;
}
