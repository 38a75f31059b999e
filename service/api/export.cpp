// Manuscript downloads. The documents in scope, in reading order, become one manuscript that the
// export library renders and reads back; the answer is the file as an attachment named after the
// project.
//
//   GET /api/export      projectId, format (epub|docx|markdown|html), title, author (EPUB),
//                        documentIds (comma-separated), includeChildren (true)
//   GET /api/export/pdf  projectId, style (preset id), pageSize, pageNumbers,
//                        showFirstPageNumber (true|false), documentIds, includeChildren,
//                        styleOverride (JSON)
//
// Reading order is the tree's: depth first, siblings in project order. Left out: folders
// (their documents stay), the Project Brief, the system folders with their card documents, and
// every document whose status is `material`. With documentIds, a document is in scope when it
// is named, or, with includeChildren, when a named node is above it.
#include "manuscript/export/export.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "content/plain_text.hpp"
#include "content/tree_json.hpp"
#include "service/api/api.hpp"
#include "service/api/limits.hpp"

#include <cctype>
#include <map>
#include <set>

namespace wrendle::service::api {
namespace {

namespace ms = wrendle::manuscript;

// Titles and author names the EPUB carries; the dialog's fields are single lines.
constexpr size_t kMaxExportTitleBytes = 500;
// The download's file name, before its extension.
constexpr size_t kMaxFileNameBytes = 100;
// A style override is a few hundred bytes; the library refuses more than 16 KiB itself.
constexpr size_t kMaxStyleOverrideBytes = 16 * 1024;

struct Scope {
  std::string projectId;
  std::vector<std::string> documentIds; // empty: the whole project
  bool includeChildren = false;
};

Result<std::string> param(const httplib::Request& req, const char* name, size_t maxBytes,
                          bool required) {
  if (!req.has_param(name)) {
    if (required) {
      return Error::invalid(std::string(name) + " is required");
    }
    return std::string{};
  }
  std::string value = req.get_param_value(name);
  if (value.size() > maxBytes) {
    return Error::invalid(std::string(name) + " is too long");
  }
  return value;
}

Result<bool> flag(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) {
    return false;
  }
  const std::string value = req.get_param_value(name);
  if (value != "true" && value != "false") {
    return Error::invalid(std::string(name) + " must be true or false");
  }
  return value == "true";
}

Result<Scope> readScope(const httplib::Request& req) {
  Scope scope;
  auto projectId = param(req, "projectId", kMaxIdBytes, true);
  if (!projectId) {
    return projectId.error();
  }
  scope.projectId = std::move(projectId).value();
  auto ids = param(req, "documentIds", kMaxIdsPerRequest * (kMaxIdBytes + 1), false);
  if (!ids) {
    return ids.error();
  }
  for (std::size_t start = 0; !ids->empty() && start <= ids->size();) {
    std::size_t comma = ids->find(',', start);
    std::string id = ids->substr(start, comma - start);
    if (id.empty() || id.size() > kMaxIdBytes || scope.documentIds.size() >= kMaxIdsPerRequest) {
      return Error::invalid("documentIds must be document ids separated by commas");
    }
    scope.documentIds.push_back(std::move(id));
    start = comma == std::string::npos ? ids->size() + 1 : comma + 1;
  }
  auto children = flag(req, "includeChildren");
  if (!children) {
    return children.error();
  }
  scope.includeChildren = *children;
  return scope;
}

bool isBrief(const Document& d) {
  return !d.parentId && (d.title == "Project Brief" || d.title == "Story Sketch");
}

// The documents of `scope` in reading order. Invalid when documentIds names a node that is not
// in the project.
Result<std::vector<const Document*>> documentsInScope(const Project& project, const Scope& scope) {
  std::map<std::string, const Document*> byId;
  for (const auto& d : project.documents) {
    byId[d.id] = &d;
  }
  std::set<std::string> named;
  for (const auto& id : scope.documentIds) {
    if (!byId.contains(id)) {
      return Error::invalid("documentIds names a document that is not in this project");
    }
    named.insert(id);
  }
  std::map<std::string, std::vector<const Document*>> children; // "" holds the top level
  for (const auto& d : project.documents) {
    const bool topLevel = !d.parentId || !byId.contains(*d.parentId);
    children[topLevel ? std::string() : *d.parentId].push_back(&d);
  }
  std::vector<const Document*> out;
  // Depth first; `inside` tells whether a named node lies above (for includeChildren).
  std::vector<std::pair<const Document*, bool>> stack;
  auto pushChildren = [&](const std::string& parent, bool inside) {
    const auto& list = children[parent];
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      stack.emplace_back(*it, inside);
    }
  };
  pushChildren("", false);
  while (!stack.empty()) {
    auto [d, inside] = stack.back();
    stack.pop_back();
    if (d->systemRole || isBrief(*d)) {
      continue;
    }
    const bool selected =
        scope.documentIds.empty() || named.contains(d->id) || (inside && scope.includeChildren);
    if (selected && d->nodeKind == "document" && d->status != "material") {
      out.push_back(d);
    }
    pushChildren(d->id, inside || named.contains(d->id));
  }
  return out;
}

ms::Manuscript manuscriptOf(const Project& project, const std::vector<const Document*>& docs,
                            std::string title, std::string author) {
  ms::Manuscript m;
  m.title = title.empty() ? project.name : std::move(title);
  m.author = std::move(author);
  m.language = project.language.empty() || project.language == "auto" ? "en" : project.language;
  for (const Document* d : docs) {
    ms::Chapter chapter;
    chapter.doc =
        content::completeFootnotes(content::readContentJson(d->contentJson), d->contentText);
    chapter.title = d->title;
    m.chapters.push_back(std::move(chapter));
  }
  return m;
}

