#pragma once

#include <filesystem>

#include "core/model/error.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// Opens (or creates) an encrypted database file under the database passphrase: read-write,
// busy timeout 5 s, temporary data kept in memory, a 32 MB page cache. The file and its -wal and
// -shm files are made readable by their owner only. Fails unless the linked
// engine is SQLCipher. A wrong passphrase is not noticed here: the first statement that reads the
// file fails with "file is not a database".
Result<Connection> open_encrypted_db(const std::filesystem::path& path);

// Brings a new or older file to the current schema and switches foreign keys on for this
// connection. Errors carry the engine's message; steps done before a failure stay done.
Result<void> init_db(Connection& db);

// The migrations init_db runs, in this order; each probes the schema to see whether it has work.
Result<void> migrate_tags_to_tables(Connection& db);
Result<void> migrate_remove_tags_column(Connection& db);
Result<void> migrate_to_spaces(Connection& db);
Result<void> migrate_fix_tags_unique_constraint(Connection& db);
Result<void> migrate_tags_case_insensitive_index(Connection& db);

}  // namespace quorvelline::store
