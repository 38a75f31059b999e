#include "service/sqlite_store.hpp"

#include "service/crypto.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace wrendle::service {
namespace {

using sqlite::Connection;
using sqlite::Statement;

// Inside the store a domain refusal unwinds to the transaction boundary like an SQLite error,
// so that every early exit rolls back. Nothing of it escapes a public method.
struct Abort {
  Error error;
};
[[noreturn]] void raise(Error e) {
  throw Abort{std::move(e)};
}

// Schema migrations, applied in order; PRAGMA user_version counts how many have run.
// Large text columns come last so that listings that skip them never read their overflow pages.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  connector_token_digest TEXT UNIQUE,
  created_at INTEGER NOT NULL
);
CREATE TABLE auth_codes (
  code_digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  client_id TEXT NOT NULL,
  redirect_uri TEXT NOT NULL,
  code_challenge TEXT NOT NULL,
  scope TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER,
  family TEXT
);
CREATE TABLE refresh_tokens (
  token_digest TEXT PRIMARY KEY,
  family TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  client_id TEXT NOT NULL,
  scope TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  rotated_at INTEGER,
  revoked_at INTEGER
);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family);
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  language TEXT NOT NULL,
  is_sample INTEGER NOT NULL,
  sort_order INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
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
  sort_order INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  scan_state TEXT NOT NULL,
  connector_client TEXT,
  connector_read_at INTEGER,
  connector_write_at INTEGER,
  content_saved INTEGER NOT NULL DEFAULT 0,
  last_writer TEXT,
  last_auto_version_at INTEGER,
  trash_root TEXT,
  content_json TEXT NOT NULL,
  content_text TEXT NOT NULL
);
CREATE INDEX documents_project ON documents(project_id, sort_order);
CREATE INDEX documents_trash ON documents(trash_root) WHERE trash_root IS NOT NULL;
CREATE TABLE versions (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  summary TEXT NOT NULL,
  word_count INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  content_json TEXT NOT NULL,
  content_text TEXT NOT NULL
);
CREATE INDEX versions_document ON versions(document_id, created_at);
CREATE TABLE annotations (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  range_from INTEGER NOT NULL,
  range_to INTEGER NOT NULL,
  quote TEXT NOT NULL,
  body TEXT NOT NULL,
  state TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX annotations_document ON annotations(document_id);
CREATE TABLE idempotency_keys (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, key)
);
CREATE INDEX idempotency_keys_age ON idempotency_keys(created_at);
)sql",
};

constexpr const char* kBriefTitles[] = {"Project Brief", "Story Sketch"};

bool isBriefTitle(const std::string& title) {
  return std::find(std::begin(kBriefTitles), std::end(kBriefTitles), title) !=
         std::end(kBriefTitles);
}

std::string newId(const char* prefix) {
  return prefix + randomUrlSafe(12);
}

int64_t countWords(std::string_view text) {
  int64_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    if (!space && !inWord)
      ++words;
    inWord = !space;
  }
  return words;
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The scan state after the content changed to `text`.
std::string scanStateAfterWrite(const std::string& previous, const std::string& text) {
  if (isBlank(text))
    return "empty";
  if (previous == "fresh")
    return "outdated";
  if (previous == "empty")
    return "never_scanned";
  return previous;
}

// The tree fields of a node, without its content.
struct Node {
  std::string id;
  std::string projectId;
  std::optional<std::string> parentId;
  std::string nodeKind;
  std::optional<std::string> systemRole;
  std::string title;
  int64_t sortOrder = 0;
  int64_t createdAt = 0;
};

constexpr const char* kNodeColumns =
    "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.sort_order, "
    "d.created_at";

Node readNode(const Statement& s) {
  return {s.text(0),         s.text(1), s.optionalText(2), s.text(3),
          s.optionalText(4), s.text(5), s.integer(6),      s.integer(7)};
}

constexpr const char* kDocumentColumns =
    "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.status, "
    "d.sort_order, d.created_at, d.updated_at, d.deleted_at, d.scan_state, d.connector_client, "
    "d.connector_read_at, d.connector_write_at, d.content_json, d.content_text";

Document readDocument(const Statement& s) {
  Document d;
  d.id = s.text(0);
  d.projectId = s.text(1);
  d.parentId = s.optionalText(2);
  d.nodeKind = s.text(3);
  d.systemRole = s.optionalText(4);
  d.title = s.text(5);
  d.status = s.text(6);
  d.sortOrder = s.integer(7);
  d.createdAt = s.integer(8);
  d.updatedAt = s.integer(9);
  d.deletedAt = s.optionalInteger(10);
  d.scanState = s.text(11);
  if (auto client = s.optionalText(12))
    d.connectorActivity = ConnectorActivity{*client, s.optionalInteger(13), s.optionalInteger(14)};
  d.contentJson = s.text(15);
  d.contentText = s.text(16);
  return d;
}

constexpr const char* kOwnedLive =
    " JOIN projects p ON p.id = d.project_id WHERE d.id = ?1 AND p.account_id = ?2"
    " AND p.deleted_at IS NULL AND d.deleted_at IS NULL";

Node liveNode(const Connection& c, const std::string& accountId, const std::string& id) {
  Statement s(c, std::string("SELECT ") + kNodeColumns + " FROM documents d" + kOwnedLive);
  s.bind(1, id).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No document " + id));
  return readNode(s);
}

Document liveDocument(const Connection& c, const std::string& accountId, const std::string& id) {
  Statement s(c, std::string("SELECT ") + kDocumentColumns + " FROM documents d" + kOwnedLive);
  s.bind(1, id).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No document " + id));
  return readDocument(s);
}

void requireLiveProject(const Connection& c, const std::string& accountId,
                        const std::string& projectId) {
  Statement s(c, "SELECT 1 FROM projects WHERE id = ?1 AND account_id = ?2 AND deleted_at IS NULL");
  s.bind(1, projectId).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No project " + projectId));
}

// The project's live nodes in sibling order.
std::vector<Node> liveNodes(const Connection& c, const std::string& projectId) {
  Statement s(c, std::string("SELECT ") + kNodeColumns +
                     " FROM documents d WHERE d.project_id = ?1 AND d.deleted_at IS NULL"
                     " ORDER BY d.sort_order, d.created_at, d.id");
  s.bind(1, projectId);
  std::vector<Node> nodes;
  while (s.step())
    nodes.push_back(readNode(s));
  return nodes;
}

// `rootId` and every node below it, parents before children.
std::vector<std::string> subtree(const std::vector<Node>& nodes, const std::string& rootId) {
  std::vector<std::string> out{rootId};
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& n : nodes)
      if (n.parentId == out[i])
        out.push_back(n.id);
  return out;
}

