// The project archive: GET /api/export/archive answers the project (or a selection of it) as a
// ZIP download; POST /api/v1/import/archive creates a new project from such a ZIP. The format
// is manuscript/import/project_archive.hpp.
//
// Export query: projectId (required), documentIds (comma-separated), includeChildren=true.
// Import: a multipart form whose field `file` holds the ZIP. Answers {projectId,
// firstDocumentId} or, for an archive that cannot be imported, 400 with {error}; nothing is
// created then.
#include "base/json.hpp"
#include "base/log.hpp"
#include "manuscript/import/project_archive.hpp"
#include "service/api/api.hpp"
#include "service/api/body.hpp"
#include "service/api/wire.hpp"

#include <map>
#include <set>

namespace wrendle::service::api {
namespace {

using manuscript::ArchiveAnnotation;
using manuscript::ArchiveNode;
using manuscript::ProjectArchive;

constexpr const char* kNoFile = "Choose a project archive (a ZIP file) to import.";
// An upload is a whole project; the same cap as a content save's body.
constexpr size_t kArchiveUploadBytes = kContentBodyBytes;

template <typename T>
using ChildrenByParent = std::map<std::optional<std::string>, std::vector<const T*>>;

// Depth-first order from the top level: each node before its children, siblings in list order.
template <typename T, typename KeyOf>
std::vector<const T*> depthFirst(const ChildrenByParent<T>& children, KeyOf keyOf) {
  std::vector<const T*> out;
  std::vector<const T*> stack;
  const auto pushChildren = [&](const std::optional<std::string>& parent) {
    const auto it = children.find(parent);
    if (it != children.end()) {
      stack.insert(stack.end(), it->second.rbegin(), it->second.rend());
    }
  };
  pushChildren(std::nullopt);
  while (!stack.empty()) {
    const T* node = stack.back();
    stack.pop_back();
    out.push_back(node);
    pushChildren(keyOf(*node));
  }
  return out;
}

// The project's live nodes in tree order: each parent before its children, siblings in their
// stored order (the store lists nodes by sibling order already).
std::vector<const Document*> treeOrder(const Project& project) {
  ChildrenByParent<Document> children;
  std::set<std::string> ids;
  for (const Document& d : project.documents) {
    ids.insert(d.id);
  }
  for (const Document& d : project.documents) {
    // A node whose parent is not live is shown at the top level; so it is archived.
    const bool parentLive = d.parentId && ids.contains(*d.parentId);
    children[parentLive ? d.parentId : std::nullopt].push_back(&d);
  }
  return depthFirst(children, [](const Document& d) { return d.id; });
}

// Which nodes to archive: every one, or the selected ones (with their descendants when asked).
Result<std::set<std::string>> selection(const Project& project,
                                        const std::vector<std::string>& documentIds,
                                        bool includeChildren) {
  std::set<std::string> chosen;
  for (const Document* d : treeOrder(project)) {
    const bool parentChosen = d->parentId && chosen.contains(*d->parentId);
    const bool selected =
        std::find(documentIds.begin(), documentIds.end(), d->id) != documentIds.end();
    if (documentIds.empty() || selected || (includeChildren && parentChosen)) {
      chosen.insert(d->id);
    }
  }
  for (const std::string& id : documentIds) {
    if (!chosen.contains(id)) {
      return Error::invalid("documentIds names a document that is not in this project: " + id);
    }
  }
  return chosen;
}

ProjectArchive archiveOf(const Project& project, const std::set<std::string>& chosen) {
  ProjectArchive a;
  a.name = project.name;
  a.kind = project.kind;
  a.language = project.language;
  std::map<std::string, std::string> parentOf; // id -> parent id, for the nearest kept ancestor
  for (const Document& d : project.documents) {
    if (d.parentId) {
      parentOf[d.id] = *d.parentId;
    }
  }
  for (const Document* d : treeOrder(project)) {
    if (!chosen.contains(d->id)) {
      continue;
    }
    std::optional<std::string> parent = d->parentId;
    while (parent && !chosen.contains(*parent)) {
      const auto up = parentOf.find(*parent);
      parent = up == parentOf.end() ? std::nullopt : std::optional<std::string>(up->second);
    }
    a.nodes.push_back({d->id, parent, d->nodeKind, d->systemRole, d->title, d->status,
                       d->contentJson, d->contentText});
  }
  for (const Annotation& n : project.annotations) {
    if (chosen.contains(n.documentId)) {
      a.annotations.push_back({n.documentId, n.rangeFrom, n.rangeTo, n.quote, n.body, n.state});
    }
  }
  return a;
}

// Content-Disposition for a download named after the project: an ASCII fallback name (letters,
// digits, blanks, - _ . ( ) only) and the full name in RFC 5987 form.
std::string attachment(const std::string& title) {
  const std::string name = manuscript::safeFileName(title, "Project", 120) + ".zip";
  std::string ascii;
  std::string encoded;
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool safePunct = c == ' ' || c == '-' || c == '_' || c == '.' || c == '(' || c == ')';
    ascii += plain || safePunct ? static_cast<char>(c) : '_';
    if (plain || c == '-' || c == '_' || c == '.') {
      encoded += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

std::vector<std::string> splitIds(const std::string& text) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) {
      ids.push_back(text.substr(start, comma - start));
    }
    start = comma + 1;
  }
  return ids;
}

struct ExportQuery {
  std::string projectId;
  std::vector<std::string> documentIds;
  bool includeChildren = false;

