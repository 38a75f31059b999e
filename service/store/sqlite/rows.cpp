#include "service/store/sqlite/rows.hpp"

#include "content/counting.hpp"
#include "service/crypto.hpp"

#include <algorithm>
#include <map>

namespace wrendle::service::sqlite {
namespace {
constexpr const char* kBriefTitles[] = {"Project Brief", "Story Sketch"};
} // namespace

bool isBriefTitle(const std::string& title) {
  return std::find(std::begin(kBriefTitles), std::end(kBriefTitles), title) !=
         std::end(kBriefTitles);
}

std::string newId(const char* prefix) {
  return prefix + randomUrlSafe(12);
}

int64_t countWords(std::string_view text) {
  return static_cast<int64_t>(content::countText(text).words);
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The scan state after the content changed to `text`.
std::string scanStateAfterWrite(const std::string& previous, bool blank) {
  if (blank)
    return "empty";
  if (previous == "fresh")
    return "outdated";
  if (previous == "empty")
    return "never_scanned";
  return previous;
}

Node readNode(const Statement& s) {
  return {s.text(0),         s.text(1), s.optionalText(2), s.text(3),
          s.optionalText(4), s.text(5), s.integer(6),      s.integer(7)};
}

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
  return TreeIndex(nodes).subtree(rootId);
}

TreeIndex::TreeIndex(const std::vector<Node>& nodes) : nodes_(nodes) {
  byId_.reserve(nodes.size());
  for (const auto& n : nodes) {
    byId_.emplace(n.id, &n);
    children_[n.parentId].push_back(&n);
  }
}

const Node* TreeIndex::find(const std::string& id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

const std::vector<const Node*>&
TreeIndex::children(const std::optional<std::string>& parentId) const {
  static const std::vector<const Node*> kNone;
  const auto it = children_.find(parentId);
  return it == children_.end() ? kNone : it->second;
}

std::vector<std::string> TreeIndex::subtree(const std::string& rootId) const {
  std::vector<std::string> out{rootId};
  // Bounded by the node count, so a damaged tree with a cycle still ends.
  for (size_t i = 0; i < out.size() && out.size() <= nodes_.size(); ++i)
    for (const Node* child : children(out[i]))
      out.push_back(child->id);
  return out;
}

int TreeIndex::depth(const Node& node) const {
  int depth = 0;
  for (const Node* n = &node; n && n->parentId && depth <= static_cast<int>(nodes_.size());
       n = find(*n->parentId))
    ++depth;
  return depth;
}

int TreeIndex::height(const std::string& id) const {
  const Node* root = find(id);
  if (!root)
    return 0;
  const int rootDepth = depth(*root);
  int height = 0;
  for (const auto& below : subtree(id))
    if (const Node* n = find(below))
      height = std::max(height, depth(*n) - rootDepth);
  return height;
}

void TreeIndex::requireRoomUnder(const std::optional<std::string>& parentId, int height) const {
  const Node* parent = parentId ? find(*parentId) : nullptr;
  const int top = parent ? depth(*parent) + 1 : 0;
  if (top + height >= kMaxTreeDepth)
    raise(Error::invalid("Folders nest at most " + std::to_string(kMaxTreeDepth) + " levels deep"));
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
                   const std::string& contentText, int64_t now, VersionInfo* out) {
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

std::vector<Project> loadProjectsIn(const Connection& c, const std::string& accountId,
                                    const std::optional<std::string>& projectId) {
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
}

} // namespace wrendle::service::sqlite
