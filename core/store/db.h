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
//  - folders: the folders-only tree and the folder count read the space's folders alone;
//  - space_created: a space's rows newest first (the lists, recently added, search) without sorting
//    the whole space; its order is the one the sort gave, equal times in row order;
//  - described: the count of bookmarks with a description, from the index alone;
//  - space_items: a space's bookmarks (not folders) by id, for the bookmark count and the merge with
//    the tag links. Its condition holds "space_id = space_id", which only those counts write, so no
//    list picks it and changes its order;
//  - space_parents: the same rows by parent, for the bookmark count of every folder, under the same
//    condition.
const std::vector<std::string>& read_index_statements();
// Runs them all at once, ignoring failures (an index that cannot be built is only a slower read).
void create_read_indexes(Connection& db);

// The migrations init_db runs, in this order; each probes the schema to see whether it has work.
Result<void> migrate_tags_to_tables(Connection& db);
Result<void> migrate_remove_tags_column(Connection& db);
Result<void> migrate_to_spaces(Connection& db);
Result<void> migrate_fix_tags_unique_constraint(Connection& db);
Result<void> migrate_tags_case_insensitive_index(Connection& db);

}  // namespace quorvelline::store