const Node* findNode(const std::vector<Node>& nodes, const std::string& id) {
  for (const auto& n : nodes)
    if (n.id == id)
      return &n;
  return nullptr;
}

// Checks that `parentId` can receive nodes: absent (top level) or a live ordinary folder of the
// project.
void requireTargetFolder(const std::vector<Node>& nodes,
                         const std::optional<std::string>& parentId) {
  if (!parentId)
    return;
  const Node* parent = findNode(nodes, *parentId);
  if (!parent)
    raise(Error::notFound("No folder " + *parentId + " in this project"));
  if (parent->nodeKind != "folder")
    raise(Error::invalid(*parentId + " is not a folder"));
  if (parent->systemRole)
    raise(Error::invalid("System folders are managed from cards"));
}

int64_t nextSortOrder(const Connection& c, const std::string& projectId,
                      const std::optional<std::string>& parentId) {
  Statement s(c, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM documents"
                 " WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL");
  s.bind(1, projectId).bind(2, parentId);
  s.step();
  return s.integer(0);
}

void insertDocument(const Connection& c, const Document& d) {
  Statement s(c, "INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title,"
                 " status, sort_order, created_at, updated_at, scan_state, content_json,"
                 " content_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  s.bind(1, d.id).bind(2, d.projectId).bind(3, d.parentId).bind(4, d.nodeKind);
  s.bind(5, d.systemRole).bind(6, d.title).bind(7, d.status).bind(8, d.sortOrder);
  s.bind(9, d.createdAt).bind(10, d.updatedAt).bind(11, d.scanState).bind(12, d.contentJson);
  s.bind(13, d.contentText);
  s.run();
}

Document documentFromSeed(const NodeSeed& seed, const std::string& projectId, int64_t now) {
  Document d;
  d.id = newId("d_");
  d.projectId = projectId;
  d.parentId = seed.parentId;
  d.nodeKind = seed.nodeKind;
  d.systemRole = seed.systemRole;
  d.title = seed.title;
  d.status = seed.status;
  d.contentJson = seed.contentJson;
  d.contentText = seed.contentText;
  d.createdAt = d.updatedAt = now;
  d.scanState = isBlank(seed.contentText) ? "empty" : "never_scanned";
  return d;
}

void insertVersion(const Connection& c, const std::string& documentId, const std::string& kind,
                   const std::string& summary, const std::string& contentJson,
                   const std::string& contentText, int64_t now, VersionInfo* out = nullptr) {
  VersionInfo v{newId("v_"), documentId, kind, summary, now, countWords(contentText)};
  Statement s(c, "INSERT INTO versions (id, document_id, kind, summary, word_count, created_at,"
                 " content_json, content_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  s.bind(1, v.id).bind(2, documentId).bind(3, kind).bind(4, summary).bind(5, v.wordCount);
  s.bind(6, now).bind(7, contentJson).bind(8, contentText);
  s.run();
  if (out)
    *out = v;
}

// Fills `versions` and `versionCount` of `docs` for the versions selected by `scope`, a
// condition on `document_id` with one parameter bound to `scopeArg`.
void attachVersions(const Connection& c, std::vector<Document>& docs, const std::string& scope,
                    const std::string& scopeArg) {
  std::map<std::string, Document*> byId;
  for (auto& d : docs)
    byId[d.id] = &d;
  Statement counts(c, "SELECT document_id, COUNT(*) FROM versions WHERE " + scope +
                          " GROUP BY document_id");
  counts.bind(1, scopeArg);
  while (counts.step())
    if (auto it = byId.find(counts.text(0)); it != byId.end())
      it->second->versionCount = counts.integer(1);
  Statement recent(c, "SELECT id, document_id, kind, summary, created_at, word_count FROM ("
                      " SELECT id, document_id, kind, summary, created_at, word_count,"
                      " ROW_NUMBER() OVER (PARTITION BY document_id ORDER BY created_at DESC,"
                      " rowid DESC) AS rn FROM versions WHERE " +
                          scope + ") WHERE rn <= " + std::to_string(kRecentVersions) +
                          " ORDER BY document_id, rn");
  recent.bind(1, scopeArg);
  while (recent.step())
    if (auto it = byId.find(recent.text(1)); it != byId.end())
      it->second->versions.push_back({recent.text(0), recent.text(1), recent.text(2),
                                      recent.text(3), recent.integer(4), recent.integer(5)});
}

constexpr const char* kAnnotationColumns =
    "a.id, a.document_id, d.project_id, a.range_from, a.range_to, a.quote, a.body, a.state, "
    "a.created_at";

Annotation readAnnotation(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4),
          s.text(5), s.text(6), s.text(7), s.integer(8)};
}

// Deletes what was trashed before `cutoff`; answers how many trashed items (projects and
// trashed roots) went.
int64_t purgeBefore(const Connection& c, int64_t cutoff) {
  Statement roots(c, "DELETE FROM documents WHERE trash_root = id AND deleted_at < ?1");
  roots.bind(1, cutoff).run();
  int64_t removed = c.changes();
  Statement rest(c, "DELETE FROM documents WHERE trash_root IS NOT NULL AND deleted_at < ?1");
  rest.bind(1, cutoff).run();
  Statement projects(c, "DELETE FROM projects WHERE deleted_at IS NOT NULL AND deleted_at < ?1");
  projects.bind(1, cutoff).run();
  return removed + c.changes();
}

Account readAccount(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.integer(3)};
}

void rollbackQuietly(Connection& c) {
  sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace

SqliteStore::SqliteStore(const Clock& clock, StoreSettings settings)
    : clock_(clock), settings_(settings) {}

SqliteStore::~SqliteStore() = default;

int SqliteStore::schemaVersion() {
  return static_cast<int>(std::size(kMigrations));
}

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& file,
                                                       const Clock& clock, StoreSettings settings) {
  if (!initCrypto())
    return Error::internal("libsodium could not be initialised");
  std::unique_ptr<SqliteStore> store(new SqliteStore(clock, settings));
  try {
    store->writer_ = std::make_unique<Connection>(
        file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        settings.busyTimeoutMs);
    auto& w = *store->writer_;
    w.exec("PRAGMA journal_mode = WAL");
    w.exec("PRAGMA synchronous = NORMAL");
    int version = 0;
    {
      Statement s(w, "PRAGMA user_version");
      s.step();
      version = static_cast<int>(s.integer(0));
    }
    if (version > schemaVersion())
      return Error::io(file.string() + " was written by a newer wrendle-service (schema " +
                       std::to_string(version) + ")");
    for (int v = version; v < schemaVersion(); ++v) {
      w.exec("BEGIN IMMEDIATE");
      try {
        w.exec(kMigrations[v]);
        w.exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
        w.exec("COMMIT");
      } catch (...) {
        rollbackQuietly(w);
        throw;
      }
    }
    for (int i = 0; i < std::max(1, settings.readerCount); ++i) {
      store->readers_.push_back(std::make_unique<Connection>(
          file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, settings.busyTimeoutMs));
      store->idleReaders_.push_back(store->readers_.back().get());
    }
  } catch (const sqlite::SqliteError& e) {
    return Error::io(e.what());
  }
  return store;
}

