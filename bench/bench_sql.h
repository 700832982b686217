#pragma once

// What the benchmarks hold the store and the routes against: the bare SQL, stepped by hand, and a
// route timed in turns with it.

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstddef>

#include <benchmark/benchmark.h>

namespace quorvelline::bench {

// Fetches every column of the row the statement stands on, as any reader of the rows must; answers
// the text bytes plus the integer values, for the caller to keep so nothing is optimised away.
inline std::size_t fetch_row(sqlite3_stmt* st) {
  std::size_t bytes = 0;
  for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
    if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
      sqlite3_column_text(st, c);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
    } else {
      bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c));
    }
  }
  return bytes;
}

// The route and its SQL taken in turns within one benchmark, so a machine that speeds up or slows
// down between benchmarks (as shared ones do, by up to half) does not move the ratio. Each pair
// alternates which of the two goes first.
template <class Sql, class Web>
void paired(benchmark::State& state, Sql&& sql, Web&& web) {
  using Clock = std::chrono::steady_clock;
  double sql_ms = 0, web_ms = 0;
  bool sql_first = true;
  auto timed = [](auto&& run) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(run());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    if (sql_first) {
      sql_ms += timed(sql);
      web_ms += timed(web);
    } else {
      web_ms += timed(web);
      sql_ms += timed(sql);
    }
    sql_first = !sql_first;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["sql_ms"] = sql_ms / n;
  state.counters["http_ms"] = web_ms / n;
  state.counters["ratio"] = sql_ms > 0 ? web_ms / sql_ms : 0;
}

}  // namespace quorvelline::bench
