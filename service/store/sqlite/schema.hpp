// The database's schema, as the migrations that build it. PRAGMA user_version counts how many
// have run; a database written by a newer build (a higher count) is refused.
//
// | version | adds |
// |---|---|
// | 1 | accounts, auth_codes, refresh_tokens, projects, documents, versions, annotations,
// idempotency_keys |
// | 2 | revoked_families, signing_keys; auth_codes.nonce; refresh_tokens.successor_digest and
// sealed_answer; accounts.connector_family and connector_expires_at |
// | 3 | chat_threads (the assistant's conversations), chat_usage (tokens and cost per turn) |
//
// A change to the schema is a new row here and a new entry at the end of kMigrations in
// schema.cpp; a migration that has shipped is never edited.
#pragma once

#include <span>

namespace wrendle::service::sqlite {

struct Migration {
  int version;         // user_version once it has run
  const char* summary; // what it adds, as in the table above
  const char* sql;
};

// Every migration, oldest first; migrations()[i].version == i + 1.
std::span<const Migration> migrations();

} // namespace wrendle::service::sqlite