template <typename F> auto SqliteStore::write(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  std::lock_guard lock(writeMutex_);
  const bool outermost = writeDepth_ == 0;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };
  try {
    if (outermost)
      writer_->exec("BEGIN IMMEDIATE");
    std::optional<R> result;
    {
      Depth depth(writeDepth_);
      result.emplace(fn(*writer_));
    }
    if (outermost) {
      if (result->ok())
        writer_->exec("COMMIT");
      else
        rollbackQuietly(*writer_);
    }
    return std::move(*result);
  } catch (const Abort& abort) {
    if (outermost)
      rollbackQuietly(*writer_);
    return R(abort.error);
  } catch (const sqlite::SqliteError& e) {
    if (outermost)
      rollbackQuietly(*writer_);
    return R(Error::io(e.what()));
  } catch (...) {
    if (outermost)
      rollbackQuietly(*writer_);
    throw;
  }
}

template <typename F> auto SqliteStore::read(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  Connection* c = nullptr;
  {
    std::unique_lock lock(readerMutex_);
    readerFree_.wait(lock, [&] { return !idleReaders_.empty(); });
    c = idleReaders_.back();
    idleReaders_.pop_back();
  }
  struct Release {
    SqliteStore& store;
    Connection* c;
    ~Release() {
      {
        std::lock_guard lock(store.readerMutex_);
        store.idleReaders_.push_back(c);
      }
      store.readerFree_.notify_one();
    }
  } release{*this, c};
  try {
    c->exec("BEGIN");
    R result = fn(*c);
    c->exec("COMMIT");
    return result;
  } catch (const Abort& abort) {
    rollbackQuietly(*c);
    return R(abort.error);
  } catch (const sqlite::SqliteError& e) {
    rollbackQuietly(*c);
    return R(Error::io(e.what()));
  } catch (...) {
    rollbackQuietly(*c);
    throw;
  }
}

// ---- Accounts and sign-in ----

