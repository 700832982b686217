/*
 * Builds chat-completions requests and reads their answers. to_json_text renders a ChatRequest as
 * compact JSON and chat_completions_url forms the endpoint. send_chat posts the body with retries,
 * sorts any failure into a transport, status or bad-answer kind, and reads a 2xx body with one of
 * two readers. The lenient reader walks nlohmann::json by hand and also fills model and usage. The
 * strict reader goes through the RecordTraits tables defined here for three private structs, and
 * yields only the choice count and first content.
 */
#include "core/ai/chat.h"

#include <nlohmann/json.hpp>

#include "core/json/record.h"

namespace quorvelline::ai {
namespace {

// The answer as the strict reading sees it.
struct ResponseMessage {
  // A plain string rather than an optional, so a null or non-string content makes the strict read
  // fail instead of leaving content unset as the lenient reader does.
  std::string content;
};
struct Choice {
  ResponseMessage message;
};
struct ChatResponse {
  std::vector<Choice> choices;
};

}  // namespace
}  // namespace quorvelline::ai

namespace quorvelline::json {

// Each table names one JSON member and the field it fills. The function-local static is built on
// the first call and reused afterwards, and C++ makes that first construction happen once even
// across threads.
template <>
struct RecordTraits<ai::ResponseMessage> {
  static const RecordTable<ai::ResponseMessage>& table() {
    static const RecordTable<ai::ResponseMessage> t{"ResponseMessage",
                                                    {member("content", &ai::ResponseMessage::content)}};
    return t;
  }
};
template <>
struct RecordTraits<ai::Choice> {
  static const RecordTable<ai::Choice>& table() {
    static const RecordTable<ai::Choice> t{"Choice", {member("message", &ai::Choice::message)}};
    return t;
  }
};
template <>
struct RecordTraits<ai::ChatResponse> {
  static const RecordTable<ai::ChatResponse>& table() {
    static const RecordTable<ai::ChatResponse> t{"ChatResponse",
                                                 {member("choices", &ai::ChatResponse::choices)}};
    return t;
  }
};

}  // namespace quorvelline::json

