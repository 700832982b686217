/*
 * Sets up the shared fuzzing environment and the helpers every target uses. prepare_process makes
 * a private scratch folder, points HOME and the XDG folders into it, drops the session bus and
 * turns logging off. SeededStore keeps one encrypted in-memory database with a fixed seed, and
 * reset() puts that seed back before each input. FixedFile rewrites a small file whenever its
 * bytes have drifted. CannedChatTransport answers chat requests from a fixed cycle of replies, and
 * fail() aborts with a message so that a broken invariant is reported like a crash.
 */
#include "fuzz/common/fuzz_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <sqlcipher/sqlite3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <spdlog/sinks/null_sink.h>
#include <nlohmann/json.hpp>

#include "core/log/logging.h"
#include "core/store/db.h"
#include "core/store/db_state.h"

namespace quorvelline::fuzzing {

namespace {

// Stays empty until prepare_process succeeds; remove_scratch checks for that, so an exit before
// setup deletes nothing.
std::filesystem::path g_scratch;

// Runs at exit through atexit; errors go into a discarded error_code so cleanup can never throw
// during exit.
void remove_scratch() {
  std::error_code ignored;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
}

// Two spaces; in the default one a folder with a subfolder, a tagged bookmark in the folder and one
// at the top level; one bookmark in the second space.
constexpr const char* kSeedSql = R"sql(
INSERT INTO spaces (id, name, icon, color, is_default, sort_order, created_at, updated_at) VALUES
  ('00000000-0000-4000-8000-000000000001', 'Default', 'x', '#3B82F6', 1, 0,
   '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'),
  ('00000000-0000-4000-8000-000000000002', 'Work', NULL, NULL, 0, 1,
   '2024-01-02T00:00:00+00:00', '2024-01-02T00:00:00+00:00');
INSERT INTO bookmarks (id, parent_id, title, url, description, favicon, chrome_id, add_date, is_folder,
                       sort_order, created_at, updated_at, is_favorite, screenshot, space_id) VALUES
  ('00000000-0000-4000-8000-000000000010', NULL, 'Folder A', NULL, NULL, NULL, NULL, NULL, 1, 0,
   '2024-01-03T00:00:00+00:00', '2024-01-03T00:00:00+00:00', 0, NULL, '00000000-0000-4000-8000-000000000001'),
  ('00000000-0000-4000-8000-000000000011', '00000000-0000-4000-8000-000000000010', 'Sub', NULL, NULL, NULL,
   NULL, NULL, 1, 0, '2024-01-03T00:00:00+00:00', '2024-01-03T00:00:00+00:00', 0, NULL,
   '00000000-0000-4000-8000-000000000001'),
  ('00000000-0000-4000-8000-000000000020', '00000000-0000-4000-8000-000000000010', 'Example',
   'https://example.com/', 'An example', 'https://example.com/favicon.ico', '42', 1700000000, 0, 1,
   '2024-01-04T00:00:00+00:00', '2024-01-04T00:00:00+00:00', 1, NULL, '00000000-0000-4000-8000-000000000001'),
  ('00000000-0000-4000-8000-000000000021', NULL, 'Top', 'https://top.example.org/a?b=c', NULL, NULL, NULL,
   NULL, 0, 2147483646, '2024-01-05T00:00:00+00:00', '2024-01-05T00:00:00+00:00', 0, NULL,
   '00000000-0000-4000-8000-000000000001'),
  ('00000000-0000-4000-8000-000000000022', NULL, 'Work link', 'https://work.example.net/', NULL, NULL, NULL,
   NULL, 0, 0, '2024-01-06T00:00:00+00:00', '2024-01-06T00:00:00+00:00', 0, NULL,
   '00000000-0000-4000-8000-000000000002');
INSERT INTO tags (id, name, color, created_at, space_id) VALUES
  ('00000000-0000-4000-8000-000000000030', 'news', NULL, '2024-01-01T00:00:00+00:00',
   '00000000-0000-4000-8000-000000000001'),
  ('00000000-0000-4000-8000-000000000031', 'Orphan', '#ff0000', '2024-01-01T00:00:00+00:00',
   '00000000-0000-4000-8000-000000000001');
INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES
  ('00000000-0000-4000-8000-000000000020', '00000000-0000-4000-8000-000000000030');
)sql";

// Deletes the link rows before the tags and bookmarks they name, and bookmarks before their
// spaces, so no row is removed while a remaining one still refers to it.
constexpr const char* kClearSql =
    "DELETE FROM bookmark_tags; DELETE FROM tags; DELETE FROM bookmarks; DELETE FROM spaces;";

}  // namespace

