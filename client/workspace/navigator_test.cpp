// The navigator against the real service on loopback: each tree change as the author makes it,
// what the navigator then shows, where the selection goes and what the service holds after it.
#include "base/runtime/manual_loop.hpp"
#include "client/frame/device_store.hpp"
#include "client/frame/save_status.hpp"
#include "client/frame/workspace_loader.hpp"
#include "client/offline/replay.hpp"
#include "client/offline/tree_op.hpp"
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_device_records.hpp"
#include "client/ports/fake_offline_database.hpp"
#include "client/ports/fake_sign_in_relay.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"
#include "client/session/session.hpp"
#include "client/store/store_shape.hpp"
#include "client/testing/loopback_http.hpp"
#include "client/workspace/navigator.hpp"
#include "service/testing/form_browser.hpp"
#include "service/testing/service_harness.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::workspace {
namespace {

using client::testing::LoopbackHttp;
using frame::SaveState;
using i18n::tr;
using nlohmann::json;
using ::wrendle::service::testing::FormBrowser;
using ::wrendle::service::testing::RunningService;
using ::wrendle::service::testing::SuiteService;
using ::wrendle::service::testing::TempDir;
namespace api = service::api;

class NavigatorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { service_ = &suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }

  // Each test signs in as an account of its own, with one project "Novel" (its Brief and the
  // four system folders come with it), and loads the workspace.
  void SetUp() override {
    static int accounts = 0;
    browser.email = "author" + std::to_string(++accounts) + "@example.com";
    ASSERT_TRUE(service_->service().addAccount(browser.email, "Author", browser.password));
    api.setTokenProvider([this] { return session.readAccessToken(); });
    ASSERT_TRUE(run(session.signIn()).ok());
    auto created = run(api::createProject(api, "Novel", "fiction", "A brief."));
    ASSERT_TRUE(created.ok()) << created.error().message;
    projectId = *created;
    ASSERT_TRUE(run(loader.load()).ok());
  }

  template <typename T> Result<T> run(runtime::Task<T> task) {
    return runtime::runSync(loop, std::move(task));
  }

  // The service's own record of the project.
  json served() {
    auto loaded = run(api::loadProject(api, projectId));
    EXPECT_TRUE(loaded.ok() && loaded->has_value());
    return loaded.ok() && loaded->has_value() ? **loaded : json();
  }
  const Node* servedNode(const std::string& id) {
    servedIndex = indexProject(served());
    return servedIndex.find(id);
  }
  std::vector<std::string> rowTitles() {
    std::vector<std::string> titles;
    for (const ListingRow& row : navigator.state().listing->rows) {
      titles.push_back(row.title);
    }
    return titles;
  }
  std::string folder(std::optional<std::string> parent, std::string title) {
    auto id = run(api::createFolder(api, projectId, std::move(parent), std::move(title)));
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : "";
  }
  std::string document(std::optional<std::string> parent, std::string title) {
    auto id = run(api::createDocument(api, projectId, std::move(parent), std::move(title)));
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : "";
  }
  void reload() { ASSERT_TRUE(run(navigator.reloadAndSelect({})).ok()); }
  std::optional<std::string> statusText() const {
    const auto& m = saveStatus.current().message;
    return m ? std::optional<std::string>(std::string(m->id())) : std::nullopt;
  }
  static std::string id(const i18n::Message& m) { return std::string(m.id()); }

  runtime::ManualLoop loop{std::chrono::system_clock::now()};
  LoopbackHttp http;
  ports::FakeCredentialStore credentials;
  ports::FakeSignInRelay relay{loop};
  FormBrowser browser{service_->port(), relay};
  session::Session session{loop, ports::Ports{http, credentials, relay, browser},
                           session::localSettings(service_->origin())};
  service::ServiceClient api{loop, http, service_->origin()};
  frame::WorkspaceLoader loader{loop, api};
  ports::FakeDeviceRecords records;
  ports::FakeWindowChrome chrome;
  frame::DeviceSettingsFeature device{records, chrome};
  frame::SaveStatusFeature saveStatus;
  ports::FakeOfflineDatabase database;
  ports::FakeNetworkMonitor network;
  offline::OfflineStore offlineStore{
      loop, database, [this]() -> std::optional<std::string> { return loader.state().ownerId; }};
  offline::OfflineTreeOps treeOps{api, offlineStore, network};
  Navigator::World world() {
    return {loop, loader, api, device, saveStatus, offlineStore, treeOps, network};
  }
  Navigator navigator{world()};
  std::string projectId;
  ProjectIndex servedIndex;