  static Result<ExportQuery> fromRequest(const httplib::Request& req) {
    ExportQuery q;
    q.projectId = req.get_param_value("projectId");
    if (q.projectId.empty() || q.projectId.size() > kMaxIdBytes) {
      return Error::invalid("projectId is required");
    }
    q.documentIds = splitIds(req.get_param_value("documentIds"));
    if (q.documentIds.size() > kMaxIdsPerRequest) {
      return Error::invalid("documentIds names too many documents");
    }
    q.includeChildren = req.get_param_value("includeChildren") == "true";
    return q;
  }
};

Answer answerWith(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// The import's refusal: 400 with {error} (the client shows the message to the author).
Answer refusal(const std::string& message) {
  JsonWriter w;
  w.beginObject().key("error").string(message).endObject();
  return answerWith(400, w.take());
}

NewProject projectFrom(const ProjectArchive& archive) {
  NewProject p;
  p.name = archive.name;
  p.kind = archive.kind;
  p.language = archive.language;
  for (const ArchiveNode& n : archive.nodes) {
    NodeSeed seed;
    seed.key = n.key;
    seed.parentKey = n.parentKey;
    seed.nodeKind = n.nodeKind;
    seed.systemRole = n.systemRole;
    seed.title = n.title;
    seed.status = n.status;
    seed.contentJson = n.contentJson;
    seed.contentText = n.contentText;
    p.nodes.push_back(std::move(seed));
  }
  return p;
}

// The created project's node ids by archive key: both trees are walked in tree order, which
// the store keeps as the seeds' order.
Result<std::map<std::string, std::string>> idsByKey(const ProjectArchive& archive,
                                                    const Project& created) {
  const std::vector<const Document*> nodes = treeOrder(created);
  if (nodes.size() != archive.nodes.size()) {
    return Error::internal("the imported project has " + std::to_string(nodes.size()) +
                           " nodes, the archive " + std::to_string(archive.nodes.size()));
  }
  // Archive nodes are parents-first but may interleave subtrees; put them in tree order too.
  ChildrenByParent<ArchiveNode> children;
  for (const ArchiveNode& n : archive.nodes) {
    children[n.parentKey].push_back(&n);
  }
  const std::vector<const ArchiveNode*> ordered =
      depthFirst(children, [](const ArchiveNode& n) { return n.key; });
  std::map<std::string, std::string> ids;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->title != ordered[i]->title || nodes[i]->nodeKind != ordered[i]->nodeKind) {
      return Error::internal("the imported tree does not match the archive");
    }
    ids[ordered[i]->key] = nodes[i]->id;
  }
  return ids;
}

} // namespace

void installArchive(Routes& routes) {
  ProjectStore& projects = routes.context().store.projects();
  AnnotationStore& annotations = routes.context().store.annotations();

  routes.route(Method::Get, "/api/export/archive", [&](const Call& call) -> Result<Answer> {
    auto query = ExportQuery::fromRequest(call.req);
    if (!query) {
      return query.error();
    }
    auto loaded = projects.loadProjects(call.account.id, query->projectId);
    if (!loaded) {
      return loaded.error();
    }
    if (loaded->empty()) {
      return Error::notFound("Project not found");
    }
    const Project& project = loaded->front();
    auto chosen = selection(project, query->documentIds, query->includeChildren);
    if (!chosen) {
      return chosen.error();
    }
    auto zip = manuscript::writeProjectArchive(archiveOf(project, *chosen));
    if (!zip) {
      return zip.error();
    }
    Answer answer = answerWith(200, std::move(*zip));
    answer.contentType = "application/zip";
    answer.contentDisposition = attachment(project.name);
    return answer;
  });

  routes.route(
      Method::Post, "/api/v1/import/archive",
      [&](const Call& call) -> Result<Answer> {
        if (!call.req.is_multipart_form_data() || !call.req.has_file("file")) {
          return refusal(kNoFile);
        }
        auto archive = manuscript::readProjectArchive(call.req.get_file_value("file").content);
        if (!archive) {
          return refusal(archive.error().message);
        }
        auto projectId = projects.createProject(call.account.id, projectFrom(*archive));
        if (!projectId) {
          return projectId.error();
        }
        // The tree went in as one transaction; should anything after it fail, the project is
        // removed again (trashed, then deleted from the Trash) so the import leaves nothing.
        const auto undo = [&](Error error) -> Result<Answer> {
          for (int i = 0; i < 2; ++i) {
            (void)projects.removeProject(call.account.id, *projectId);
          }
          return error;
        };
        auto created = projects.loadProjects(call.account.id, *projectId);
        if (!created || created->empty()) {
          return undo(created ? Error::internal("the imported project vanished") : created.error());
        }
        auto ids = idsByKey(*archive, created->front());
        if (!ids) {
          return undo(ids.error());
        }
        for (const ArchiveAnnotation& a : archive->annotations) {
          Annotation note;
          note.rangeFrom = a.rangeFrom;
          note.rangeTo = a.rangeTo;
          note.quote = a.quote;
          note.body = a.body;
          note.state = a.state;
          auto made = annotations.createAnnotation(call.account.id, ids->at(a.documentKey), note);
          if (!made) {
            return undo(made.error());
          }
        }
        std::optional<std::string> firstDocumentId;
        for (const Document* d : treeOrder(created->front())) {
          if (d->nodeKind == "document") {
            firstDocumentId = d->id;
            break;
          }
        }
        JsonWriter w;
        w.beginObject().key("projectId").string(*projectId);
        w.key("firstDocumentId").optionalString(firstDocumentId).endObject();
        log::info("api", "imported a project archive of " + std::to_string(archive->nodes.size()) +
                             " nodes");
        return answerWith(200, w.take());
      },
      RouteOptions{.maxBodyBytes = kArchiveUploadBytes});
}

} // namespace wrendle::service::api
