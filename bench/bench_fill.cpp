/*
 * Builds the benchmark databases: throwaway directories, a keyed file opened with its migrations
 * and read indexes, and libraries kept between runs and filled once. keep_library calls fill only
 * when the "filled" marker is absent and writes that marker only after fill returns, so an
 * interrupted fill leaves no marker and is thrown away and made again on the next run. fill
 * inserts the tag pool, a three-level folder tree and the bookmarks in one transaction, drawing
 * everything from fixed-seed generators, so the same options give the same rows in every run.
 */
#include "bench/bench_fill.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "core/store/db.h"

namespace quorvelline::bench {

namespace {

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;
constexpr const char* kInstant = "2025-01-01T00:00:00+00:00";

// Random-looking version 4 ids like the system's own, but the same in every run.
class IdSource {
 public:
  // Two 64-bit draws supply every hex field; the literal 4 is the version digit, and 8 + (lo >>
  // 62) gives 8 to 11, so the variant digit is 8, 9, a or b.
  std::string next() {
    const std::uint64_t hi = rng_(), lo = rng_();
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:x}{:03x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFF,
                       8 + (lo >> 62), (lo >> 48) & 0xFFF, lo & 0xFFFFFFFFFFFF);
  }

 private:
  // A fixed seed makes the id sequence repeat from run to run.
  std::mt19937_64 rng_{2025};
};

}  // namespace