  static inline SuiteService suite_;
  static inline RunningService* service_ = nullptr;
};

TEST_F(NavigatorTest, FirstLoadSelectsTheProjectAndKeepsTheSelectionOnTheDevice) {
  const NavigatorState& s = navigator.state();
  ASSERT_EQ(s.projects.size(), 1u);
  EXPECT_EQ(s.projects[0].name, "Novel");
  EXPECT_EQ(s.selection.projectId, projectId);
  ASSERT_TRUE(s.tree && s.listing);
  EXPECT_EQ(s.tree->brief, BriefState::Draft);
  EXPECT_EQ(s.tree->systemFolders.size(), 4u);
  EXPECT_TRUE(s.listing->rows.empty()) << "the Brief is never listed";
  loop.runUntilIdle();
  ASSERT_TRUE(records.texts.contains(std::string(frame::kSelectionKey)));
  EXPECT_EQ(json::parse(records.texts[std::string(frame::kSelectionKey)])["projectId"], projectId);
}

TEST_F(NavigatorTest, CreateDocumentInTheCurrentFolderSelectsItAndReports) {
  const std::string part = folder(std::nullopt, "Part One");
  reload();
  navigator.selectFolder(part, false);
  ASSERT_TRUE(run(navigator.createDocument(std::nullopt)).ok());
  const auto& s = navigator.state();
  ASSERT_TRUE(s.selection.documentId);
  const Node* made = servedNode(*s.selection.documentId);
  ASSERT_NE(made, nullptr) << "the service has the new document";
  EXPECT_EQ(made->parentId, part) << "Ctrl+N creates in the selected folder";
  EXPECT_EQ(s.selection.folderId, part);
  EXPECT_EQ(statusText(), id(tr("Created document")));
  EXPECT_FALSE(s.creating) << "the placeholder row is gone";
  EXPECT_EQ(s.projects[0].documentCount, 1u) << "the Library counts the top-level listing";
}

TEST_F(NavigatorTest, SystemFoldersRefuseNewDocumentsAndFolders) {
  const std::string characters = navigator.state().tree->systemFolders.at(0).id;
  ASSERT_TRUE(
      run(navigator.createDocument(std::optional<std::optional<std::string>>(characters))).ok());
  EXPECT_EQ(saveStatus.current().status, SaveState::Error);
  EXPECT_EQ(statusText(), id(tr("Create profile documents from cards")));
  ASSERT_TRUE(run(navigator.createFolder(characters, "Inside")).ok());
  EXPECT_EQ(statusText(), id(tr("System folders are managed from cards")));
  EXPECT_EQ(indexProject(served()).nodes().size(), navigator.state().tree->folders.size() + 5)
      << "nothing was created";
}

TEST_F(NavigatorTest, TrashingTheSelectedFolderFallsBackAndUndoRestores) {
  const std::string top = document(std::nullopt, "Opening");
  const std::string part = folder(std::nullopt, "Part One");
  const std::string inside = document(part, "Chapter 1");
  reload();
  navigator.selectFolder(part, false);
  ASSERT_EQ(navigator.selection().documentId, inside);

  ASSERT_TRUE(run(navigator.trash(part)).ok());
  const auto& s = navigator.state();
  EXPECT_EQ(s.selection.folderId, std::nullopt);
  EXPECT_EQ(s.selection.documentId, top) << "the first remaining document at the top level";
  EXPECT_EQ(servedNode(part), nullptr);
  EXPECT_EQ(servedNode(inside), nullptr) << "the folder's children go with it";
  ASSERT_TRUE(s.notice);
  EXPECT_EQ(s.notice->title, "Part One");
  EXPECT_EQ(s.trashFlash, 1);
  EXPECT_EQ(statusText(), id(tr("Moved to Trash")));

  ASSERT_TRUE(run(navigator.undoTrash(s.notice->serial)).ok());
  EXPECT_NE(servedNode(part), nullptr);
  EXPECT_FALSE(navigator.state().notice);
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Opening", "Part One", "Chapter 1"}));
}