Result<Account> SqliteStore::createAccount(const std::string& email, const std::string& name,
                                           const std::string& passwordHash) {
  return write([&](Connection& c) -> Result<Account> {
    Statement exists(c, "SELECT 1 FROM accounts WHERE email = ?1");
    exists.bind(1, email);
    if (exists.step())
      return Error::invalid("An account with this email already exists");
    Account a{newId("u_"), email, name, clock_.nowMs()};
    Statement s(c, "INSERT INTO accounts (id, email, name, password_hash, created_at)"
                   " VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, a.id).bind(2, email).bind(3, name).bind(4, passwordHash).bind(5, a.createdAt).run();
    return a;
  });
}

Result<Account> SqliteStore::createFirstAccount(const std::string& email, const std::string& name,
                                                const std::string& passwordHash) {
  return write([&](Connection& c) -> Result<Account> {
    Statement count(c, "SELECT COUNT(*) FROM accounts");
    count.step();
    if (count.integer(0) > 0)
      return Error::refused("This service already has an account");
    return createAccount(email, name, passwordHash);
  });
}

Result<int64_t> SqliteStore::accountCount() {
  return read([&](Connection& c) -> Result<int64_t> {
    Statement s(c, "SELECT COUNT(*) FROM accounts");
    s.step();
    return s.integer(0);
  });
}

Result<std::pair<Account, std::string>> SqliteStore::findAccountByEmail(const std::string& email) {
  return read([&](Connection& c) -> Result<std::pair<Account, std::string>> {
    Statement s(c,
                "SELECT id, email, name, created_at, password_hash FROM accounts WHERE email = ?1");
    s.bind(1, email);
    if (!s.step())
      return Error::notFound("No account for this email");
    return std::pair{readAccount(s), s.text(4)};
  });
}

Result<Account> SqliteStore::findAccount(const std::string& accountId) {
  return read([&](Connection& c) -> Result<Account> {
    Statement s(c, "SELECT id, email, name, created_at FROM accounts WHERE id = ?1");
    s.bind(1, accountId);
    if (!s.step())
      return Error::notFound("No such account");
    return readAccount(s);
  });
}

Result<void> SqliteStore::saveAuthCode(const AuthCode& code) {
  return write([&](Connection& c) -> Result<void> {
    // Expired codes are of no use to anyone; sweep them while we are here.
    Statement sweep(c, "DELETE FROM auth_codes WHERE expires_at < ?1");
    sweep.bind(1, clock_.nowMs() - 86'400'000LL).run();
    Statement s(c, "INSERT INTO auth_codes (code_digest, account_id, client_id, redirect_uri,"
                   " code_challenge, scope, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, code.codeDigest).bind(2, code.accountId).bind(3, code.clientId);
    s.bind(4, code.redirectUri).bind(5, code.codeChallenge).bind(6, code.scope);
    s.bind(7, code.expiresAt).run();
    return {};
  });
}

Result<CodeRedemption> SqliteStore::redeemAuthCode(const std::string& codeDigest) {
  return write([&](Connection& c) -> Result<CodeRedemption> {
    Statement s(c, "SELECT account_id, client_id, redirect_uri, code_challenge, scope, expires_at,"
                   " used_at, family FROM auth_codes WHERE code_digest = ?1");
    s.bind(1, codeDigest);
    CodeRedemption r;
    if (!s.step())
      return r;
    r.code = {codeDigest, s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5)};
    if (!s.isNull(6)) {
      r.state = CodeRedemption::State::Reused;
      if (auto family = s.optionalText(7)) {
        Statement revoke(c, "UPDATE refresh_tokens SET revoked_at = ?2 WHERE family = ?1"
                            " AND revoked_at IS NULL");
        revoke.bind(1, *family).bind(2, clock_.nowMs()).run();
      }
      return r;
    }
    Statement use(c, "UPDATE auth_codes SET used_at = ?2 WHERE code_digest = ?1");
    use.bind(1, codeDigest).bind(2, clock_.nowMs()).run();
    r.state = CodeRedemption::State::Fresh;
    return r;
  });
}

Result<void> SqliteStore::linkCodeToFamily(const std::string& codeDigest,
                                           const std::string& family) {
  return write([&](Connection& c) -> Result<void> {
    Statement s(c, "UPDATE auth_codes SET family = ?2 WHERE code_digest = ?1");
    s.bind(1, codeDigest).bind(2, family).run();
    return {};
  });
}

Result<void> SqliteStore::saveRefreshToken(const std::string& tokenDigest,
                                           const RefreshGrant& grant, int64_t expiresAt) {
  return write([&](Connection& c) -> Result<void> {
    Statement s(c, "INSERT INTO refresh_tokens (token_digest, family, account_id, client_id, scope,"
                   " created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, tokenDigest).bind(2, grant.family).bind(3, grant.accountId).bind(4, grant.clientId);
    s.bind(5, grant.scope).bind(6, clock_.nowMs()).bind(7, expiresAt).run();
    return {};
  });
}

Result<RefreshRotation> SqliteStore::rotateRefreshToken(const std::string& oldDigest,
                                                        const std::string& newDigest,
                                                        int64_t newExpiresAt) {
  return write([&](Connection& c) -> Result<RefreshRotation> {
    const int64_t now = clock_.nowMs();
    Statement s(c, "SELECT account_id, client_id, scope, family, expires_at, rotated_at, revoked_at"
                   " FROM refresh_tokens WHERE token_digest = ?1");
    s.bind(1, oldDigest);
    RefreshRotation r;
    if (!s.step())
      return r;
    r.grant = {s.text(0), s.text(1), s.text(2), s.text(3)};
    if (!s.isNull(6)) {
      r.state = RefreshRotation::State::Revoked;
      return r;
    }
    if (!s.isNull(5)) {
      // A rotated token presented again: someone holds a copy. End the whole family.
      Statement revoke(c, "UPDATE refresh_tokens SET revoked_at = ?2 WHERE family = ?1"
                          " AND revoked_at IS NULL");
      revoke.bind(1, r.grant.family).bind(2, now).run();
      r.state = RefreshRotation::State::Reused;
      return r;
    }
    if (s.integer(4) <= now) {
      r.state = RefreshRotation::State::Expired;
      return r;
    }
    Statement rotate(c, "UPDATE refresh_tokens SET rotated_at = ?2 WHERE token_digest = ?1");
    rotate.bind(1, oldDigest).bind(2, now).run();
    if (auto saved = saveRefreshToken(newDigest, r.grant, newExpiresAt); !saved)
      raise(saved.error());
    r.state = RefreshRotation::State::Rotated;
    return r;
  });
}

Result<void> SqliteStore::setConnectorToken(const std::string& accountId,
                                            const std::string& tokenDigest) {
  return write([&](Connection& c) -> Result<void> {
    Statement s(c, "UPDATE accounts SET connector_token_digest = ?2 WHERE id = ?1");
    s.bind(1, accountId).bind(2, tokenDigest).run();
    if (c.changes() == 0)
      return Error::notFound("No such account");
    return {};
  });
}

Result<Account> SqliteStore::findAccountByConnectorToken(const std::string& tokenDigest) {
  return read([&](Connection& c) -> Result<Account> {
    Statement s(c, "SELECT id, email, name, created_at FROM accounts"
                   " WHERE connector_token_digest = ?1");
    s.bind(1, tokenDigest);
    if (!s.step())
      return Error::notFound("Unknown connector token");
    return readAccount(s);
  });
}

Result<StoredReply> SqliteStore::runOnce(const std::string& accountId, const std::string& key,
                                         const std::string& fingerprint,
                                         const std::function<Result<StoredReply>()>& create) {
  return write([&](Connection& c) -> Result<StoredReply> {
    const int64_t now = clock_.nowMs();
    Statement sweep(c, "DELETE FROM idempotency_keys WHERE created_at < ?1");
    sweep.bind(1, now - settings_.idempotencyRetentionMs).run();
    Statement s(c, "SELECT fingerprint, status, body FROM idempotency_keys"
                   " WHERE account_id = ?1 AND key = ?2");
    s.bind(1, accountId).bind(2, key);
    if (s.step()) {
      if (s.text(0) != fingerprint)
        return Error{ErrorKind::Invalid, "This Idempotency-Key was used for another request", 409};
      return StoredReply{static_cast<int>(s.integer(1)), s.text(2)};
    }
    auto reply = create();
    if (!reply)
      return reply;
    Statement insert(c, "INSERT INTO idempotency_keys (account_id, key, fingerprint, status, body,"
                        " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, accountId).bind(2, key).bind(3, fingerprint).bind(4, int64_t{reply->status});
    insert.bind(5, reply->body).bind(6, now).run();
    return reply;
  });
}

// ---- Workspace and projects ----

Result<std::vector<Project>>
SqliteStore::loadProjects(const std::string& accountId,
                          const std::optional<std::string>& projectId) {
  return read([&](Connection& c) -> Result<std::vector<Project>> {
    Statement s(c, "SELECT id, name, kind, language, is_sample, sort_order, created_at, updated_at"
                   " FROM projects WHERE account_id = ?1 AND deleted_at IS NULL"
                   " AND (?2 IS NULL OR id = ?2) ORDER BY sort_order, created_at, id");
    s.bind(1, accountId).bind(2, projectId);
    std::vector<Project> projects;
    while (s.step()) {
      Project p;
      p.id = s.text(0);
      p.name = s.text(1);
      p.kind = s.text(2);
      p.language = s.text(3);
      p.isSample = s.integer(4) != 0;
      p.sortOrder = s.integer(5);
      p.createdAt = s.integer(6);
      p.updatedAt = s.integer(7);
      projects.push_back(std::move(p));
    }
    for (auto& p : projects) {
      Statement docs(c, std::string("SELECT ") + kDocumentColumns +
                            " FROM documents d WHERE d.project_id = ?1 AND d.deleted_at IS NULL"
                            " ORDER BY d.sort_order, d.created_at, d.id");
      docs.bind(1, p.id);
      while (docs.step())
        p.documents.push_back(readDocument(docs));
      attachVersions(c, p.documents,
                     "document_id IN (SELECT id FROM documents WHERE project_id = ?1"
                     " AND deleted_at IS NULL)",
                     p.id);
      Statement notes(c, std::string("SELECT ") + kAnnotationColumns +
                             " FROM annotations a JOIN documents d ON d.id = a.document_id"
                             " WHERE d.project_id = ?1 AND d.deleted_at IS NULL"
                             " ORDER BY a.created_at, a.rowid");
      notes.bind(1, p.id);
      while (notes.step())
        p.annotations.push_back(readAnnotation(notes));
    }
    return projects;
  });
}

Result<std::string> SqliteStore::createProject(const std::string& accountId,
                                               const NewProject& project) {
  return write([&](Connection& c) -> Result<std::string> {
    const int64_t now = clock_.nowMs();
    const std::string id = newId("p_");
    Statement order(c,
                    "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM projects WHERE account_id = ?1");
    order.bind(1, accountId).step();
    Statement s(c,
                "INSERT INTO projects (id, account_id, name, kind, language, is_sample,"
                " sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    s.bind(1, id).bind(2, accountId).bind(3, project.name).bind(4, project.kind);
    s.bind(5, project.language).bind(6, int64_t{project.isSample}).bind(7, order.integer(0));
    s.bind(8, now).run();
    std::map<std::string, std::string> idByKey;
    std::map<std::optional<std::string>, int64_t> nextOrder;
    for (const auto& seed : project.nodes) {
      Document d = documentFromSeed(seed, id, now);
      d.parentId = std::nullopt;
      if (seed.parentKey) {
        const auto it = idByKey.find(*seed.parentKey);
        if (it == idByKey.end())
          return Error::internal("seed parent " + *seed.parentKey + " comes after its child");
        d.parentId = it->second;
      }
      d.sortOrder = nextOrder[d.parentId]++;
      insertDocument(c, d);
      idByKey[seed.key] = d.id;
    }
    return id;
  });
}

Result<void> SqliteStore::updateProject(const std::string& accountId, const std::string& projectId,
                                        const ProjectPatch& patch) {
  return write([&](Connection& c) -> Result<void> {
    requireLiveProject(c, accountId, projectId);
    Statement s(c,
                "UPDATE projects SET name = COALESCE(?2, name), language = COALESCE(?3, language),"
                " kind = COALESCE(?4, kind), updated_at = ?5 WHERE id = ?1");
    s.bind(1, projectId).bind(2, patch.name).bind(3, patch.language).bind(4, patch.kind);
    s.bind(5, clock_.nowMs()).run();
    return {};
  });
}

Result<void> SqliteStore::reorderProjects(const std::string& accountId,
                                          const std::vector<std::string>& projectIds) {
  return write([&](Connection& c) -> Result<void> {
    for (const auto& id : projectIds)
      requireLiveProject(c, accountId, id);
    std::set<std::string> given(projectIds.begin(), projectIds.end());
    if (given.size() != projectIds.size())
      return Error::invalid("projectIds lists a project twice");
    // The given ids first, in their order; any others keep their relative order after them.
    Statement others(c, "SELECT id FROM projects WHERE account_id = ?1"
                        " ORDER BY sort_order, created_at, id");
    others.bind(1, accountId);
    std::vector<std::string> order = projectIds;
    while (others.step())
      if (!given.count(others.text(0)))
        order.push_back(others.text(0));
    Statement set(c, "UPDATE projects SET sort_order = ?2 WHERE id = ?1");
    for (size_t i = 0; i < order.size(); ++i) {
      set.bind(1, order[i]).bind(2, static_cast<int64_t>(i)).run();
      set.reset();
    }
    return {};
  });
}

Result<ProjectRemoval> SqliteStore::removeProject(const std::string& accountId,
                                                  const std::string& projectId) {
  return write([&](Connection& c) -> Result<ProjectRemoval> {
    purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
    Statement s(c, "SELECT is_sample, deleted_at FROM projects WHERE id = ?1 AND account_id = ?2");
    s.bind(1, projectId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No project " + projectId);
    if (s.integer(0) != 0 || !s.isNull(1)) {
      Statement del(c, "DELETE FROM projects WHERE id = ?1");
      del.bind(1, projectId).run();
      return ProjectRemoval::Deleted;
    }
    Statement trash(c, "UPDATE projects SET deleted_at = ?2 WHERE id = ?1");
    trash.bind(1, projectId).bind(2, clock_.nowMs()).run();
    return ProjectRemoval::Trashed;
  });
}

Result<std::string> SqliteStore::ensureProjectBrief(const std::string& accountId,
                                                    const std::string& projectId,
                                                    const NodeSeed& seed) {
  return write([&](Connection& c) -> Result<std::string> {
    requireLiveProject(c, accountId, projectId);
    for (const auto& n : liveNodes(c, projectId))
      if (!n.parentId && isBriefTitle(n.title))
        return n.id;
    Document d = documentFromSeed(seed, projectId, clock_.nowMs());
    d.parentId = std::nullopt;
    Statement first(c, "SELECT COALESCE(MIN(sort_order) - 1, 0) FROM documents"
                       " WHERE project_id = ?1 AND parent_id IS NULL");
    first.bind(1, projectId).step();
    d.sortOrder = first.integer(0);
    insertDocument(c, d);
    return d.id;
  });
}

// ---- Documents and folders ----

Result<Document> SqliteStore::getDocument(const std::string& accountId,
                                          const std::string& documentId) {
  return read([&](Connection& c) -> Result<Document> {
    std::vector<Document> one{liveDocument(c, accountId, documentId)};
    attachVersions(c, one, "document_id = ?1", documentId);
    return std::move(one.front());
  });
}

Result<std::vector<Document>> SqliteStore::listDocuments(const std::string& accountId,
                                                         const std::string& projectId) {
  auto projects = loadProjects(accountId, projectId);
  if (!projects)
    return projects.error();
  if (projects->empty())
    return Error::notFound("No project " + projectId);
  return std::move(projects->front().documents);
}

Result<Document> SqliteStore::createDocument(const std::string& accountId,
                                             const std::string& projectId, const NodeSeed& seed) {
  return write([&](Connection& c) -> Result<Document> {
    requireLiveProject(c, accountId, projectId);
    requireTargetFolder(liveNodes(c, projectId), seed.parentId);
    Document d = documentFromSeed(seed, projectId, clock_.nowMs());
    d.sortOrder = nextSortOrder(c, projectId, d.parentId);
    insertDocument(c, d);
    return d;
  });
}

Result<void> SqliteStore::moveDocument(const std::string& accountId, const std::string& documentId,
                                       const std::optional<std::string>& parentId) {
  return write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole)
      return Error::invalid("System folders are managed from cards");
    const auto nodes = liveNodes(c, node.projectId);
    requireTargetFolder(nodes, parentId);
    if (parentId) {
      const auto blocked = subtree(nodes, documentId);
      if (std::find(blocked.begin(), blocked.end(), *parentId) != blocked.end())
        return Error::invalid("A folder cannot move into itself");
    }
    if (node.parentId == parentId)
      return {};
    Statement s(c, "UPDATE documents SET parent_id = ?2, sort_order = ?3 WHERE id = ?1");
    s.bind(1, documentId).bind(2, parentId).bind(3, nextSortOrder(c, node.projectId, parentId));
    s.run();
    return {};
  });
}

Result<std::string> SqliteStore::reorderDocuments(const std::string& accountId,
                                                  const std::vector<std::string>& documentIds,
                                                  const std::optional<std::string>& targetId) {
  return write([&](Connection& c) -> Result<std::string> {
    if (documentIds.empty())
      return Error::invalid("documentIds is empty");
    const Node first = liveNode(c, accountId, documentIds.front());
    const auto nodes = liveNodes(c, first.projectId);
    // The requested nodes that exist, once each, without those whose ancestor also moves.
    std::set<std::string> requested;
    for (const auto& id : documentIds) {
      if (!findNode(nodes, id))
        return Error::notFound("No document " + id + " in this project");
      requested.insert(id);
    }
    std::vector<const Node*> moving;
    for (const auto& n : nodes) {
      if (!requested.count(n.id))
        continue;
      bool ancestorMoves = false;
      for (const Node* a = n.parentId ? findNode(nodes, *n.parentId) : nullptr; a && !ancestorMoves;
           a = a->parentId ? findNode(nodes, *a->parentId) : nullptr)
        ancestorMoves = requested.count(a->id) > 0;
      if (!ancestorMoves)
        moving.push_back(&n);
    }
    for (const Node* m : moving)
      if (m->systemRole)
        return Error::invalid("System folders are managed from cards");
    std::set<std::string> blocked;
    for (const Node* m : moving)
      for (const auto& id : subtree(nodes, m->id))
        blocked.insert(id);
    std::optional<std::string> newParent = first.parentId;
    if (targetId) {
      const Node* target = findNode(nodes, *targetId);
      if (!target)
        return Error::notFound("No document " + *targetId + " in this project");
      if (blocked.count(*targetId))
        return Error::invalid("Nodes cannot be placed before themselves or their descendants");
      newParent = target->parentId;
    }
    requireTargetFolder(nodes, newParent);
    // Renumber the new parent's children with the moved nodes in place, then each old parent's.
    std::set<std::optional<std::string>> parents{newParent};
    for (const Node* m : moving)
      parents.insert(m->parentId);
    Statement set(c, "UPDATE documents SET parent_id = ?2, sort_order = ?3 WHERE id = ?1");
    for (const auto& parent : parents) {
      std::vector<std::string> order;
      for (const auto& n : nodes) {
        if (n.parentId != parent || requested.count(n.id))
          continue;
        if (parent == newParent && targetId && n.id == *targetId)
          for (const Node* m : moving)
            order.push_back(m->id);
        order.push_back(n.id);
      }
      if (parent == newParent && !targetId)
        for (const Node* m : moving)
          order.push_back(m->id);
      for (size_t i = 0; i < order.size(); ++i) {
        set.bind(1, order[i]).bind(2, parent).bind(3, static_cast<int64_t>(i)).run();
        set.reset();
      }
    }
    return moving.empty() ? documentIds.front() : moving.front()->id;
  });
}

Result<void> SqliteStore::updateDocument(const std::string& accountId,
                                         const std::string& documentId,
                                         const DocumentPatch& patch) {
  return write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole && patch.title)
      return Error::invalid("System folders are managed from cards");
    Statement s(c, "UPDATE documents SET title = COALESCE(?2, title), status = COALESCE(?3, status)"
                   " WHERE id = ?1");
    s.bind(1, documentId).bind(2, patch.title).bind(3, patch.status).run();
    return {};
  });
}

