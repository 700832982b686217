// qv_dbtool: creates or migrates an encrypted database file and shows what is inside.
//
//   qv_dbtool init PATH        open (creating when missing), migrate, print the schema
//   qv_dbtool schema PATH      print the schema as it is, without migrating
//   qv_dbtool sql PATH SQL     run one statement and print its rows, columns separated by tabs
//
// The key is the build's passphrase or QUORVELLINE_DB_PASSPHRASE. Exit status 1 on any failure,
// with the engine's message on stderr.

#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/store/db.h"

namespace qs = quorvelline::store;

namespace {

int usage() {
  fmt::print(stderr, "usage: qv_dbtool init|schema PATH\n       qv_dbtool sql PATH SQL\n");
  return 2;
}

int report(const quorvelline::AppError& e) {
  fmt::print(stderr, "qv_dbtool: {}\n", e.message);
  return 1;
}

std::string cell(const qs::Row& row, int i) {
  auto v = row.get<qs::Value>(i);
  if (!v) return "?";
  const auto& s = v->storage();
  if (std::holds_alternative<std::monostate>(s)) return "NULL";
  if (const auto* n = std::get_if<std::int64_t>(&s)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&s)) return fmt::format("{}", *d);
  if (const auto* t = std::get_if<std::string>(&s)) return *t;
  return fmt::format("<blob {} bytes>", std::get<qs::Value::Blob>(s).size());
}

int print_rows(qs::Connection& db, std::string_view sql) {
  auto r = db.for_each(sql, {}, [](const qs::Row& row) {
    std::string line;
    for (int i = 0; i < row.column_count(); ++i) {
      if (i > 0) line += '\t';
      line += cell(row, i);
    }
    fmt::print("{}\n", line);
  });
  return r ? 0 : report(r.error());
}

int print_schema(qs::Connection& db) {
  auto r = db.for_each("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type DESC, name", {},
                       [](const qs::Row& row) { fmt::print("{};\n", row.get_or<std::string>("sql", "")); });
  return r ? 0 : report(r.error());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string_view cmd = argv[1];
  auto db = qs::open_encrypted_db(argv[2]);
  if (!db) return report(db.error());
  if (cmd == "init") {
    if (auto r = qs::init_db(*db); !r) return report(r.error());
    return print_schema(*db);
  }
  if (cmd == "schema") return print_schema(*db);
  if (cmd == "sql" && argc == 4) return print_rows(*db, argv[3]);
  return usage();
}