TEST_F(NavigatorTest, MovesApplyAtOnceAndMatchTheService) {
  const std::string a = document(std::nullopt, "A");
  const std::string b = document(std::nullopt, "B");
  const std::string part = folder(std::nullopt, "Part");
  const std::string sub = folder(part, "Sub");
  reload();

  // Into a folder, then before a document; a folder into its own descendant changes nothing.
  ASSERT_TRUE(run(navigator.move({b}, false, part)).ok());
  EXPECT_EQ(servedNode(b)->parentId, part);
  ASSERT_TRUE(run(navigator.move({a}, true, b)).ok());
  EXPECT_EQ(servedNode(a)->parentId, part);
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Part", "A", "B", "Sub"}));
  EXPECT_EQ(statusText(), id(tr("Moved documents")));

  saveStatus.report(SaveState::Saved, frame::SaveScope::Project, tr("Ready"));
  ASSERT_TRUE(run(navigator.move({part}, false, sub)).ok());
  EXPECT_EQ(statusText(), id(tr("Ready"))) << "a refused move sends nothing";
  EXPECT_EQ(servedNode(part)->parentId, std::nullopt);
}

TEST_F(NavigatorTest, RenamesAndProjectsTheLibraryShows) {
  const std::string part = folder(std::nullopt, "Part");
  reload();
  ASSERT_TRUE(run(navigator.rename(part, "  Part One  ")).ok());
  EXPECT_EQ(servedNode(part)->title, "Part One");
  ASSERT_TRUE(run(navigator.renameProject(projectId, "The Novel")).ok());
  EXPECT_EQ(navigator.state().projects[0].name, "The Novel");

  ASSERT_TRUE(run(navigator.createSample()).ok());
  ASSERT_EQ(navigator.state().projects.size(), 2u);
  const std::string sample = *navigator.selection().projectId;
  EXPECT_NE(sample, projectId) << "the sample is selected";
  EXPECT_TRUE(navigator.selection().documentId) << "with its first document";
  EXPECT_EQ(statusText(), id(tr("Sample project ready")));

  navigator.reorderProjects({sample});
  loop.runUntilIdle();
  EXPECT_EQ(navigator.state().projects[0].id, sample);
  auto listed = run(api::listProjects(api));
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ((*listed)[0]["id"], sample) << "the service has the new order";

  ASSERT_TRUE(run(navigator.removeProject(sample)).ok());
  EXPECT_EQ(navigator.state().projects.size(), 1u);
  EXPECT_EQ(navigator.selection().projectId, projectId);
  EXPECT_EQ(statusText(), id(tr("Sample removed")));
  EXPECT_FALSE(navigator.state().notice) << "a removed sample has no undo";
}

TEST_F(NavigatorTest, TheSelectedProjectsLanguageIsToldOnlyWhenItChanges) {
  std::vector<std::vector<std::string>> told;
  navigator.onLanguage(
      [&told](std::vector<std::string> language) { told.push_back(std::move(language)); });
  ASSERT_TRUE(run(navigator.setLanguage(projectId, "it")).ok());
  ASSERT_TRUE(run(navigator.renameProject(projectId, "Romanzo")).ok());
  ASSERT_TRUE(run(navigator.setLanguage(projectId, "de")).ok());
  const std::vector<std::vector<std::string>> expected = {{"it"}, {"de"}};
  EXPECT_EQ(told, expected) << "a rename keeps the language and tells nothing";
}

TEST_F(NavigatorTest, ASecondLaunchRestoresTheSelectionAndItsFallbacks) {
  const std::string part = folder(std::nullopt, "Part");
  const std::string one = document(part, "One");
  const std::string two = document(part, "Two");
  reload();
  navigator.selectFolder(part, false);
  navigator.selectDocument(two, false, false);
  loop.runUntilIdle();

  frame::DeviceSettingsFeature relaunchedDevice{records, chrome};
  Navigator relaunched{
      {loop, loader, api, relaunchedDevice, saveStatus, offlineStore, treeOps, network}};
  EXPECT_EQ(relaunched.selection().folderId, part);
  EXPECT_EQ(relaunched.selection().documentId, two);

  ASSERT_TRUE(run(api::trashDocument(api, two)).ok());
  ASSERT_TRUE(run(relaunched.reloadAndSelect({})).ok());
  EXPECT_EQ(relaunched.selection().documentId, one) << "the first of the saved folder";
}