// "The Salt Archive" -> "The-Salt-Archive" for the plain file name, and the title itself,
// percent-encoded, for clients that read the UTF-8 form. Nothing from the title can leave the
// quoted string or name a folder.
std::string contentDisposition(const std::string& title, const char* extension) {
  std::string plain, encoded;
  const std::string_view cut = text::cutUtf16(title, kMaxFileNameBytes);
  bool dash = false;
  for (unsigned char c : cut) {
    if (std::isalnum(c) || c == '.' || c == '_') {
      if (dash && !plain.empty()) {
        plain += '-';
      }
      plain += static_cast<char>(c);
      dash = false;
    } else {
      dash = true;
    }
  }
  while (!plain.empty() && plain.front() == '.') {
    plain.erase(0, 1);
  }
  if (plain.empty()) {
    plain = "manuscript";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : cut) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else if (c >= 0x20 && c != 0x7f && c != '/' && c != '\\') {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  if (encoded.empty()) {
    encoded = plain;
  }
  return "attachment; filename=\"" + plain + extension + "\"; filename*=UTF-8''" + encoded +
         extension;
}

// Loads the project, renders, reads back, and answers the file.
Result<Answer> exportAnswer(ApiContext& context, const Call& call, const Scope& scope,
                            ms::ExportFormat format, std::string title, std::string author,
                            const ms::PdfOptions& pdf) {
  auto projects = context.store.projects().loadProjects(call.account.id, scope.projectId);
  if (!projects) {
    return projects.error();
  }
  if (projects->empty()) {
    return Error::notFound("Project not found");
  }
  const Project& project = projects->front();
  auto docs = documentsInScope(project, scope);
  if (!docs) {
    return docs.error();
  }
  if (docs->empty()) {
    return Error::invalid("Nothing to export: no document in scope holds manuscript text");
  }
  auto manuscript = manuscriptOf(project, *docs, std::move(title), std::move(author));
  auto file = ms::exportManuscript(manuscript, format, pdf);
  if (!file) {
    // The check of the written file failed: the author hears where, and gets no broken file.
    log::warn("export", file.error().message);
    return Error{ErrorKind::Internal, file.error().message, 422};
  }
  Answer answer;
  answer.body = std::move(file).value();
  answer.contentType = ms::mediaType(format);
  answer.contentDisposition = contentDisposition(manuscript.title, ms::fileExtension(format));
  return answer;
}

Result<Answer> exportDocuments(ApiContext& context, const Call& call) {
  auto scope = readScope(call.req);
  if (!scope) {
    return scope.error();
  }
  auto formatName = param(call.req, "format", 20, true);
  if (!formatName) {
    return formatName.error();
  }
  auto format = ms::parseExportFormat(*formatName);
  if (!format || *format == ms::ExportFormat::Pdf) {
    return Error::invalid("format must be epub, docx, markdown or html");
  }
  auto title = param(call.req, "title", kMaxExportTitleBytes, false);
  auto author = param(call.req, "author", kMaxExportTitleBytes, false);
  if (!title || !author) {
    return !title ? title.error() : author.error();
  }
  return exportAnswer(context, call, *scope, *format, std::move(title).value(),
                      std::move(author).value(), {});
}

Result<ms::PdfOptions> readPdfOptions(const httplib::Request& req) {
  ms::PdfOptions pdf;
  auto style = param(req, "style", 100, false);
  auto pageSize = param(req, "pageSize", 20, false);
  auto pageNumbers = param(req, "pageNumbers", 20, false);
  auto styleOverride = param(req, "styleOverride", kMaxStyleOverrideBytes, false);
  auto firstPage = flag(req, "showFirstPageNumber");
  for (const auto* r : {&style, &pageSize, &pageNumbers, &styleOverride}) {
    if (!*r) {
      return r->error();
    }
  }
  if (!firstPage) {
    return firstPage.error();
  }
  pdf.style = ms::pdfPreset(*style); // an unknown id gives the reading copy
  pdf.pageSize = pdf.style.size;
  pdf.pageNumbers = pdf.style.pageNumbers;
  pdf.showFirstPageNumber = *firstPage;
  if (!pageSize->empty()) {
    auto size = ms::parsePageSize(*pageSize);
    if (!size) {
      return size.error();
    }
    pdf.pageSize = *size;
  }
  if (!pageNumbers->empty()) {
    auto numbers = ms::parsePageNumbers(*pageNumbers);
    if (!numbers) {
      return numbers.error();
    }
    pdf.pageNumbers = *numbers;
  }
  if (!styleOverride->empty()) {
    auto applied = ms::applyStyleOverride(pdf.style, *styleOverride);
    if (!applied.ok()) {
      return applied.error();
    }
  }
  return pdf;
}

Result<Answer> exportPdf(ApiContext& context, const Call& call) {
  auto scope = readScope(call.req);
  if (!scope) {
    return scope.error();
  }
  auto pdf = readPdfOptions(call.req);
  if (!pdf) {
    return pdf.error();
  }
  return exportAnswer(context, call, *scope, ms::ExportFormat::Pdf, "", "", *pdf);
}

} // namespace

void installExport(Routes& routes) {
  ApiContext& context = routes.context();
  routes.route(Method::Get, "/api/export",
               [&context](const Call& call) { return exportDocuments(context, call); });
  routes.route(Method::Get, "/api/export/pdf",
               [&context](const Call& call) { return exportPdf(context, call); });
}

} // namespace wrendle::service::api
