#include "service/api/api.hpp"

namespace wrendle::service {

void Api::install(httplib::Server& server) {
  routes_ = std::make_unique<api::Routes>(server, context_);
  auto& routes = *routes_;
  // Adding a resource: one line here, one install function in its own file.
  for (auto* install :
       {api::installProjects, api::installDocuments, api::installContent, api::installVersions,
        api::installAnnotations, api::installTrash, api::installConnector, api::installExport,
        api::installArchive, api::installChat})
    install(routes);
}

} // namespace wrendle::service
