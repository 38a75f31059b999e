// The PostgreSQL database's schema, as the migrations that build it. The table
// `schema_migrations` records each one that has run; a database with a version this build does
// not know is refused. Several service processes may start at once against one database: the
// migrations run under an advisory lock, so exactly one of them applies each.
//
// | version | adds |
// |---|---|
// | 1 | accounts, auth_codes, refresh_tokens, projects, documents, versions, annotations,
// idempotency_keys, signing_keys |
// | 2 | revoked_families; auth_codes.nonce; refresh_tokens.successor_digest and sealed_answer;
// accounts.connector_family and connector_expires_at |
// | 3 | chat_threads, chat_usage (the assistant's conversations and the usage of its turns) |
//
// The tables are those of the SQLite store, column for column, with two differences: times and
// counts are BIGINT; versions, annotations and revoked_families carry `seq` as an identity where
// SQLite has its rowid.
// A change to the schema is a new row here and a new entry at the end of kMigrations in
// schema.cpp; a migration that has shipped is never edited.
#pragma once

#include <span>

namespace wrendle::service::pg {

struct Migration {
  int version;
  const char* summary;
  const char* sql;
};

// Every migration, oldest first; migrations()[i].version == i + 1.
std::span<const Migration> migrations();

} // namespace wrendle::service::pg
