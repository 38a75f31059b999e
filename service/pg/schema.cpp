#include "service/pg/schema.hpp"

namespace wrendle::service::pg {
namespace {

constexpr Migration kMigrations[] = {
    {1, "accounts, sign-in, projects, documents, versions, annotations, replays, signing keys",
     R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  connector_token_digest TEXT UNIQUE,
  created_at BIGINT NOT NULL
);
CREATE TABLE auth_codes (
  code_digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  client_id TEXT NOT NULL,
  redirect_uri TEXT NOT NULL,
  code_challenge TEXT NOT NULL,
  scope TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  used_at BIGINT,
  family TEXT
);
CREATE INDEX auth_codes_expiry ON auth_codes(expires_at);
CREATE TABLE refresh_tokens (
  token_digest TEXT PRIMARY KEY,
  family TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  client_id TEXT NOT NULL,
  scope TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  rotated_at BIGINT,
  revoked_at BIGINT
);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family);
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  language TEXT NOT NULL,
  is_sample BIGINT NOT NULL,
  sort_order BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  deleted_at BIGINT
);
CREATE INDEX projects_account ON projects(account_id, sort_order);
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  parent_id TEXT,
  node_kind TEXT NOT NULL,
  system_role TEXT,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  sort_order BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  deleted_at BIGINT,
  scan_state TEXT NOT NULL,
  connector_client TEXT,
  connector_read_at BIGINT,
  connector_write_at BIGINT,
  content_saved BIGINT NOT NULL DEFAULT 0,
  last_writer TEXT,
  last_auto_version_at BIGINT,
  trash_root TEXT,
  content_json TEXT NOT NULL,
  content_text TEXT NOT NULL
);
CREATE INDEX documents_project ON documents(project_id, sort_order);
CREATE INDEX documents_trash ON documents(trash_root) WHERE trash_root IS NOT NULL;
CREATE TABLE versions (
  id TEXT PRIMARY KEY,
  seq BIGINT GENERATED ALWAYS AS IDENTITY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  summary TEXT NOT NULL,
  word_count BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  content_json TEXT NOT NULL,
  content_text TEXT NOT NULL
);
CREATE INDEX versions_document ON versions(document_id, created_at);
CREATE TABLE annotations (
  id TEXT PRIMARY KEY,
  seq BIGINT GENERATED ALWAYS AS IDENTITY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  range_from BIGINT NOT NULL,
  range_to BIGINT NOT NULL,
  quote TEXT NOT NULL,
  body TEXT NOT NULL,
  state TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX annotations_document ON annotations(document_id);
CREATE TABLE idempotency_keys (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  status BIGINT NOT NULL,
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (account_id, key)
);
CREATE INDEX idempotency_keys_age ON idempotency_keys(created_at);
CREATE TABLE signing_keys (
  id TEXT PRIMARY KEY,
  secret_key TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
)sql"},
    {2, "sessions: revoked families, retry answers, connector token lifetime, nonce",
     R"sql(
ALTER TABLE auth_codes ADD COLUMN nonce TEXT;
ALTER TABLE refresh_tokens ADD COLUMN successor_digest TEXT;
ALTER TABLE refresh_tokens ADD COLUMN sealed_answer TEXT;
CREATE INDEX refresh_tokens_successor ON refresh_tokens(successor_digest);
ALTER TABLE accounts ADD COLUMN connector_family TEXT;
ALTER TABLE accounts ADD COLUMN connector_expires_at BIGINT;
UPDATE accounts SET connector_token_digest = NULL;
CREATE TABLE revoked_families (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  family TEXT NOT NULL UNIQUE,
  revoked_at BIGINT NOT NULL
);
)sql"},
    {3, "assistant: chat_threads, chat_usage", R"sql(
CREATE TABLE chat_threads (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  messages_json TEXT NOT NULL,
  message_count BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX chat_threads_project ON chat_threads(project_id, updated_at);
CREATE TABLE chat_usage (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  feature TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  input_tokens BIGINT NOT NULL,
  output_tokens BIGINT NOT NULL,
  cost_micro_usd BIGINT NOT NULL,
  metadata_json TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX chat_usage_project ON chat_usage(project_id, created_at);
)sql"},
};

} // namespace

std::span<const Migration> migrations() {
  return kMigrations;
}

} // namespace wrendle::service::pg
