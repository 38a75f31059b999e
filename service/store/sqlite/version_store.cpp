#include "service/store/sqlite/version_store.hpp"

#include "service/store/sqlite/rows.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;
using namespace sqlite;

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

Result<VersionInfo> SqliteVersionStore::createVersion(const std::string& accountId,
                                                      const std::string& documentId,
                                                      const std::string& summary) {
  return db_.write([&](Connection& c) -> Result<VersionInfo> {
    const Document d = liveDocument(c, accountId, documentId);
    if (d.nodeKind != "document")
      return Error::invalid("Folders have no versions");
    VersionInfo v;
    insertVersion(c, documentId, "manual", summary, d.contentJson, d.contentText, db_.nowMs(), &v);
    return v;
  });
}

Result<std::vector<VersionInfo>> SqliteVersionStore::listVersions(const std::string& accountId,
                                                                  const std::string& documentId) {
  return db_.read([&](Connection& c) -> Result<std::vector<VersionInfo>> {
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

Result<VersionContent> SqliteVersionStore::readVersion(const std::string& accountId,
                                                       const std::string& versionId) {
  return db_.read([&](Connection& c) -> Result<VersionContent> {
    return ownedVersion(c, accountId, versionId);
  });
}

Result<SaveOutcome> SqliteVersionStore::restoreVersion(const std::string& accountId,
                                                       const std::string& versionId) {
  return db_.write([&](Connection& c) -> Result<SaveOutcome> {
    const VersionContent v = ownedVersion(c, accountId, versionId);
    const Document d = liveDocument(c, accountId, v.info.documentId);
    const int64_t now = db_.nowMs();
    insertVersion(c, d.id, "restore", "Before restoring a version", d.contentJson, d.contentText,
                  now);
    const SaveOutcome out = answerRestore(d, v.contentText, now);
    Statement u(c, "UPDATE documents SET content_json = ?2, content_text = ?3, updated_at = ?4,"
                   " content_saved = 1, last_writer = NULL, scan_state = ?5 WHERE id = ?1");
    u.bind(1, d.id).bind(2, v.contentJson).bind(3, v.contentText).bind(4, out.updatedAt);
    u.bind(5, out.scanState).run();
    return out;
  });
}

} // namespace wrendle::service