Result<void> SqliteStore::setDocumentsStatus(const std::string& accountId,
                                             const std::vector<std::string>& documentIds,
                                             const std::string& status) {
  return write([&](Connection& c) -> Result<void> {
    for (const auto& id : documentIds)
      liveNode(c, accountId, id);
    Statement s(c, "UPDATE documents SET status = ?2 WHERE id = ?1");
    for (const auto& id : documentIds) {
      s.bind(1, id).bind(2, status).run();
      s.reset();
    }
    return {};
  });
}

Result<std::vector<std::string>> SqliteStore::trashDocument(const std::string& accountId,
                                                            const std::string& documentId) {
  return write([&](Connection& c) -> Result<std::vector<std::string>> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole)
      return Error::invalid("System folders are managed from cards");
    const auto ids = subtree(liveNodes(c, node.projectId), documentId);
    Statement s(c, "UPDATE documents SET deleted_at = ?2, trash_root = ?3 WHERE id = ?1");
    const int64_t now = clock_.nowMs();
    for (const auto& id : ids) {
      s.bind(1, id).bind(2, now).bind(3, documentId).run();
      s.reset();
    }
    return ids;
  });
}

Result<Document> SqliteStore::duplicateDocument(const std::string& accountId,
                                                const std::string& documentId) {
  return write([&](Connection& c) -> Result<Document> {
    const Document original = liveDocument(c, accountId, documentId);
    if (original.systemRole)
      return Error::invalid("System folders are managed from cards");
    const auto nodes = liveNodes(c, original.projectId);
    const int64_t now = clock_.nowMs();
    // Make room right after the original.
    Statement shift(c, "UPDATE documents SET sort_order = sort_order + 1 WHERE project_id = ?1"
                       " AND parent_id IS ?2 AND sort_order > ?3");
    shift.bind(1, original.projectId).bind(2, original.parentId).bind(3, original.sortOrder).run();
    std::map<std::string, std::string> newIds;
    std::optional<Document> copyOfRoot;
    for (const auto& id : subtree(nodes, documentId)) {
      Document d = id == documentId ? original : liveDocument(c, accountId, id);
      newIds[id] = newId("d_");
      d.id = newIds[id];
      if (id == documentId) {
        d.title = original.title + " (copy)";
        d.sortOrder = original.sortOrder + 1;
      } else {
        d.parentId = newIds.at(*d.parentId);
      }
      d.createdAt = d.updatedAt = now;
      d.connectorActivity.reset();
      insertDocument(c, d);
      if (!isBlank(d.contentText)) {
        Statement saved(c, "UPDATE documents SET content_saved = 1 WHERE id = ?1");
        saved.bind(1, d.id).run();
      }
      if (id == documentId)
        copyOfRoot = d;
    }
    return *copyOfRoot;
  });
}