TEST_F(NavigatorTest, MultipleSelectionShowsTheCombinedReadingView) {
  const std::string a = document(std::nullopt, "A");
  const std::string b = document(std::nullopt, "B");
  ASSERT_TRUE(
      run(api::saveDocumentContent(api, a, json::parse(R"({"type":"doc"})"), "one two", {})).ok());
  reload();
  navigator.selectDocument(a, false, false);
  EXPECT_FALSE(navigator.state().reading);
  navigator.selectDocument(b, false, true);
  const auto& reading = navigator.state().reading;
  ASSERT_TRUE(reading);
  ASSERT_EQ(reading->documents.size(), 2u);
  EXPECT_EQ(reading->documents[0].text, "one two");
  EXPECT_EQ(reading->words, 2u);
}

TEST_F(NavigatorTest, OfflineChangesShowAtOnceAndArriveUnderTheirRealIds) {
  const std::string part = folder(std::nullopt, "Part");
  reload();
  navigator.selectFolder(part, false);

  http.offline = true;
  ASSERT_TRUE(run(navigator.createDocument(std::nullopt)).ok());
  ASSERT_TRUE(navigator.selection().documentId);
  const std::string local = *navigator.selection().documentId;
  EXPECT_TRUE(offline::isTemporaryId(local)) << local;
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"New document"}))
      << "shown at the end of its folder until the connection returns";
  EXPECT_EQ(statusText(), id(tr("Created document"))) << "kept on the device counts as done";
  ASSERT_TRUE(run(navigator.rename(local, "Prologue")).ok());
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Prologue"}));

  http.offline = false;
  offline::Replay replay{api, offlineStore, network, {}};
  auto sent = run(replay.replayTreeOps());
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  EXPECT_EQ(sent->sent, 2);
  ASSERT_TRUE(sent->idMap.contains(local));
  const std::string real = sent->idMap.at(local);
  ASSERT_TRUE(run(navigator.followReplay(sent->idMap)).ok());
  EXPECT_EQ(navigator.selection().documentId, real) << "the selection follows the real id";
  EXPECT_EQ(navigator.selection().selectedIds, (std::vector<std::string>{real}));
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Prologue"})) << "once, under its real id";
  const Node* arrived = servedNode(real);
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(arrived->title, "Prologue");
  EXPECT_EQ(arrived->parentId, part);
}

TEST(NavigatorStore, Shape) {
  NavigatorState empty;
  NavigatorState full;
  full.projects = {{"p1", "Novel", "fiction", "auto", "en", false, 2},
                   {"p2", "Sample", "nonfiction", "it", std::nullopt, true, 0}};
  full.selection.projectId = "p1";
  full.selection.documentId = "d1";
  full.selection.selectedIds = {"d1", "d2"};
  full.selection.anchorId = "d1";
  full.tree = TreeView{BriefState::Final, {{"s1", "characters", 3}}, {{"f1", "Part", 0}}};
  full.listing = ListingView{std::nullopt,
                             "Novel",
                             true,
                             {{ListingRow::Kind::Document, "d1", "One", 0, "draft", 0},
                              {ListingRow::Kind::Section, "f1", "Part", 0, "", 1},
                              {ListingRow::Kind::Document, "d2", "Two", 1, "canon", 0}}};
  full.creating = Creating{"document", "f1"};
  full.notice = TrashNotice{1, "Old chapter", "document", "d3"};
  full.trashFlash = 1;
  full.reading = ReadingView{{{"d1", "One", "draft", "one"}, {"d2", "Two", "canon", ""}}, 1, 3};
  store::testing::expectStoreShape("navigator", {{"empty", toJson(empty)}, {"full", toJson(full)}});
}

} // namespace
} // namespace wrendle::client::workspace
