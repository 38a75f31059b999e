// The session and the named operations against the real wrendle-service on loopback: the real
// sign-in page (completed the way a browser would), token endpoint, userinfo and REST API.
//
// The core's HTTP port is client/testing/loopback_http.hpp; the relay is the fake one, which the
// "browser" below answers with the redirect the service sent.
#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_sign_in_relay.hpp"
#include "client/service/api_error.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"
#include "client/service/timestamps.hpp"
#include "client/session/session.hpp"
#include "client/testing/loopback_http.hpp"
#include "service/testing/form_browser.hpp"
#include "service/testing/service_harness.hpp"

#include <gtest/gtest.h>

namespace wrendle::client {
namespace {

using runtime::Task;
using ::wrendle::service::testing::FormBrowser;
using ::wrendle::service::testing::RunningService;
using ::wrendle::service::testing::SuiteService;
using ::wrendle::service::testing::TempDir;

using client::testing::LoopbackHttp;

class AgainstTheService : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    service_ = &suite_.start();
    ASSERT_TRUE(service_->service().addAccount("ada@example.com", "Ada Lovelace", "password-ada"));
  }
  static void TearDownTestSuite() { suite_.stop(); }

  runtime::ManualLoop loop{std::chrono::system_clock::now()};
  LoopbackHttp http;
  ports::FakeCredentialStore store;
  ports::FakeSignInRelay relay{loop};
  FormBrowser browser{service_->port(), relay};
  session::Session session{loop, ports::Ports{http, store, relay, browser},
                           session::localSettings(service_->origin())};
  service::ServiceClient api{loop, http, service_->origin()};

  void SetUp() override {
    api.setTokenProvider([this] { return session.readAccessToken(); });
  }

  static inline SuiteService suite_;
  static inline RunningService* service_ = nullptr;
};

TEST_F(AgainstTheService, SignInRefreshProfileAndSignOut) {
  ASSERT_TRUE(runtime::runSync(loop, session.signIn()).ok());
  const std::string first = store.secrets["production"];
  ASSERT_FALSE(first.empty());

  auto profile = runtime::runSync(loop, session.fetchUserInfo());
  ASSERT_TRUE(profile.ok() && profile->has_value());
  EXPECT_EQ((*profile)->name, "Ada Lovelace");
  EXPECT_EQ((*profile)->email, "ada@example.com");

  auto token = runtime::runSync(loop, session.readAccessToken());
  ASSERT_TRUE(token.ok() && token->has_value());
  auto claims = session.describeAccessToken(**token);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->issuer, service_->origin());
  EXPECT_GT(claims->seconds.value_or(0), 3000);

  // The service rotates refresh tokens: the new one is remembered.
  auto refreshed = runtime::runSync(loop, session.refreshAccessToken());
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
  EXPECT_NE(store.secrets["production"], first);

  // A second launch restores from the credential store without the browser.
  session::Session relaunched{loop, ports::Ports{http, store, relay, browser},
                              session::localSettings(service_->origin())};
  auto restored = runtime::runSync(loop, relaunched.restore());
  ASSERT_TRUE(restored.ok());
  EXPECT_TRUE(*restored);

  ASSERT_TRUE(runtime::runSync(loop, relaunched.signOut()).ok());
  loop.runUntilIdle();
  EXPECT_TRUE(store.secrets.empty());
}

TEST_F(AgainstTheService, WrongPasswordNeverSignsIn) {
  browser.password = "not-the-password";
  auto r = runtime::runSync(loop, session.signIn());
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(session.signedIn());
  EXPECT_TRUE(store.secrets.empty());
}

TEST_F(AgainstTheService, NamedOperations) {
  using namespace service::api;
  auto none = runtime::runSync(loop, loadWorkspace(api));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().status, 401) << "not signed in yet";
  EXPECT_EQ(none.error().message, "No session");

  ASSERT_TRUE(runtime::runSync(loop, session.signIn()).ok());
  auto projectId = runtime::runSync(loop, createProject(api, "The Long Night", "fiction", ""));
  ASSERT_TRUE(projectId.ok()) << projectId.error().message;
  ASSERT_TRUE(runtime::runSync(loop, renameProject(api, *projectId, "The Longer Night")).ok());
  ASSERT_TRUE(runtime::runSync(loop, setProjectLanguage(api, *projectId, "it")).ok());

  auto workspace = runtime::runSync(loop, loadWorkspace(api));
  ASSERT_TRUE(workspace.ok()) << workspace.error().message;
  EXPECT_FALSE(workspace->ownerId.empty());
  auto project = runtime::runSync(loop, loadProject(api, *projectId));
  ASSERT_TRUE(project.ok() && project->has_value());
  EXPECT_EQ((**project).at("name"), "The Longer Night");
  const std::string updatedAt = (**project).value("updatedAt", "");
  EXPECT_TRUE(service::isIsoTimestamp(updatedAt)) << updatedAt;
  EXPECT_TRUE(updatedAt.ends_with("Z"));

  auto folder = runtime::runSync(loop, createFolder(api, *projectId, std::nullopt, "Part One"));
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  auto doc = runtime::runSync(loop, createDocument(api, *projectId, *folder, "Chapter 1"));
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  json content = {{"type", "doc"}, {"content", json::array()}};
  auto saved = runtime::runSync(loop, saveDocumentContent(api, *doc, content, "", std::nullopt));
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_TRUE(saved->ok);
  auto stale = runtime::runSync(loop, saveDocumentContent(api, *doc, content, "", std::nullopt));
  ASSERT_TRUE(stale.ok());
  EXPECT_FALSE(stale->ok) << "a save based on time zero after a save is refused";

  auto trashed = runtime::runSync(loop, trashDocument(api, *folder));
  ASSERT_TRUE(trashed.ok()) << trashed.error().message;
  EXPECT_EQ(trashed->size(), 2u);
  auto trash = runtime::runSync(loop, listTrash(api));
  ASSERT_TRUE(trash.ok());
  EXPECT_FALSE(trash->documents.empty());
  auto restored = runtime::runSync(loop, restoreDocument(api, *folder));
  ASSERT_TRUE(restored.ok()) << restored.error().message;
  EXPECT_EQ(*restored, *folder);

  auto gone = runtime::runSync(loop, deleteAnnotation(api, "no-such-annotation"));
  ASSERT_TRUE(gone.ok()) << gone.error().message;
  EXPECT_FALSE(gone->has_value());
  auto missing = runtime::runSync(loop, document(api, "no-such-document"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status, 404);
  auto unknown = runtime::runSync(loop, loadProject(api, "no-such-project"));
  ASSERT_TRUE(unknown.ok()) << unknown.error().message;
  EXPECT_FALSE(unknown->has_value());

  auto trashedProject = runtime::runSync(loop, trashProject(api, *projectId));
  ASSERT_TRUE(trashedProject.ok()) << trashedProject.error().message;
  EXPECT_EQ(*trashedProject, *projectId);
}

} // namespace
} // namespace wrendle::client