Result<SaveOutcome> SqliteStore::writeContent(const std::string& accountId,
                                              const std::string& documentId,
                                              const ContentWrite& w) {
  return write([&](Connection& c) -> Result<SaveOutcome> {
    Statement s(c, "SELECT d.updated_at, d.content_saved, d.last_writer, d.title, d.scan_state,"
                   " d.last_auto_version_at, d.node_kind, d.content_json, d.content_text"
                   " FROM documents d" +
                       std::string(kOwnedLive));
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No document " + documentId);
    const int64_t stored = s.integer(0);
    const bool contentSaved = s.integer(1) != 0;
    SaveOutcome out;
    out.title = s.text(3);
    out.scanState = s.text(4);
    out.updatedAt = stored;
    if (s.text(6) != "document")
      return Error::invalid("Folders have no content");
    // The compare: the writer must have seen the stored version. Time zero stands for "a document
    // I just created": it matches until the first content lands, whatever updatedAt says.
    if (w.base && !(*w.base == stored || (*w.base == 0 && !contentSaved))) {
      out.ok = false;
      out.reason = *w.base < stored ? "The document was changed since this text was loaded."
                                    : "The document's version does not match.";
      out.writtenBy = s.optionalText(2);
      return out;
    }
    const int64_t now = clock_.nowMs();
    const int64_t updatedAt = std::max(now, stored + 1);
    const std::string previousJson = s.text(7);
    const std::string previousText = s.text(8);
    const auto lastAuto = s.optionalInteger(5);
    std::optional<int64_t> autoVersionAt = lastAuto;
    if (!w.connectorClient.empty()) {
      if (!isBlank(previousText))
        insertVersion(c, documentId, "agent", "", previousJson, previousText, now);
    } else if (!isBlank(previousText) && previousText != w.contentText &&
               (!lastAuto || now - *lastAuto >= settings_.autoVersionIntervalMs)) {
      insertVersion(c, documentId, "auto", "", previousJson, previousText, now);
      out.autoVersionCreated = true;
      autoVersionAt = now;
    }
    out.scanState = scanStateAfterWrite(out.scanState, w.contentText);
    Statement u(c, "UPDATE documents SET content_json = ?2, content_text = ?3, updated_at = ?4,"
                   " content_saved = 1, last_writer = ?5, scan_state = ?6,"
                   " last_auto_version_at = ?7,"
                   " connector_client = COALESCE(?5, connector_client),"
                   " connector_write_at = CASE WHEN ?5 IS NULL THEN connector_write_at ELSE ?4 END"
                   " WHERE id = ?1");
    u.bind(1, documentId).bind(2, w.contentJson).bind(3, w.contentText).bind(4, updatedAt);
    u.bind(5, w.connectorClient.empty() ? std::nullopt : std::optional(w.connectorClient));
    u.bind(6, out.scanState).bind(7, autoVersionAt).run();
    out.ok = true;
    out.updatedAt = updatedAt;
    return out;
  });
}