// mkdtemp fills in the trailing XXXXXX of the buffer in place; if it fails there is no directory
// to work in, so the program stops.
TempDir::TempDir(const char* prefix) {
  std::string tmpl = fmt::format("/tmp/{}-XXXXXX", prefix);
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

store::Connection open_bench_db(const TempDir& dir) {
  setenv("XDG_DATA_HOME", dir.path.c_str(), 1);  // keeps creation traces out of the real data dir
  auto db = check(store::open_encrypted_db(dir.path / "bench.db"), "open");
  check(store::init_db(db), "init");
  store::create_read_indexes(db);  // as the app builds them after its start
  return db;
}

std::string keep_library(const std::filesystem::path& dir, const FillOptions& options) {
  const auto done = dir / "filled";
  // A missing marker means the library is absent or its fill did not finish, so whatever is there
  // is deleted before the directory is made again.
  if (!std::filesystem::exists(done)) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
  }
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  auto db = check(store::open_encrypted_db(dir / "quorvelline.db"), "open");
  // A kept library is left as it is: the server that opens it brings it to its own schema, so a
  // library kept from an older build measures that build's server too.
  const bool filled = std::filesystem::exists(done);
  if (!filled) check(store::init_db(db), "init");
  auto space = check(db.query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1"), "space");
  if (!filled) {
    std::fprintf(stderr, "filling %s with %d bookmarks...\n", dir.c_str(), options.bookmarks);
    // The fill touches every index at random places: a cache that holds them saves most of its time.
    check(db.execute_batch("PRAGMA cache_size = -2000000"), "cache");
    fill(db, space, options);
    // A failure inside fill has already ended the program through check, so the marker only
    // appears after a complete fill.
    std::FILE* f = std::fopen(done.c_str(), "w");
    if (f) std::fclose(f);
  }
  return space;
}

std::filesystem::path data_root() {
  if (const char* env = std::getenv("QV_BENCH_DATA"); env != nullptr && *env != '\0') return env;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data";
}

LargeLibrary keep_large_library(int bookmarks) {
  const auto dir = data_root() / fmt::format("library-{}", bookmarks);
  return {dir, keep_library(dir, {.bookmarks = bookmarks,
                                  .distinct_times = true,
                                  .leaf_folders = 99,
                                  .half_tagged = true,
                                  .analyze = false})};
}

Filled fill(store::Connection& db, const std::string& space, const FillOptions& options) {
  Filled out;
  // Fixed seed, so leaf choices and tag draws repeat across runs.
  std::mt19937 rng(42);
  IdSource ids;
  check(db.execute_batch("BEGIN"), "begin");
  auto ins = check(db.prepare("INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, "
                              "sort_order, created_at, updated_at, space_id) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)"),
                   "prepare insert");
  auto ins_tag = check(db.prepare("INSERT INTO tags (id, name, color, space_id, created_at) "
                                  "VALUES (?1, ?2, NULL, ?3, ?4)"),
                       "prepare tag");
  auto link = check(db.prepare("INSERT OR IGNORE INTO bookmark_tags (bookmark_id, tag_id) VALUES (?1, ?2)"),
                    "prepare link");
  int stamp = 0;
  // stamp counts milliseconds: stamp 3723004 gives 01:02:03.004.
  auto next_time = [&]() -> std::string {
    if (!options.distinct_times) return kInstant;
    ++stamp;
    return fmt::format("2025-01-01T{:02}:{:02}:{:02}.{:03}Z", stamp / 3600000 % 24, stamp / 60000 % 60,
                       stamp / 1000 % 60, stamp % 1000);
  };

  std::vector<std::string> tag_ids;
  // Tags go in first so their ids exist when bookmarks are linked to them.
  for (int t = 0; t < kTagPool; ++t) {
    out.tag_names.push_back(fmt::format("tag-{:03}", t));
    tag_ids.push_back(ids.next());
    check(ins_tag.execute({tag_ids.back(), out.tag_names.back(), space, next_time()}), "tag");
  }

  std::vector<std::string> leaves;
  // 10 top folders, 10 below each and leaf_folders below those: with 99 that is 10 + 100 + 9,900 =
  // 10,010 folders.
  for (int a = 0; a < kTopFolders; ++a) {
    const auto top = ids.next();
    check(
        ins.execute({top, nullptr, fmt::format("Folder {}", a), nullptr, nullptr, 1, a, next_time(), space}),
        "folder");
    for (int b = 0; b < kSubFolders; ++b) {
      const auto sub = ids.next();
      check(ins.execute(
                {sub, top, fmt::format("Folder {}.{}", a, b), nullptr, nullptr, 1, b, next_time(), space}),
            "folder");
      for (int c = 0; c < options.leaf_folders; ++c) {
        leaves.push_back(ids.next());
        check(ins.execute({leaves.back(), sub, fmt::format("Folder {}.{}.{}", a, b, c), nullptr, nullptr, 1,
                           c, next_time(), space}),
              "folder");
      }
    }
  }
  out.large_folder = leaves.front();

  // Each leaf's own counter gives its bookmarks sort_order 0, 1, 2 and so on.
  std::vector<int> per_folder(leaves.size(), 0);
  std::uniform_int_distribution<int> pick_leaf(0, static_cast<int>(leaves.size()) - 1);
  std::uniform_int_distribution<int> pick_tag(0, kTagPool - 1);
  std::uniform_int_distribution<int> tag_count(0, 4);
  // With 100,000 bookmarks deep_every is 2,000, so bookmarks 1, 2001, 4001 and so on are kept, 50
  // in all.
  const int deep_every = std::max(options.bookmarks / 50, 1);
  for (int i = 0; i < options.bookmarks; ++i) {
    // With crowding on, every tenth bookmark goes to the first leaf.
    const int leaf = options.crowd_first_folder && i % 10 == 0 ? 0 : pick_leaf(rng);
    const auto id = ids.next();
    std::optional<std::string> description;
    if (i % 3 == 0)
      description = fmt::format("Notes on page {} of the collection, kept for later reading.", i);
    check(ins.execute({id, leaves[leaf], fmt::format("Bookmark number {} - an ordinary page title", i),
                       fmt::format("https://www.example{}.com/articles/{}/read?ref=bench", i % 97, i),
                       description, 0, per_folder[leaf]++, next_time(), space}),
          "bookmark");
    int tags = tag_count(rng);
    // The draw is still made when half_tagged is set, so later draws stay in step; even bookmarks
    // map 0-4 to 1-4 tags (4 wraps to 1), odd ones get none.
    if (options.half_tagged) tags = i % 2 == 0 ? 1 + tags % 4 : 0;
    // INSERT OR IGNORE drops a tag drawn twice for one bookmark, so it may end up with fewer links
    // than drawn.
    for (int t = tags; t > 0; --t) check(link.execute({id, tag_ids[pick_tag(rng)]}), "link");
    if (i % deep_every == 1 && out.deep_bookmarks.size() < 50) out.deep_bookmarks.push_back(id);
  }
  check(db.execute_batch("COMMIT"), "commit");
  // TRUNCATE copies the log into the main file and empties it, so the kept file holds all rows.
  check(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  if (options.analyze) check(db.execute_batch("ANALYZE"), "analyze");
  return out;
}

}  // namespace quorvelline::bench
