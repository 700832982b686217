#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/model/error.h"
#include "core/store/sql.h"

namespace quorvelline::store {

enum class OpenMode { ReadWrite, ReadOnly };

// Opens (or creates) an encrypted database file under the database passphrase: read-write,
// busy timeout 5 s, temporary data kept in memory, a 32 MB page cache. The file and its -wal and
// -shm files are made readable by their owner only. Fails unless the linked
// engine is SQLCipher. A wrong passphrase is not noticed here: the first statement that reads the
// file fails with "file is not a database".
// ReadOnly opens an existing file only and never writes it; unlike a connection told
// "PRAGMA query_only", it may still write other files, as VACUUM INTO does.
Result<Connection> open_encrypted_db(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadWrite);

// Brings a new or older file to the current schema and switches foreign keys on for this
// connection. Errors carry the engine's message; steps done before a failure stay done.
Result<void> init_db(Connection& db);

// Indexes that only speed up the reads of large libraries; the statements answer the same without
// them. The app builds them after start, in the background (a few seconds each for a million
// bookmarks), so neither its start nor the native host waits for them:
//  - space_created: a space's rows newest first (the lists, recently added, search) without sorting
//    the whole space; its order is the one the sort gave, equal times in row order;
//  - space_parents: a space's bookmarks (not folders) by parent, for the bookmark count of every
//    folder. Its condition holds "space_id = space_id", which only the counts write, so no list picks
//    it and changes its order.
// The indexes of the statistics are init_db's (see migrate_count_indexes).
const std::vector<std::string>& read_index_statements();
// Runs them all at once, ignoring failures (an index that cannot be built is only a slower read).
void create_read_indexes(Connection& db);

// The migrations init_db runs, in this order; each probes the schema to see whether it has work.
Result<void> migrate_tags_to_tables(Connection& db);
Result<void> migrate_remove_tags_column(Connection& db);
Result<void> migrate_to_spaces(Connection& db);
Result<void> migrate_fix_tags_unique_constraint(Connection& db);
Result<void> migrate_tags_case_insensitive_index(Connection& db);
// The indexes every count of a space's statistics reads instead of its rows, both programs building
// what a file lacks:
//  - folders: the space's folders (also the folders-only tree);
//  - described: the bookmarks with a description;
//  - space_items: the space's bookmarks by id, merged with the tag links for the bookmarks with tags;
//  - space_links: the space's bookmarks by favourite mark, for the bookmark and favourite counts.
// The last two hold a term true of every row in their condition ("space_id = space_id",
// "is_favorite = is_favorite"), which only the counts write, so no list picks them and changes its
// order. space_links has a term of its own: the engine weighs indexes it finds as good in the order
// they were built, and the bookmark count must not read space_parents instead, which is twice as wide.
// A file the other program holds for longer than the busy timeout is left without them for now.
Result<void> migrate_count_indexes(Connection& db);

}  // namespace quorvelline::store