Result<void> SqliteStore::recordConnectorRead(const std::string& accountId,
                                              const std::string& documentId,
                                              const std::string& client) {
  return write([&](Connection& c) -> Result<void> {
    liveNode(c, accountId, documentId);
    Statement s(c, "UPDATE documents SET connector_client = ?2, connector_read_at = ?3"
                   " WHERE id = ?1");
    s.bind(1, documentId).bind(2, client).bind(3, clock_.nowMs()).run();
    return {};
  });
}

// ---- Versions ----

Result<VersionInfo> SqliteStore::createVersion(const std::string& accountId,
                                               const std::string& documentId,
                                               const std::string& summary) {
  return write([&](Connection& c) -> Result<VersionInfo> {
    const Document d = liveDocument(c, accountId, documentId);
    if (d.nodeKind != "document")
      return Error::invalid("Folders have no versions");
    VersionInfo v;
    insertVersion(c, documentId, "manual", summary, d.contentJson, d.contentText, clock_.nowMs(),
                  &v);
    return v;
  });
}

Result<std::vector<VersionInfo>> SqliteStore::listVersions(const std::string& accountId,
                                                           const std::string& documentId) {
  return read([&](Connection& c) -> Result<std::vector<VersionInfo>> {
    liveNode(c, accountId, documentId);
    Statement s(c, "SELECT id, document_id, kind, summary, created_at, word_count FROM versions"
                   " WHERE document_id = ?1 ORDER BY created_at DESC, rowid DESC");
    s.bind(1, documentId);
    std::vector<VersionInfo> out;
    while (s.step())
      out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.integer(5)});
    return out;
  });
}

namespace {
constexpr const char* kVersionOwned =
    "SELECT v.id, v.document_id, v.kind, v.summary, v.created_at, v.word_count, v.content_json,"
    " v.content_text FROM versions v JOIN documents d ON d.id = v.document_id"
    " JOIN projects p ON p.id = d.project_id WHERE v.id = ?1 AND p.account_id = ?2"
    " AND p.deleted_at IS NULL AND d.deleted_at IS NULL";

VersionContent ownedVersion(const Connection& c, const std::string& accountId,
                            const std::string& versionId) {
  Statement s(c, kVersionOwned);
  s.bind(1, versionId).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No version " + versionId));
  return {{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.integer(5)},
          s.text(6),
          s.text(7)};
}
} // namespace

Result<VersionContent> SqliteStore::readVersion(const std::string& accountId,
                                                const std::string& versionId) {
  return read([&](Connection& c) -> Result<VersionContent> {
    return ownedVersion(c, accountId, versionId);
  });
}

Result<SaveOutcome> SqliteStore::restoreVersion(const std::string& accountId,
                                                const std::string& versionId) {
  return write([&](Connection& c) -> Result<SaveOutcome> {
    const VersionContent v = ownedVersion(c, accountId, versionId);
    const Document d = liveDocument(c, accountId, v.info.documentId);
    const int64_t now = clock_.nowMs();
    insertVersion(c, d.id, "restore", "Before restoring a version", d.contentJson, d.contentText,
                  now);
    SaveOutcome out;
    out.ok = true;
    out.title = d.title;
    out.updatedAt = std::max(now, d.updatedAt + 1);
    out.scanState = scanStateAfterWrite(d.scanState, v.contentText);
    Statement u(c, "UPDATE documents SET content_json = ?2, content_text = ?3, updated_at = ?4,"
                   " content_saved = 1, last_writer = NULL, scan_state = ?5 WHERE id = ?1");
    u.bind(1, d.id).bind(2, v.contentJson).bind(3, v.contentText).bind(4, out.updatedAt);
    u.bind(5, out.scanState).run();
    return out;
  });
}

// ---- Annotations ----

