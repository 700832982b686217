// The native-messaging host's loop without Chrome: a byte stream goes through the frame reader, each
// request through the dispatcher over a seeded store, the settings file and a canned chat service, and
// each answer is written back as a frame.
//
// The first byte picks the input's form: even, the rest is the raw stream (length prefixes included);
// odd, the rest is request bodies one a line, framed here, so that mutations keep the frames whole.
// Its upper bits pick the reader's buffer size, so frames also arrive split across refills.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ai/ai_config_file.h"
#include "core/secrets/memory_credential_store.h"
#include "core/store/db_state.h"
#include "fuzz/common/fuzz_env.h"
#include "host/ai/actions.h"
#include "host/dispatcher.h"
#include "host/messaging.h"
#include "host/response.h"

namespace qv = quorvelline;
using qv::fuzzing::fail;

namespace {

// Requests one input may send.
constexpr int kMaxRequests = 16;

constexpr std::string_view kSettings =
    R"({"ai_config":{"apiUrl":"http://127.0.0.1:9/v1","apiKey":"","modelName":"m"},)"
    R"("ai_tags_config":{"enabled":true,"maxTags":5,"onlyExistingTags":false,"language":"auto"},)"
    R"("ai_summary_config":{"autoGenerate":true,"language":"auto"},)"
    R"("ai_folder_config":{"enabled":true,"language":"auto"},)"
    R"("ai_title_config":{"enabled":true,"autoGenerate":true,"language":"auto"}})";

// The store and the settings file live across inputs; whatever an input changed is put back before
// the next one.
struct World {
  qv::fuzzing::SeededStore store;
  std::shared_ptr<qv::fuzzing::CannedChatTransport> chat =
      std::make_shared<qv::fuzzing::CannedChatTransport>();
  qv::fuzzing::FixedFile settings{qv::fuzzing::scratch_dir() / "ai_config.json", std::string(kSettings)};
  int input_fd = -1;
  int output_fd = -1;
};

World* g_world = nullptr;

void write_all(int fd, std::string_view bytes) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail("cannot rewind the stream");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) fail("cannot fill the stream");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) fail("cannot rewind the stream");
}

std::string frame_lines(std::string_view lines) {
  std::string out;
  while (!lines.empty()) {
    auto nl = lines.find('\n');
    std::string_view body = lines.substr(0, nl);
    lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
    const auto length = static_cast<std::uint32_t>(body.size());
    char prefix[sizeof length];
    std::memcpy(prefix, &length, sizeof length);
    out.append(prefix, sizeof prefix);
    out.append(body);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzzing::prepare_process();
  g_world = new World();
  g_world->input_fd = ::memfd_create("qv-fuzz-frames", MFD_CLOEXEC);
  g_world->output_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (g_world->input_fd < 0 || g_world->output_fd < 0) fail("cannot open the streams");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = *g_world;
  w.store.reset();
  w.chat->reset();
  w.settings.restore();

  const std::uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  write_all(w.input_fd, (mode & 1) ? frame_lines(rest) : std::string(rest));

  qv::host::ai::AiServices ai{
      qv::ai::AiConfigFileAccess(w.settings.path(),
                                 std::make_shared<qv::secrets::MemoryCredentialStore>("sk-fuzz")),
      qv::host::ai::ChatClient{w.chat, {}}};
  qv::host::FrameReader input(w.input_fd, 1 + (mode >> 1) * 4);

  auto guard = w.store.state()->lock();
  if (!guard) fail("cannot lock the store", guard.error().message);
  for (int n = 0; n < kMaxRequests; ++n) {
    auto request = qv::host::read_message(input);
    if (!request) {
      if (request.error().text.empty()) fail("a read failure without a text");
      break;
    }
    qv::host::NativeResponse response = qv::host::handle_request(**guard, ai, std::move(*request));
    const std::string body = qv::host::response_to_json(response);
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("success"))
      fail("an answer that is no response object", body);
    if (response.success == false && response.message.empty()) fail("a failure without a message");
    if (auto written = qv::host::write_message(w.output_fd, response); !written)
      fail("cannot write the answer", written.error().text);
  }
  return 0;
}
