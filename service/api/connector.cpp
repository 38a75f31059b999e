// The connector: an outside client (an assistant) reads and writes the author's documents with
// the account's connector token, naming itself in `client`. Its reads and writes are what the
// pulse's `connectorActivity` reports; before it writes, the text as it stood is kept as a
// version of kind "agent".
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/api/requests.hpp"
#include "service/api/wire.hpp"
#include "service/crypto.hpp"
#include "service/oauth_server.hpp"

namespace wrendle::service::api {
namespace {

struct ConnectorWrite {
  ContentWrite write;

  static Result<ConnectorWrite> fromJson(const JsonBody& body) {
    Fields f(body);
    const std::string client = f.name("client", kMaxClientNameBytes);
    ContentWrite w = readContent(f);
    w.connectorClient = client;
    if (f.has("updatedAt"))
      w.base = readBase(f);
    return f.done(ConnectorWrite{std::move(w)});
  }
};

} // namespace

void installConnector(Routes& routes) {
  ProjectStore& projects = routes.context().store.projects();
  DocumentStore& documents = routes.context().store.documents();

  // Issues a new connector token for the signed-in account; the previous one stops working. It
  // works for a limited time and ends with the session that minted it.
  routes.route(Method::Post, "/api/v1/connector/token", [&](const Call& call) -> Result<Answer> {
    auto token = routes.context().oauth.mintConnectorToken(call.account.id, call.session);
    if (!token)
      return token.error();
    return Answer{200, stringsObject({{"connectorToken", *token}})};
  });

  routes.connector(Method::Get, "/connector/v1/projects", [&](const Call& call) -> Result<Answer> {
    auto loaded = projects.loadProjects(call.account.id, std::nullopt);
    if (!loaded)
      return loaded.error();
    JsonWriter w;
    w.beginObject().key("projects").beginArray();
    for (const auto& p : *loaded) {
      w.beginObject().key("id").string(p.id).key("name").string(p.name);
      w.key("documents").beginArray();
      for (const auto& d : p.documents) {
        w.beginObject();
        w.key("id").string(d.id);
        w.key("parentId").optionalString(d.parentId);
        w.key("nodeKind").string(d.nodeKind);
        w.key("title").string(d.title);
        w.key("updatedAt").timestamp(d.updatedAt);
        w.endObject();
      }
      w.endArray().endObject();
    }
    w.endArray().endObject();
    return Answer{200, w.take()};
  });

  routes.connector(
      Method::Get, "/connector/v1/documents/([^/]+)", [&](const Call& call) -> Result<Answer> {
        const std::string client = trimmed(call.req.get_param_value("client"));
        if (client.empty() || client.size() > kMaxClientNameBytes)
          return Error::invalid("client must name the outside client (query parameter)");
        auto read = documents.recordConnectorRead(call.account.id, call.id(), client);
        if (!read)
          return read.error();
        auto doc = documents.getDocument(call.account.id, call.id());
        if (!doc)
          return doc.error();
        return Answer{200, wrappedJson("document", writeDocument, *doc)};
      });

  routes.connector<ConnectorWrite>(
      Method::Put, "/connector/v1/documents/([^/]+)/content",
      [&](const Call& call, const ConnectorWrite& body) {
        return saveAnswer(documents.writeContent(call.account.id, call.id(), body.write));
      },
      {.maxBodyBytes = kContentBodyBytes});
}

} // namespace wrendle::service::api