// mkdtemp replaces the trailing XXXXXX in place inside templ's buffer, so templ holds the real
// folder name afterwards; on failure fail() aborts.
void prepare_process() {
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base)) base = std::filesystem::temp_directory_path();
  std::string templ = (base / "qv-fuzz-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) fail("cannot make the scratch folder", templ);
  g_scratch = templ;
  // The scratch folder is registered for removal only after it exists and g_scratch is set.
  std::atexit(remove_scratch);

  const auto home = g_scratch / "home";
  // Every folder the variables below point at is created first, so code that writes there finds it
  // in place.
  for (const char* sub : {"home", "home/.local/share", "home/.config", "home/.cache", "run"})
    std::filesystem::create_directories(g_scratch / sub);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (g_scratch / "run").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("QUORVELLINE_LOG");

  // A null sink with level off keeps log output out of the fuzzer's console and stops it costing
  // time per input.
  log::init_logging_with(log::Level::off, "off", std::make_shared<spdlog::sinks::null_sink_mt>());
}

// Returns an empty path if prepare_process has not run.
const std::filesystem::path& scratch_dir() { return g_scratch; }

// Opens the store in memory, creates its schema, wraps the connection in a shared DbState and
// seeds it. changes_after_seed_ starts at -1, which no change count equals, so this first reset
// always seeds.
SeededStore::SeededStore() {
  auto conn = store::open_encrypted_db(":memory:");
  if (!conn) fail("cannot open the store", conn.error().message);
  if (auto r = store::init_db(*conn); !r) fail("cannot set up the store", r.error().message);
  state_ = std::make_shared<store::DbState>(std::move(*conn));
  reset();
}

SeededStore::~SeededStore() = default;

// Rolls back any open transaction, then reseeds only if the connection's total change count moved
// since the last seed. For example, if seeding left the count at 12 and an input only read, it is
// still 12 and reset returns at once; one insert makes it 13 and triggers a clear and reseed.
void SeededStore::reset() {
  if (state_->poisoned()) fail("the store lock was poisoned: an exception left a holder");
  auto guard = state_->lock();
  if (!guard) fail("cannot lock the store", guard.error().message);
  store::Connection& db = **guard;
  // A failed input may leave its transaction open.
  if (db.in_transaction()) (void)db.execute("ROLLBACK");
  // sqlite3_total_changes64 counts rows changed by INSERT, UPDATE and DELETE since the connection
  // opened, so an equal count means nothing was written.
  if (sqlite3_total_changes64(db.handle()) == changes_after_seed_) return;
  if (auto r = db.execute_batch(kClearSql); !r) fail("cannot clear the store", r.error().message);
  if (auto r = db.execute_batch(kSeedSql); !r) fail("cannot seed the store", r.error().message);
  // The stored count includes the clear and seed statements themselves, so the next comparison
  // only sees writes made after this point.
  changes_after_seed_ = sqlite3_total_changes64(db.handle());
}

// Writes the file at once, so it exists with its content before any input runs.
FixedFile::FixedFile(std::filesystem::path path, std::string content)
    : path_(std::move(path)), content_(std::move(content)) {
  restore();
}

// Reads the whole file as bytes and writes it again only when it differs or cannot be read, for
// example when it is missing. The inner scope closes the reader before the truncating writer opens
// the same path.
bool FixedFile::restore() {
  {
    std::ifstream in(path_, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == content_) return false;
  }
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out << content_;
  // A failed flush aborts, because a target would otherwise run against a stale file.
  if (!out.flush()) fail("cannot write", path_.string());
  return true;
}

// Ignores the request and picks a reply from a call counter taken modulo 9. Calls 0 to 6 return
// the seven fixed contents in turn, call 7 returns an empty choices list, and call 8 returns a 500
// error. Call 9 starts the cycle again, so kContents is only indexed from 0 to 6.
net::TransportResult CannedChatTransport::post_json(const net::PostRequest&) {
  static const std::array<std::string, 7> kContents = {
      R"(["news", "tech", "  ", "long tag name"])",
      "\"A Generated Title\"",
      R"({"type": "existing", "path": "Folder A / Sub", "reason": "fits"})",
      R"(Sure: {"type": "new", "path": "Folder A", "newFolderName": "Recipes"})",
      "A short summary of the page.",
      "no JSON here [",
      "",
  };
  const std::size_t n = calls_++;
  if (n % 9 == 8) return net::HttpResponse{500, R"({"error":{"message":"overloaded"}})"};
  if (n % 9 == 7) return net::HttpResponse{200, "{\"choices\": []}"};
  nlohmann::json body = {
      {"id", "chatcmpl-1"},
      {"model", "fake"},
      {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", kContents[n % 9]}}}}}},
      {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 2}, {"total_tokens", 3}}}};
  return net::HttpResponse{200, body.dump()};
}

// string_view is not null-terminated, so both parts are printed with %.*s and an explicit length.
// abort then makes the fuzzer record the input.
void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s%s%.*s\n", static_cast<int>(what.size()), what.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace quorvelline::fuzzing

// A smaller quarantine than the default 256 MB: the code under test allocates a lot per input, and on
// this kind of machine fresh pages are what an input costs most. A freed block still waits for 32 MB
// of later frees before reuse, far more than one input allocates.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32:malloc_context_size=20"; }
