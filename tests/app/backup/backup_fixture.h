/*
 * Helpers make temporary directories with mkdtemp, write and read whole files as binary, and
 * insert bookmark and folder rows into the default space. LiveDbTest builds its encrypted store
 * once per suite, creates the schema and adds three links and two folders. It then moves the
 * connection into a shared DbState held through a static pointer. Each test gets a directory of
 * its own, made in SetUp and removed in TearDown.
 */
#pragma once

// One keyed database per test suite (opening costs a key derivation) and a fresh directory per test.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"

namespace quorvelline::backup::testing_support {

inline std::filesystem::path make_temp_dir(const char* stem) {
  std::string tmpl = std::string("/tmp/") + stem + "_XXXXXX";
  // mkdtemp fills in the six Xs in place, so tmpl becomes the created directory's path; on failure
  // the test fails but the unfilled template is still returned.
  EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
  return tmpl;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds `links` bookmarks and `folders` folders to the default space.
inline void add_rows(store::Connection& db, int links, int folders, const std::string& tag) {
  auto space = db.query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1");
  ASSERT_TRUE(space) << space.error().message;
  for (int i = 0; i < links + folders; ++i) {
    // Indexes at or past links become folders with a null url: with links 3 and folders 2, indexes
    // 3 and 4 are folders.
    const bool folder = i >= links;
    auto r = db.execute(
        "INSERT INTO bookmarks (id, title, url, is_folder, sort_order, created_at, updated_at, space_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00', ?6)",
        {tag + std::to_string(i), "t" + std::to_string(i),
         folder ? store::Value() : store::Value("https://example.com/" + tag + std::to_string(i)), folder, i,
         *space});
    ASSERT_TRUE(r) << r.error().message;
  }
}

class LiveDbTest : public ::testing::Test {
 protected:
  // The live database: 3 links and 2 folders.
  static void SetUpTestSuite() {
    suite_dir_ = new std::filesystem::path(make_temp_dir("qv_backup_suite"));
    auto conn = store::open_encrypted_db(*suite_dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    add_rows(*conn, 3, 2, "live");
    db_ = new std::shared_ptr<store::DbState>(std::make_shared<store::DbState>(std::move(*conn)));
  }
  static void TearDownTestSuite() {
    // The shared connection is released before the directory holding its file is removed.
    delete db_;
    db_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(*suite_dir_, ignored);
    delete suite_dir_;
  }

  void SetUp() override { dir_ = make_temp_dir("qv_backup_test"); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Dereferences db_, so it is valid only between SetUpTestSuite and TearDownTestSuite.
  static store::DbState& live() { return **db_; }
  static inline std::filesystem::path* suite_dir_ = nullptr;
  static inline std::shared_ptr<store::DbState>* db_ = nullptr;
  std::filesystem::path dir_;
};

}  // namespace quorvelline::backup::testing_support
