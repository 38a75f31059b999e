// The REST API under /api/v1/ (bearer access tokens) and the connector under /connector/v1/
// (per-account connector tokens), one file per resource, each with its install function. Every
// success answer is a JSON body; every refusal is a 4xx with a plain-text reason and changes
// nothing. Adding a resource: see service/README.md ("Adding a resource").
#pragma once

#include "service/api/routes.hpp"

#include <memory>

namespace wrendle::service {

class Api {
public:
  Api(Store& store, OAuthServer& oauth, const Clock& clock, api::ModelFactory chatModels = {})
      : context_{store, oauth, clock, std::move(chatModels)} {}
  // Registers every resource's routes on `server`.
  void install(httplib::Server& server);

private:
  api::ApiContext context_;
  std::unique_ptr<api::Routes> routes_; // the handlers refer to it for the server's life
};

namespace api {

void installProjects(Routes& routes);    // projects.cpp: workspace, projects
void installDocuments(Routes& routes);   // documents.cpp: the tree and document metadata
void installContent(Routes& routes);     // content.cpp: content and Markdown saves, pulse
void installVersions(Routes& routes);    // versions.cpp
void installAnnotations(Routes& routes); // annotations.cpp
void installTrash(Routes& routes);       // trash.cpp
void installArchive(Routes& routes);     // archive.cpp: project archive export and import
void installConnector(Routes& routes);   // connector.cpp: token and /connector/v1/
void installExport(Routes& routes);      // export.cpp: manuscript downloads
void installChat(Routes& routes);        // chat.cpp: chat turns, threads, usage

// The answer to a content write: the save answer, refused or not (content.cpp).
Result<Answer> saveAnswer(const Result<SaveOutcome>& outcome);

} // namespace api
} // namespace wrendle::service
