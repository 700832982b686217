// The HTTP request path without sockets: raw bytes go through the server's head reader and request
// parser (several requests in a row on one connection), then the head through the router's guards, route
// match, query and body readers to the handlers, over a seeded store and a canned chat service.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "app/http/ai_services.h"
#include "app/http/request_parser.h"
#include "app/http/router.h"
#include "app/http/start.h"
#include "core/ai/settings_image.h"
#include "core/secrets/memory_credential_store.h"
#include "fuzz/common/fuzz_env.h"

namespace qv = quorvelline;
namespace bhttp = boost::beast::http;
using qv::fuzzing::fail;

namespace {

constexpr std::uint16_t kPort = 19528;
// Requests one input may send over its connection.
constexpr int kMaxRequests = 8;

// A configured service with every feature on, so the suggestion routes reach the chat service.
constexpr std::string_view kSettings =
    R"({"ai_config":{"apiUrl":"http://127.0.0.1:9/v1","apiKey":"","modelName":"m"},)"
    R"("ai_tags_config":{"enabled":true,"maxTags":3,"onlyExistingTags":true,"language":"auto"},)"
    R"("ai_title_config":{"enabled":true,"autoGenerate":true,"language":"english"}})";

// The store, the settings and the router live across inputs; whatever an input changed is put back
// before the next one.
struct World {
  qv::fuzzing::SeededStore store;
  std::shared_ptr<qv::fuzzing::CannedChatTransport> chat =
      std::make_shared<qv::fuzzing::CannedChatTransport>();
  qv::fuzzing::FixedFile settings{qv::fuzzing::scratch_dir() / "ai_config.json", std::string(kSettings)};
  std::shared_ptr<qv::secrets::MemoryCredentialStore> credentials;
  std::shared_ptr<const qv::http::Router> router;

  void rebuild() {
    credentials = std::make_shared<qv::secrets::MemoryCredentialStore>("sk-fuzz");
    auto app = std::make_shared<qv::http::AppHandle>();
    app->ai = std::make_shared<qv::http::AiServices>();
    app->ai->settings = std::make_shared<qv::ai::AiSettingsImage>(settings.path(), credentials);
    app->ai->transport = chat;
    app->ai->retry_sleep = [](std::chrono::milliseconds) {};
    qv::http::ApiState state{app, store.state(), std::make_shared<const std::string>(std::string(64, 'f'))};
    router = qv::http::make_router(state, kPort);
  }
  void reset() {
    store.reset();
    chat->reset();
    if (settings.restore() || !router || credentials->write_count() != 0) rebuild();
  }
};

World* g_world = nullptr;

// Every answer is well formed: a real status, header values that cannot split the response, and a
// JSON body that parses.
void check_response(const qv::http::Response& r) {
  if (r.status < 100 || r.status > 599) fail("status out of range", std::to_string(r.status));
  for (const auto& [name, value] : r.headers) {
    if (name.empty() || name.find_first_of("\r\n:") != std::string::npos) fail("bad header name", name);
    if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
      fail("header value with a line break", name);
  }
  auto type = r.header("content-type");
  if (type && type->starts_with("application/json") && !r.body.empty()) {
    if (nlohmann::json::parse(r.body, nullptr, false).is_discarded())
      fail("a JSON answer that is no JSON", r.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzzing::prepare_process();
  g_world = new World();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = *g_world;
  w.reset();
  const auto& router = w.router;

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < kMaxRequests && !rest.empty(); ++n) {
    // The head as the server takes it: empty lines before it skipped, its line ends checked, then the
    // whole head through the server's own parser, with its head and field limits.
    rest.remove_prefix(qv::http::leading_empty_lines(rest));
    std::size_t resume = 0;
    const qv::http::HeadScan scan = qv::http::scan_head(rest, resume);
    if (scan.state != qv::http::HeadScan::State::kComplete) break;  // refused 400, or cut short
    if (scan.end > rest.size()) fail("a head that ends past its bytes");
    qv::http::RequestParser parser;
    boost::beast::error_code ec;
    std::size_t used = parser.put(boost::asio::buffer(rest.data(), scan.end), ec);
    if (qv::http::head_too_large(ec, parser)) break;  // answered 431 by the server
    if (ec || !parser.is_header_done()) break;        // answered 400
    if (qv::http::unframeable_body(parser)) break;    // answered 400
    // The body, as far as the bytes go.
    parser.eager(true);
    parser.body_limit(qv::http::kMaxJsonBody);
    while (!parser.is_done()) {
      const std::size_t got = parser.put(boost::asio::buffer(rest.data() + used, rest.size() - used), ec);
      used += got;
      // The parser has seen every byte there is and wants more than that: the request is cut short,
      // unless what it holds back of the chunked framing has a bare LF, which the server refuses.
      // Beast expects more bytes than before on the next call; it asserts otherwise.
      if (ec == bhttp::error::need_more) {
        std::size_t scanned = 0;
        if (qv::http::bare_lf_in_framing(rest.substr(used), scanned)) ec = bhttp::error::bad_line_ending;
        break;
      }
      if (ec || got == 0) break;
    }

    const auto& req = parser.get();
    const qv::http::RequestHead head = qv::http::request_head(parser);

    qv::http::Prepared prepared = router->prepare(head);
    qv::http::Response response;
    if (prepared.immediate) {
      response = std::move(*prepared.immediate);
    } else {
      if (!prepared.finish) fail("a prepared request with neither answer nor finish");
      qv::http::BodyOutcome outcome;
      if (ec == bhttp::error::body_limit) {
        outcome.too_large = prepared.reads_body;
      } else if (ec && ec != bhttp::error::need_more) {
        outcome.failure = ec.message();
      } else if (!parser.is_done()) {
        break;  // the server would wait for the rest of the body, then time out
      } else if (prepared.reads_body) {
        outcome.body = parser.get().body();
      }
      response = prepared.finish(std::move(outcome));
    }
    check_response(response);
    if (!parser.is_done() || !req.keep_alive() || prepared.close_after) break;
    rest.remove_prefix(used);
  }
  return 0;
}
