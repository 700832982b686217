#pragma once

// The database the store and HTTP benchmarks share: a new keyed file with bookmarks below nested
// folders (10 top folders, 10 below each, 10 below those unless the options ask for more), each
// bookmark carrying 0-4 tags out of a pool of 300. The same options give the same rows, so figures of
// different runs compare.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/model/error.h"
#include "core/store/sql.h"

namespace quorvelline::bench {

inline constexpr int kTagPool = 300;

// Stops the program on a failure of the set-up; a benchmark has nothing sensible to go on with.
inline void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
}
template <typename T>
T check(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// A new directory under /tmp, removed with everything in it when this goes. Declare it before the
// connection that uses it, so the file is closed first.
struct TempDir {
  explicit TempDir(const char* prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

struct FillOptions {
  int bookmarks = 10000;
  // Every row and tag created at one instant (ties everywhere), or each a millisecond after the last.
  bool distinct_times = false;
  // A tenth of the bookmarks go into the first leaf folder; the rest spread evenly.
  bool crowd_first_folder = false;
  // Folders below each second-level folder: 10 gives 1,110 folders in all, 99 gives 10,010.
  int leaf_folders = 10;
  // Every other bookmark carries 1-4 tags and the rest none, instead of 0-4 tags each.
  bool half_tagged = false;
  // Gives the planner the file's statistics. The app never does, so a library that stands for a
  // user's file goes without them.
  bool analyze = true;
};

struct Filled {
  std::string large_folder;                 // the first leaf folder
  std::vector<std::string> deep_bookmarks;  // up to 50 bookmarks three folders down
  std::vector<std::string> tag_names;       // the pool, "tag-000" upwards
};

// Opens a keyed file in `dir` (creation traces stay there too) and runs the migrations.
store::Connection open_bench_db(const TempDir& dir);

// A library kept between runs: `dir`/quorvelline.db, filled with the options on the first run. A
// fill that did not finish is thrown away and made again. Answers the space's id.
std::string keep_library(const std::filesystem::path& dir, const FillOptions& options);

// Where benchmarks keep the libraries they make: QV_BENCH_DATA, by default bench-data in the build
// directory above the benchmark program's own.
std::filesystem::path data_root();

// The large libraries of library_bench, which other benchmarks share: `bookmarks` bookmarks under
// 10,010 folders, each made a millisecond after the last, every other one tagged, no planner
// statistics; kept in data_root()/library-<bookmarks>. Answers the file's directory and its space.
struct LargeLibrary {
  std::filesystem::path dir;
  std::string space;
};
LargeLibrary keep_large_library(int bookmarks);

// Fills the space in one transaction, then checkpoints and (unless told not to) analyzes.
Filled fill(store::Connection& db, const std::string& space, const FillOptions& options);

}  // namespace quorvelline::bench