Result<Annotation> SqliteStore::createAnnotation(const std::string& accountId,
                                                 const std::string& documentId,
                                                 const Annotation& annotation) {
  return write([&](Connection& c) -> Result<Annotation> {
    const Node node = liveNode(c, accountId, documentId);
    Annotation a = annotation;
    a.id = newId("a_");
    a.documentId = documentId;
    a.projectId = node.projectId;
    a.createdAt = clock_.nowMs();
    Statement s(c, "INSERT INTO annotations (id, document_id, range_from, range_to, quote, body,"
                   " state, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, a.id).bind(2, documentId).bind(3, a.rangeFrom).bind(4, a.rangeTo).bind(5, a.quote);
    s.bind(6, a.body).bind(7, a.state).bind(8, a.createdAt).run();
    return a;
  });
}

namespace {
void requireOwnedAnnotation(const Connection& c, const std::string& accountId,
                            const std::string& annotationId) {
  Statement s(c, "SELECT 1 FROM annotations a JOIN documents d ON d.id = a.document_id"
                 " JOIN projects p ON p.id = d.project_id WHERE a.id = ?1 AND p.account_id = ?2"
                 " AND p.deleted_at IS NULL AND d.deleted_at IS NULL");
  s.bind(1, annotationId).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No annotation " + annotationId));
}
} // namespace

Result<void> SqliteStore::updateAnnotation(const std::string& accountId,
                                           const std::string& annotationId,
                                           const std::optional<std::string>& body,
                                           const std::optional<std::string>& state) {
  return write([&](Connection& c) -> Result<void> {
    requireOwnedAnnotation(c, accountId, annotationId);
    Statement s(c, "UPDATE annotations SET body = COALESCE(?2, body), state = COALESCE(?3, state)"
                   " WHERE id = ?1");
    s.bind(1, annotationId).bind(2, body).bind(3, state).run();
    return {};
  });
}

Result<void> SqliteStore::deleteAnnotation(const std::string& accountId,
                                           const std::string& annotationId) {
  return write([&](Connection& c) -> Result<void> {
    requireOwnedAnnotation(c, accountId, annotationId);
    Statement s(c, "DELETE FROM annotations WHERE id = ?1");
    s.bind(1, annotationId).run();
    return {};
  });
}

// ---- Trash ----

Result<TrashListing> SqliteStore::listTrash(const std::string& accountId) {
  return write([&](Connection& c) -> Result<TrashListing> {
    purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
    TrashListing out;
    Statement projects(c, "SELECT id, name, deleted_at FROM projects WHERE account_id = ?1"
                          " AND deleted_at IS NOT NULL ORDER BY deleted_at DESC, id");
    projects.bind(1, accountId);
    while (projects.step())
      out.projects.push_back({projects.text(0), projects.text(1), projects.integer(2)});
    Statement docs(c, "SELECT d.id, d.title, d.node_kind, p.name, d.deleted_at,"
                      " (SELECT COUNT(*) FROM documents i WHERE i.trash_root = d.id) - 1"
                      " FROM documents d JOIN projects p ON p.id = d.project_id"
                      " WHERE p.account_id = ?1 AND p.deleted_at IS NULL AND d.trash_root = d.id"
                      " ORDER BY d.deleted_at DESC, d.id");
    docs.bind(1, accountId);
    while (docs.step())
      out.documents.push_back({docs.text(0), docs.text(1), docs.text(2), docs.text(3),
                               docs.integer(5), docs.integer(4)});
    return out;
  });
}

namespace {
constexpr const char* kOwnedTrashRoot =
    "SELECT d.project_id, d.parent_id FROM documents d JOIN projects p ON p.id = d.project_id"
    " WHERE d.id = ?1 AND p.account_id = ?2 AND p.deleted_at IS NULL AND d.trash_root = d.id";
}

Result<std::string> SqliteStore::restoreDocument(const std::string& accountId,
                                                 const std::string& documentId) {
  return write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
    Statement s(c, kOwnedTrashRoot);
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No trashed document " + documentId);
    const std::string projectId = s.text(0);
    const auto parentId = s.optionalText(1);
    Statement restore(c, "UPDATE documents SET deleted_at = NULL, trash_root = NULL"
                         " WHERE trash_root = ?1");
    restore.bind(1, documentId).run();
    // Back where it was; when that folder is gone or itself in the Trash, at the top level.
    if (parentId) {
      const auto nodes = liveNodes(c, projectId);
      const Node* parent = findNode(nodes, *parentId);
      if (!parent || parent->nodeKind != "folder") {
        Statement top(c, "UPDATE documents SET parent_id = NULL, sort_order = ?2 WHERE id = ?1");
        top.bind(1, documentId).bind(2, nextSortOrder(c, projectId, std::nullopt)).run();
      }
    }
    return documentId;
  });
}

Result<std::string> SqliteStore::restoreProject(const std::string& accountId,
                                                const std::string& projectId) {
  return write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
    Statement s(c, "UPDATE projects SET deleted_at = NULL WHERE id = ?1 AND account_id = ?2"
                   " AND deleted_at IS NOT NULL");
    s.bind(1, projectId).bind(2, accountId).run();
    if (c.changes() == 0)
      return Error::notFound("No trashed project " + projectId);
    return projectId;
  });
}

Result<std::string> SqliteStore::deleteDocumentForever(const std::string& accountId,
                                                       const std::string& documentId) {
  return write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
    Statement s(c, kOwnedTrashRoot);
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No trashed document " + documentId);
    Statement del(c, "DELETE FROM documents WHERE trash_root = ?1");
    del.bind(1, documentId).run();
    return documentId;
  });
}

Result<int64_t> SqliteStore::emptyTrash(const std::string& accountId) {
  return write([&](Connection& c) -> Result<int64_t> {
    purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
    Statement roots(c, "DELETE FROM documents WHERE trash_root = id AND project_id IN"
                       " (SELECT id FROM projects WHERE account_id = ?1 AND deleted_at IS NULL)");
    roots.bind(1, accountId).run();
    int64_t removed = c.changes();
    Statement rest(c, "DELETE FROM documents WHERE trash_root IS NOT NULL AND project_id IN"
                      " (SELECT id FROM projects WHERE account_id = ?1)");
    rest.bind(1, accountId).run();
    Statement projects(c, "DELETE FROM projects WHERE account_id = ?1 AND deleted_at IS NOT NULL");
    projects.bind(1, accountId).run();
    return removed + c.changes();
  });
}

Result<int64_t> SqliteStore::purgeExpiredTrash() {
  return write([&](Connection& c) -> Result<int64_t> {
    return purgeBefore(c, clock_.nowMs() - settings_.trashRetentionMs);
  });
}

} // namespace wrendle::service
