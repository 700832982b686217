// The export page's commands over a keyed file with readers, as the app opens it: what they hold in
// memory, when the save chooser opens, and what happens to the chosen file.

#include "app/commands/export_commands.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/db.h"
#include "core/store/db_state.h"

// Every heap block the program's own code takes goes through these: live bytes and their high-water
// mark, so a test can tell how much a call held at once, whatever the allocator does with freed
// memory. (The database engine allocates with malloc; its page cache is bounded by its settings.)
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size, std::size_t align = 0) {
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = live_bytes.fetch_add(::malloc_usable_size(p)) + ::malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) noexcept {
  if (!p) return;
  live_bytes.fetch_sub(::malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace quorvelline::commands {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process's file creation mask, read without changing it.
unsigned umask_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// Answers the save chooser with `answer` (none: cancel), after running `on_open` if set.
class SaveDialogs : public Dialogs {
 public:
  std::optional<fs::path> answer;
  std::function<void()> on_open;
  int opened = 0;

  std::optional<fs::path> pick_folder(const ChooserOptions&) override { return std::nullopt; }
  std::optional<fs::path> pick_file(const ChooserOptions&) override { return std::nullopt; }
  std::optional<fs::path> save_file(const ChooserOptions&) override {
    ++opened;
    if (on_open) on_open();
    return answer;
  }
};

// A space of 40,000 bookmarks in 10 folders of 10 folders each, in a keyed file opened as the app
// opens it: the writer and a reader.
class ExportCommandsTest : public ::testing::Test {
 protected:
  static constexpr int kLinks = 40'000;

  static void SetUpTestSuite() {
    char dir[] = "/tmp/qv_export_commands_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = new fs::path(dir);
    auto conn = store::open_encrypted_db(*dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    auto space = conn->query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1");
    ASSERT_TRUE(space);
    space_ = new std::string(*space);
    ASSERT_TRUE(conn->execute_batch("BEGIN"));
    auto insert = conn->prepare(
        "INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, sort_order, created_at, "
        "updated_at, space_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2024-05-06T07:08:09Z', "
        "'2024-05-06T07:08:09Z', ?8)");
    ASSERT_TRUE(insert);
    std::vector<std::string> leaves;
    for (int a = 0; a < 10; ++a) {
      const std::string top = "folder-" + std::to_string(a);
      ASSERT_TRUE(insert->execute({top, store::Value(), "Folder " + std::to_string(a), store::Value(),
                                   store::Value(), 1, a, *space_}));
      for (int b = 0; b < 10; ++b) {
        leaves.push_back(top + "-" + std::to_string(b));
        ASSERT_TRUE(insert->execute(
            {leaves.back(), top, "Folder " + leaves.back(), store::Value(), store::Value(), 1, b, *space_}));
      }
    }
    for (int i = 0; i < kLinks; ++i) {
      ASSERT_TRUE(insert->execute({"link-" + std::to_string(i), leaves[i % leaves.size()],
                                   "Bookmark number " + std::to_string(i) + " & an ordinary page title",
                                   "https://www.example" + std::to_string(i % 97) + ".com/articles/" +
                                       std::to_string(i) + "?ref=test&x=1",
                                   "Notes kept for later reading, " + std::to_string(i), 0, i, *space_}));
    }
    ASSERT_TRUE(conn->execute_batch("COMMIT"));
    db_ = new std::shared_ptr<store::DbState>(std::make_shared<store::DbState>(std::move(*conn)));
    (*db_)->open_readers(*dir_ / "quorvelline.db", 1, store::read_index_statements());
    (*db_)->wait_for_background();
    ASSERT_EQ((*db_)->wait_for_readers(), 1);
  }
  static void TearDownTestSuite() {
    delete db_;
    delete space_;
    std::error_code ignored;
    fs::remove_all(*dir_, ignored);
    delete dir_;
  }

  void SetUp() override {
    app_.dialogs = dialogs_;
    files_ = *dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(files_);
  }

  Result<std::optional<transfer::ExportResult>> run_export() {
    return export_bookmarks(app_, **db_, *space_, "Space");
  }

  static inline fs::path* dir_ = nullptr;
  static inline std::string* space_ = nullptr;
  static inline std::shared_ptr<store::DbState>* db_ = nullptr;
  std::shared_ptr<SaveDialogs> dialogs_ = std::make_shared<SaveDialogs>();
  AppContext app_;
  fs::path files_;
};

// The file of this space is about 5 MB and its tree as records several times that; neither command
// may hold either. What they held is gone when they answer.
TEST_F(ExportCommandsTest, NeitherCommandHoldsTheSpace) {
  dialogs_->answer = files_ / "bookmarks.html";
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"preview",
       [&] {
         auto preview = get_export_preview(**db_, *space_);
         ASSERT_TRUE(preview) << preview.error().message;
         EXPECT_EQ(preview->dump(), R"({"bookmarksCount":40000,"foldersCount":110})");
       }},
      {"export",
       [&] {
         auto exported = run_export();
         ASSERT_TRUE(exported && *exported);
         EXPECT_EQ((*exported)->bookmarks_count, kLinks);
       }},
      {"cancelled export",
       [&] {
         dialogs_->answer.reset();
         auto exported = run_export();
         ASSERT_TRUE(exported);
         EXPECT_FALSE(*exported);
       }},
  };
  for (const Case& c : cases) {
    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    c.run();
    const std::size_t held = peak_bytes.load() - before;
    EXPECT_LT(held, std::size_t{2} << 20) << c.name << " held " << (held >> 10) << " KiB at once";
    EXPECT_LT(live_bytes.load(), before + (std::size_t{64} << 10)) << c.name << " kept memory";
  }
  EXPECT_GT(fs::file_size(files_ / "bookmarks.html"), std::uintmax_t{5'000'000});
}

// The chooser opens first; the file then holds the space as it is once the place is chosen.
TEST_F(ExportCommandsTest, ChoosesThePlaceBeforeReading) {
  const fs::path target = files_ / "chosen.html";
  dialogs_->answer = target;
  dialogs_->on_open = [&] {
    auto added = (*db_)->with([&](store::Connection& c) {
      return c.execute(
          "INSERT INTO bookmarks (id, title, url, is_folder, sort_order, created_at, updated_at, space_id) "
          "VALUES ('chosen-meanwhile', 'Saved while choosing', 'https://new.example/', 0, -1, "
          "'2024-05-06T07:08:09Z', '2024-05-06T07:08:09Z', ?1)",
          {*space_});
    });
    ASSERT_TRUE(added) << added.error().message;
  };
  auto exported = run_export();
  (*db_)->with(
      [](store::Connection& c) { return c.execute("DELETE FROM bookmarks WHERE id = 'chosen-meanwhile'"); });
  ASSERT_TRUE(exported && *exported) << (exported ? "" : exported.error().message);
  EXPECT_EQ(dialogs_->opened, 1);
  EXPECT_EQ((*exported)->bookmarks_count, kLinks + 1);
  const std::string written = read_file(target);
  EXPECT_NE(
      written.find("<DL><p>\n    <DT><A HREF=\"https://new.example/\" ADD_DATE=\"1714979289\">Saved while "
                   "choosing</A>\n"),
      std::string::npos);
}

// A failure once the place is chosen leaves the file that was there, and nothing beside it.
TEST_F(ExportCommandsTest, AFailedExportKeepsTheFileThatWasThere) {
  const fs::path target = files_ / "kept.html";
  std::ofstream(target) << "the earlier export";
  dialogs_->answer = target;
  // A row that cannot be read, met long after the first pieces were written.
  auto set_kind = [&](const char* kind) {
    auto r = (*db_)->with([&](store::Connection& c) {
      return c.execute("UPDATE bookmarks SET is_folder = ?1 WHERE id = 'link-39999'", {std::string(kind)});
    });
    ASSERT_TRUE(r) << r.error().message;
  };
  set_kind("yes");
  auto exported = run_export();
  set_kind("0");
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().code, "DATABASE_ERROR");
  EXPECT_NE(exported.error().message.find("is_folder"), std::string::npos) << exported.error().message;
  EXPECT_EQ(read_file(target), "the earlier export");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(files_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.html"});
}

// The file is replaced whole, as writing over it did: an existing file keeps its permissions, a link
// keeps pointing at the file it names, which gets the new text, and any name the system takes will do.
TEST_F(ExportCommandsTest, ReplacesTheChosenFileWhole) {
  const fs::path real = files_ / "real.html";
  const fs::path link = files_ / "link.html";
  std::ofstream(real) << std::string(100'000, 'x');
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real.filename(), link);

  dialogs_->answer = files_ / "fresh.html";
  ASSERT_TRUE(run_export());
  const std::string fresh = read_file(files_ / "fresh.html");
  EXPECT_EQ(fs::status(files_ / "fresh.html").permissions(), static_cast<fs::perms>(0644 & ~umask_now()));

  dialogs_->answer = real;
  ASSERT_TRUE(run_export());
  EXPECT_EQ(read_file(real), fresh);
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  std::ofstream(real) << "old";
  dialogs_->answer = link;
  ASSERT_TRUE(run_export());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), fresh);
  // A name as long as the system allows still has room beside it for the file being written.
  const std::string longest = std::string(250, 'n') + ".html";
  dialogs_->answer = files_ / longest;
  auto long_named = run_export();
  ASSERT_TRUE(long_named) << long_named.error().message;
  EXPECT_EQ(read_file(files_ / longest), fresh);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(files_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.html", "link.html", longest, "real.html"}));
}

}  // namespace
}  // namespace quorvelline::commands