namespace quorvelline::ai {

std::string to_json_text(const ChatRequest& request) {
  // ordered_json keeps insertion order, so the text always reads model, then messages, then the
  // optional members.
  nlohmann::ordered_json j;
  j["model"] = request.model;
  auto& messages = j["messages"] = nlohmann::ordered_json::array();
  for (const auto& m : request.messages) {
    nlohmann::ordered_json one;
    one["role"] = m.role;
    one["content"] = m.content;
    messages.push_back(std::move(one));
  }
  // An unset optional adds no member at all; with neither set and no messages the text is
  // {"model":"m","messages":[]}.
  if (request.temperature) j["temperature"] = *request.temperature;
  if (request.max_tokens) j["max_tokens"] = *request.max_tokens;
  // Indent -1 gives compact output, and ensure_ascii false keeps non-ASCII as raw UTF-8. The
  // replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<ChatMessage> system_and_user(std::string system_prompt, std::string user_prompt) {
  return {{"system", std::move(system_prompt)}, {"user", std::move(user_prompt)}};
}

// Only trailing slashes are trimmed, and only in the trimming form; an empty api_url gives
// "/chat/completions" in either form.
std::string chat_completions_url(std::string_view api_url, UrlForm form) {
  if (form == UrlForm::kTrimTrailingSlashes) {
    while (!api_url.empty() && api_url.back() == '/') api_url.remove_suffix(1);
  }
  return std::string(api_url) + "/chat/completions";
}

Result<ChatCompletion> parse_chat_completion(std::string_view body) {
  // With allow_exceptions false, a parse error yields a discarded value rather than throwing, and
  // the next check turns it into a validation error.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded()) return fail(AppError::validation("the answer is not JSON"));
  if (!doc.is_object()) return fail(AppError::validation("the answer is not a JSON object"));
  const auto choices = doc.find("choices");
  if (choices == doc.end()) return fail(AppError::validation("missing field `choices`"));
  if (!choices->is_array()) return fail(AppError::validation("`choices` is not an array"));

  ChatCompletion out;
  // Counts every choice, but only the first is checked and read; later ones may have any shape.
  out.choice_count = choices->size();
  if (!choices->empty()) {
    const auto& first = choices->front();
    if (!first.is_object()) return fail(AppError::validation("a choice is not an object"));
    const auto message = first.find("message");
    if (message == first.end()) return fail(AppError::validation("missing field `message`"));
    if (!message->is_object()) return fail(AppError::validation("`message` is not an object"));
    const auto content = message->find("content");
    // A missing or null content leaves out.content empty rather than failing.
    if (content != message->end() && !content->is_null()) {
      if (!content->is_string()) return fail(AppError::validation("`content` is not a string"));
      out.content = content->get<std::string>();
    }
  }
  // model and usage never cause a failure: a wrong type simply leaves them unset.
  if (const auto model = doc.find("model"); model != doc.end() && model->is_string()) {
    out.model = model->get<std::string>();
  }
  if (const auto usage = doc.find("usage"); usage != doc.end() && usage->is_object()) {
    ChatUsage u;
    auto number = [&](const char* name, std::int64_t& into) {
      const auto it = usage->find(name);
      if (it == usage->end() || !it->is_number_integer()) return false;
      into = it->get<std::int64_t>();
      return true;
    };
    // && short-circuits and usage is set only when all three are integers, so
    // {"prompt_tokens":3,"completion_tokens":5} leaves usage unset.
    if (number("prompt_tokens", u.prompt_tokens) && number("completion_tokens", u.completion_tokens) &&
        number("total_tokens", u.total_tokens)) {
      out.usage = u;
    }
  }
  return out;
}

json::ReadResult<ChatCompletion> parse_chat_completion_strict(std::string_view body) {
  auto read = json::read_text<ChatResponse>(body);
  if (!read) return tl::unexpected(std::move(read.error()));
  ChatCompletion out;
  out.choice_count = read->choices.size();
  if (!read->choices.empty()) out.content = std::move(read->choices.front().message.content);
  return out;
}

tl::expected<ChatCompletion, ChatFailure> send_chat(net::HttpTransport& transport, const AiConfig& config,
                                                    const ChatRequest& request,
                                                    const ChatCallOptions& options,
                                                    const net::Sleeper& sleep) {
  net::PostRequest post{chat_completions_url(config.api_url, options.url_form), config.api_key,
                        to_json_text(request), options.timeouts};
  auto answer = net::post_with_retry(transport, post, options.retry, sleep);
  // No response at all: the transport's kind and text are kept and status stays 0.
  if (!answer) {
    ChatFailure f;
    f.kind = ChatFailure::Kind::kTransport;
    f.transport_kind = answer.error().kind;
    f.message = std::move(answer.error().message);
    return tl::unexpected(std::move(f));
  }
  // Any status outside 200-299, e.g. 404, is a kStatus failure. message is built from the body
  // before the body is moved into f.body, so these two assignments must keep their order.
  if (answer->status < 200 || answer->status > 299) {
    ChatFailure f;
    f.kind = ChatFailure::Kind::kStatus;
    f.status = answer->status;
    f.message = net::status_line(answer->status) + " - " + net::utf8_lossy(answer->body);
    f.body = std::move(answer->body);
    return tl::unexpected(std::move(f));
  }
  // Captures answer by reference and moves its body out, which is fine because each branch calls
  // it at most once, after parsing is done with the body.
  auto bad_answer = [&](std::string detail) {
    ChatFailure f;
    f.kind = ChatFailure::Kind::kBadAnswer;
    f.status = answer->status;
    f.message = "error decoding response body: " + detail;
    f.body = std::move(answer->body);
    return tl::unexpected(std::move(f));
  };
  // Strict errors come from to_string, which carries line and column; lenient errors use the plain
  // message.
  if (options.answer_reading == AnswerReading::kStrict) {
    auto parsed = parse_chat_completion_strict(answer->body);
    if (!parsed) return bad_answer(parsed.error().to_string());
    return std::move(*parsed);
  }
  auto parsed = parse_chat_completion(answer->body);
  if (!parsed) return bad_answer(parsed.error().message);
  return std::move(*parsed);
}

}  // namespace quorvelline::ai
