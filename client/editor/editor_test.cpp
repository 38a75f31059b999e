// The editor's saving against the real service on loopback, on the loop's fake clock: the
// autosave's timing, the journal on the device, accepted, failed (parked) and refused saves, the
// conflict dialog and its copy, the pulse and content from elsewhere.
#include "base/runtime/manual_loop.hpp"
#include "client/editor/editor.hpp"
#include "client/frame/device_store.hpp"
#include "client/frame/save_status.hpp"
#include "client/frame/workspace_loader.hpp"
#include "client/offline/tree_ops.hpp"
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
#include <httplib.h>
#include <thread>

namespace wrendle::client::editor {
namespace {

using client::testing::LoopbackHttp;
using frame::SaveState;
using nlohmann::json;
using runtime::Millis;
using ::wrendle::service::testing::FormBrowser;
using ::wrendle::service::testing::RunningService;
using ::wrendle::service::testing::SuiteService;
using ::wrendle::service::testing::TempDir;
namespace api = service::api;

json paragraph(const std::string& text) {
  json p = {{"type", "paragraph"}};
  if (!text.empty()) {
    p["content"] = json::array({{{"type", "text"}, {"text", text}}});
  }
  return {{"type", "doc"}, {"content", json::array({p})}};
}

class EditorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { service_ = &suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }

  // Each test signs in as an account of its own with one project holding the documents
  // "Chapter" (with stored text) and "Other", and opens "Chapter" in the editor.
  void SetUp() override {
    static int accounts = 0;
    browser.email = "writer" + std::to_string(++accounts) + "@example.com";
    ASSERT_TRUE(service_->service().addAccount(browser.email, "Writer", browser.password));
    api.setTokenProvider([this] { return session.readAccessToken(); });
    ASSERT_TRUE(run(session.signIn()).ok());
    auto created = run(api::createProject(api, "Novel", "fiction", "A brief."));
    ASSERT_TRUE(created.ok()) << created.error().message;
    projectId = *created;
    chapter = document("Chapter");
    other = document("Other");
    const Content stored = contentOf(paragraph("The stored text."));
    ASSERT_TRUE(run(api::saveDocumentContent(api, chapter, stored.tree, stored.text, {})).ok());
    ASSERT_TRUE(run(loader.load()).ok());
    navigator.onPublished([this] { editor.sync(); });
    editor.pageShown();
    open(chapter);
  }
  void TearDown() override { navigator.onPublished(nullptr); }

  template <typename T> Result<T> run(runtime::Task<T> task) {
    return runtime::runSync(loop, std::move(task));
  }
  std::string document(std::string title) {
    auto id = run(api::createDocument(api, projectId, std::nullopt, std::move(title)));
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : "";
  }
  void open(const std::string& id) {
    ASSERT_TRUE(run(navigator.reloadAndSelect({id, projectId, {}, "document"})).ok());
    ASSERT_EQ(editor.state().documentId, id);
  }
  // One edit as the page reports it: the change, then its snapshot (journalled).
  void type(const std::string& text, std::string save = "none") {
    const EditorState& s = editor.state();
    ++seq;
    editor.changed(*s.documentId, s.instance, seq);
    auto kept =
        run(editor.snapshot(*s.documentId, s.instance, seq, contentOf(paragraph(text)), save));
    ASSERT_TRUE(kept.ok()) << kept.error().message;
  }
  // A snapshot as the page sends it, with what the core should take from it: the text of the
  // tree `expected`, or a refusal (nullopt).
  struct SnapshotRow {
    const char* label;
    PageSnapshot page;
    std::int64_t instance;
    std::optional<json> expected;
  };
  // Hands the rows' snapshots to the core in turn, numbered from 1.
  void takeInTurn(std::vector<SnapshotRow> rows) {
    std::int64_t numbered = 0;
    for (SnapshotRow& row : rows) {
      Result<Content> taken =
          editor.takeSnapshot(chapter, row.instance, ++numbered, std::move(row.page));
      if (!row.expected) {
        EXPECT_FALSE(taken.ok()) << row.label;
        continue;
      }
      ASSERT_TRUE(taken.ok()) << row.label << ": " << taken.error().message;
      EXPECT_EQ(taken->text, contentOf(*row.expected).text) << row.label;
    }
  }
  // Lets the fake clock run `ms`, firing timers (the service answers at once).
  void wait(std::int64_t ms) {
    loop.advance(Millis{ms});
    loop.runUntilIdle();
  }
  json served(const std::string& id) {
    auto d = run(api::document(api, id));
    EXPECT_TRUE(d.ok());
    return d.ok() ? *d : json();
  }
  std::string owner() const { return loader.state().ownerId.value_or(""); }
  ports::FakeOfflineDatabase::Account& onDevice() { return database.accounts[owner()]; }
  std::vector<runtime::MonoTime> saveStarts() const {
    std::vector<runtime::MonoTime> at;
    for (const auto& [when, s] : reports) {
      if (s.status == SaveState::Saving) {
        at.push_back(when);
      }
    }
    return at;
  }
  std::string lastMessage() const {
    const auto& m = saveStatus.current().message;
    return m ? std::string(m->id()) : "";
  }
  static std::string id(const i18n::Message& m) { return std::string(m.id()); }
  // The connector's authorization (a token of this account's).
  httplib::Headers connectorAuth() {
    auto token = run(api.post("/api/v1/connector/token", json::object()));
    EXPECT_TRUE(token.ok()) << token.error().message;
    const std::string bearer = token.ok() ? token->value("connectorToken", std::string()) : "";
    return {{"Authorization", "Bearer " + bearer}};
  }
  // The connector writes `text` into `documentId` as "Claude".
  void connectorWrites(const std::string& documentId, const std::string& text) {
    httplib::Client connector("127.0.0.1", service_->port());
    const Content c = contentOf(paragraph(text));
    json body = {{"client", "Claude"}, {"contentJson", c.tree}, {"contentText", c.text}};
    auto wrote = connector.Put("/connector/v1/documents/" + documentId + "/content",
                               connectorAuth(), body.dump(), "application/json");
    ASSERT_TRUE(wrote);
    ASSERT_EQ(wrote->status, 200) << wrote->body;
  }
  // The connector reads `documentId` as "Claude".
  void connectorReads(const std::string& documentId) {
    httplib::Client connector("127.0.0.1", service_->port());
    auto read =
        connector.Get("/connector/v1/documents/" + documentId + "?client=Claude", connectorAuth());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->status, 200) << read->body;
  }
  // Another client saves `text` over the stored version, as a replacement across the project
  // does; answers the document as the replacement lists it.
  json savedElsewhere(const std::string& documentId, const std::string& text) {
    const Content c = contentOf(paragraph(text));
    const json before = served(documentId);
    auto saved = run(api::saveDocumentContent(api, documentId, c.tree, c.text,
                                              before["updatedAt"].get<std::string>()));
    EXPECT_TRUE(saved.ok() && saved->ok);
    const json after = served(documentId);
    return {{"id", documentId},
            {"title", after["title"]},
            {"contentJson", after["contentJson"]},
            {"contentText", after["contentText"]},
            {"updatedAt", after["updatedAt"]}};
  }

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
  offline::AccountProvider account = [this]() -> std::optional<std::string> {
    return loader.state().ownerId;
  };
  offline::OfflineStore offlineStore{loop, database, account};
  offline::OfflineTreeOps treeOps{api, offlineStore, network};
  workspace::Navigator navigator{
      {loop, loader, api, device, saveStatus, offlineStore, treeOps, network}};
  EditorFeature editor{
      {loop, loader, api, navigator, saveStatus, offlineStore, database, account, network}};
  std::vector<std::pair<runtime::MonoTime, frame::SaveStatus>> reports;
  store::LiveView<frame::SaveStatus>::Connection statusLog = saveStatus.view().connect(
      [this](const frame::SaveStatus& s) { reports.emplace_back(loop.now(), s); });
  std::string projectId, chapter, other;
  std::int64_t seq = 0;

  static inline SuiteService suite_;
  static inline RunningService* service_ = nullptr;
};

TEST_F(EditorTest, OpeningLoadsTheStoredTreeAndItsMarkdown) {
  const EditorState& s = editor.state();
  ASSERT_TRUE(s.load);
  EXPECT_EQ(s.load->reason, "open");
  EXPECT_EQ(s.load->baseSeq, 0);
  EXPECT_EQ(s.load->tree, contentOf(paragraph("The stored text.")).tree);
  EXPECT_EQ(s.load->markdown, "The stored text.");
  EXPECT_EQ(s.title, "Chapter");
  const std::int64_t first = s.instance;
  open(other);
  EXPECT_EQ(editor.state().instance, first + 1) << "another document is another instance";
}

TEST_F(EditorTest, ContinuousTypingSavesAtFifteenThirtyAndTwoSecondsAfterTheLastEdit) {
  const runtime::MonoTime start = loop.now();
  reports.clear();
  for (int i = 0; i <= 80; ++i) { // an edit every 500 ms for 40 s
    type("Typing " + std::to_string(i));
    if (i < 80) {
      wait(500);
    }
  }
  wait(5000);
  std::vector<double> seconds;
  for (runtime::MonoTime at : saveStarts()) {
    seconds.push_back(std::chrono::duration<double>(at - start).count());
  }
  ASSERT_EQ(seconds.size(), 3u) << ::testing::PrintToString(seconds);
  EXPECT_NEAR(seconds[0], 15.0, 0.6);
  EXPECT_NEAR(seconds[1], 30.0, 0.6);
  EXPECT_NEAR(seconds[2], 42.0, 0.1);
  EXPECT_EQ(served(chapter)["contentText"], "Typing 80");
  EXPECT_FALSE(editor.state().autosaveScheduled);
}

TEST_F(EditorTest, ASnapshotIsOnTheDeviceBeforeItsAnswerAndGoesOnceSaved) {
  const EditorState& s = editor.state();
  editor.changed(*s.documentId, s.instance, 1);
  auto task = editor.snapshot(*s.documentId, s.instance, 1, contentOf(paragraph("Kept")), "none");
  const int before = database.writes;
  auto answered = run(std::move(task));
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(*answered, 1);
  EXPECT_EQ(database.writes, before + 1);
  ASSERT_TRUE(onDevice().editorSnapshots.contains(chapter));
  EXPECT_EQ(json::parse(onDevice().editorSnapshots[chapter])["contentText"], "Kept");
  EXPECT_TRUE(s.autosaveScheduled);
  wait(2000);
  EXPECT_EQ(served(chapter)["contentText"], "Kept");
  EXPECT_FALSE(onDevice().editorSnapshots.contains(chapter)) << "cleared once accepted";
  EXPECT_EQ(editor.state().updatedAt, served(chapter)["updatedAt"]);
}

// The page sends a snapshot whole, then edits of the one before it: the core applies each to
// the snapshot it kept, and refuses an edit on any other base or out of its range.
TEST_F(EditorTest, SnapshotEditsBuildOnTheSnapshotKept) {
  const std::int64_t instance = editor.state().instance;
  auto whole = [](std::string view, std::string markdown) {
    PageSnapshot page{std::move(view), json(), std::move(markdown), std::nullopt, 0};
    return page;
  };
  auto textEdit = [](std::string view, std::int64_t base, std::int64_t from, std::int64_t to,
                     std::string text) {
    return PageSnapshot{std::move(view), json(), std::nullopt,
                        SnapshotEdit{from, to, std::move(text), json()}, base};
  };
  // "Café ☕ 𝄞 end": é and ☕ are one UTF-16 unit each, 𝄞 two (offsets 7 and 8).
  const std::string start = "Caf\u00e9 \u2615 \U0001D11E end";
  std::vector<SnapshotRow> rows;
  rows.push_back({"whole", whole("hybrid", start), instance, paragraph(start)});
  rows.push_back({"past a character beyond the basic plane", textEdit("hybrid", 1, 10, 13, "fin"),
                  instance, paragraph("Caf\u00e9 \u2615 \U0001D11E fin")});
  rows.push_back({"an insertion at the start", textEdit("hybrid", 2, 0, 0, "\u00ab "), instance,
                  paragraph("\u00ab Caf\u00e9 \u2615 \U0001D11E fin")});
  rows.push_back({"on an older seq", textEdit("hybrid", 2, 0, 0, "x"), instance, std::nullopt});
  rows.push_back({"after a refusal, on no base at all", textEdit("hybrid", 3, 0, 0, "x"), instance,
                  std::nullopt});
  rows.push_back({"whole again", whole("hybrid", start), instance, paragraph(start)});
  rows.push_back(
      {"inside a surrogate pair", textEdit("hybrid", 6, 8, 9, "x"), instance, std::nullopt});
  rows.push_back({"whole once more", whole("hybrid", start), instance, paragraph(start)});
  rows.push_back({"past the end", textEdit("hybrid", 8, 13, 14, "x"), instance, std::nullopt});
  rows.push_back({"whole in another view", whole("markup", start), instance, paragraph(start)});
  rows.push_back(
      {"on the other view's base", textEdit("hybrid", 10, 0, 0, "x"), instance, std::nullopt});
  rows.push_back({"whole", whole("markup", start), instance, paragraph(start)});
  rows.push_back(
      {"from another instance", textEdit("markup", 12, 0, 0, "x"), instance + 1, std::nullopt});
  takeInTurn(std::move(rows));
}

TEST_F(EditorTest, AConversionAfterAFlushTakesTheSnapshotKept) {
  const std::int64_t instance = editor.state().instance;
  const std::string text = "The *first* text.";
  const std::string edited = "The *first* text!";
  ASSERT_TRUE(
      editor.takeSnapshot(chapter, instance, 1, {"hybrid", json(), text, std::nullopt, 0}).ok());
  // The text given: the kept parse when it is the snapshot's text, once; a parse otherwise.
  EXPECT_EQ(editor.convert(chapter, "tree", "Other.")["tree"], treeOf("Other."));
  EXPECT_EQ(editor.convert(chapter, "tree", text)["tree"], treeOf(text));
  EXPECT_EQ(editor.convert(chapter, "tree", text)["tree"], treeOf(text));
  ASSERT_TRUE(
      editor.takeSnapshot(chapter, instance, 2, {"markup", json(), text, std::nullopt, 0}).ok());
  ASSERT_TRUE(editor
                  .takeSnapshot(chapter, instance, 3,
                                {"markup", json(), std::nullopt,
                                 SnapshotEdit{16, 17, std::string("!"), json()}, 2})
                  .ok());
  // The snapshot kept by its number: the answer, or a refusal (null).
  struct Row {
    const char* label;
    std::string documentId;
    std::int64_t instance, seq;
    const char* to;
    json answer;
  };
  const Row markdownRows[] = {
      {"the edited snapshot kept", chapter, instance, 3, "tree", {{"tree", treeOf(edited)}}},
      {"again, its parse taken", chapter, instance, 3, "tree", {{"tree", treeOf(edited)}}},
      {"an older snapshot", chapter, instance, 2, "tree", nullptr},
      {"another instance", chapter, instance + 1, 3, "tree", nullptr},
      {"another document", other, instance, 3, "tree", nullptr},
      {"into the form it is in", chapter, instance, 3, "markdown", nullptr},
  };
  auto check = [&](const Row& row) {
    Result<json> got = editor.convertKept(row.documentId, row.to, row.instance, row.seq);
    if (row.answer.is_null()) {
      EXPECT_FALSE(got.ok()) << row.label;
      return;
    }
    ASSERT_TRUE(got.ok()) << row.label << ": " << got.error().message;
    EXPECT_EQ(*got, row.answer) << row.label;
  };
  for (const Row& row : markdownRows) {
    check(row);
  }
  ASSERT_TRUE(
      editor
          .takeSnapshot(chapter, instance, 4,
                        {"formatted", paragraph("Formatted text."), std::nullopt, std::nullopt, 0})
          .ok());
  const Row treeRows[] = {
      {"a formatted snapshot", chapter, instance, 4, "markdown", {{"markdown", "Formatted text."}}},
      {"a formatted snapshot into a tree", chapter, instance, 4, "tree", nullptr},
  };
  for (const Row& row : treeRows) {
    check(row);
  }
  // A formatted snapshot holds no Markdown: converting the empty text is not its tree.
  EXPECT_EQ(editor.convert(chapter, "tree", "")["tree"], treeOf(""));
}

TEST_F(EditorTest, TreeSnapshotEditsReplaceARunOfTopLevelBlocks) {
  const std::int64_t instance = editor.state().instance;
  auto doc = [](std::vector<std::string> texts) {
    json blocks = json::array();
    for (const std::string& text : texts) {
      blocks.push_back(paragraph(text)["content"][0]);
    }
    return json{{"type", "doc"}, {"content", blocks}};
  };
  auto blocksEdit = [&](std::int64_t base, std::int64_t from, std::int64_t to,
                        std::vector<std::string> texts) {
    return PageSnapshot{"formatted", json(), std::nullopt,
                        SnapshotEdit{from, to, std::nullopt, doc(std::move(texts))["content"]},
                        base};
  };
  const json first = doc({"One", "Two", "Three"});
  std::vector<SnapshotRow> rows;
  rows.push_back(
      {"whole", PageSnapshot{"formatted", first, std::nullopt, std::nullopt, 0}, instance, first});
  rows.push_back({"one block changed", blocksEdit(1, 1, 2, {"Two!"}), instance,
                  doc({"One", "Two!", "Three"})});
  rows.push_back({"a block split in two", blocksEdit(2, 2, 3, {"Th", "ree"}), instance,
                  doc({"One", "Two!", "Th", "ree"})});
  rows.push_back({"blocks joined at the start", blocksEdit(3, 0, 2, {"OneTwo!"}), instance,
                  doc({"OneTwo!", "Th", "ree"})});
  rows.push_back({"a block appended", blocksEdit(4, 3, 3, {"Four"}), instance,
                  doc({"OneTwo!", "Th", "ree", "Four"})});
  rows.push_back({"beyond the blocks", blocksEdit(5, 5, 6, {"x"}), instance, std::nullopt});
  takeInTurn(std::move(rows));
}

TEST_F(EditorTest, AnAutoVersionIsReportedOpenly) {
  const json before = served(chapter);
  type("A different text");
  wait(2000);
  EXPECT_EQ(lastMessage(), id(i18n::tr("Autosaved version")));
  EXPECT_EQ(saveStatus.current().scope, frame::SaveScope::Version);
  EXPECT_FALSE(saveStatus.current().quiet);
  EXPECT_EQ(served(chapter)["versionCount"], before["versionCount"].get<int>() + 1);
}

TEST_F(EditorTest, AFailedSaveIsParkedAndReportedAsQuietlySaved) {
  http.offline = true;
  type("Written offline");
  wait(2000);
  EXPECT_EQ(saveStatus.current().status, SaveState::Saved);
  EXPECT_TRUE(saveStatus.current().quiet);
  EXPECT_TRUE(editor.state().parked);
  ASSERT_TRUE(onDevice().pendingSaves.contains(chapter));
  EXPECT_EQ(json::parse(onDevice().pendingSaves[chapter])["contentText"], "Written offline");
  EXPECT_FALSE(onDevice().editorSnapshots.contains(chapter)) << "cleared once parked";

  // Back online: the parked save goes out on the trigger and the badge goes.
  http.offline = false;
  editor.sendParked();
  loop.runUntilIdle();
  EXPECT_EQ(served(chapter)["contentText"], "Written offline");
  EXPECT_FALSE(onDevice().pendingSaves.contains(chapter));
  EXPECT_FALSE(editor.state().parked);
}

TEST_F(EditorTest, SwitchingDocumentsWithAnUnsavedEditLosesNothing) {
  type("Not yet saved");
  ASSERT_TRUE(editor.state().autosaveScheduled);
  open(other);
  loop.runUntilIdle();
  EXPECT_EQ(served(chapter)["contentText"], "Not yet saved");
  EXPECT_FALSE(editor.state().autosaveScheduled);
}

TEST_F(EditorTest, AFlushOfASurfaceThatIsGoneIsSavedAtOnce) {
  const std::int64_t instance = editor.state().instance;
  open(other);
  auto kept =
      run(editor.snapshot(chapter, instance, 3, contentOf(paragraph("Last words")), "none"));
  ASSERT_TRUE(kept.ok());
  loop.runUntilIdle();
  EXPECT_EQ(served(chapter)["contentText"], "Last words");
}

TEST_F(EditorTest, ARefusedSaveOpensOneDialogAndKeepEditingCopiesTheNewestText) {
  type("The author's first words");
  wait(2000); // accepted: the base is now the stored version
  connectorWrites(chapter, "The assistant's text");
  type("The author's second words");
  wait(2000);
  ASSERT_TRUE(editor.state().conflict);
  EXPECT_EQ(editor.state().conflict->writtenBy, "Claude");
  EXPECT_EQ(saveStatus.current().status, SaveState::Error);
  const std::int64_t dialog = editor.state().conflict->serial;

  type("The author's newest words", "quiet");
  loop.runUntilIdle();
  ASSERT_TRUE(editor.state().conflict);
  EXPECT_EQ(editor.state().conflict->serial, dialog) << "no second dialog";

  ASSERT_TRUE(run(editor.conflictAnswer(chapter, "keep")).ok());
  loop.runUntilIdle();
  EXPECT_EQ(lastMessage(), id(i18n::tr("Kept your version as a new document")));
  EXPECT_EQ(served(chapter)["contentText"], "The assistant's text");
  const auto copy = editor.state().documentId;
  ASSERT_TRUE(copy && *copy != chapter) << "the copy is selected";
  const json kept = served(*copy);
  EXPECT_EQ(kept["contentText"], "The author's newest words");
  EXPECT_TRUE(kept["title"].get<std::string>().starts_with("Conflict (")) << kept["title"];
  EXPECT_TRUE(kept["title"].get<std::string>().ends_with(") Chapter")) << kept["title"];
  EXPECT_FALSE(editor.state().conflict);
}

TEST_F(EditorTest, ReloadLatestShowsTheStoredVersion) {
  connectorWrites(chapter, "The assistant's text");
  type("The author's words");
  wait(2000);
  ASSERT_TRUE(editor.state().conflict);
  EXPECT_EQ(lastMessage(), id(i18n::tr("{writtenBy} changed this document.")));
  ASSERT_TRUE(run(editor.conflictAnswer(chapter, "reload")).ok());
  ASSERT_TRUE(editor.state().load);
  EXPECT_EQ(editor.state().load->reason, "reload");
  EXPECT_EQ(editor.state().load->tree, contentOf(paragraph("The assistant's text")).tree);
  EXPECT_EQ(editor.state().documentId, chapter);
  type("Typed after the reload");
  wait(2000);
  EXPECT_EQ(served(chapter)["contentText"], "Typed after the reload");
}

TEST_F(EditorTest, APulseLoadsWhatWasWrittenElsewhereAndNothingWhenUnchanged) {
  const std::int64_t serial = editor.state().load->serial;
  wait(15'000); // a pulse with the same updatedAt
  EXPECT_EQ(editor.state().load->serial, serial) << "nothing reloaded";

  connectorWrites(chapter, "The assistant's text");
  wait(15'000);
  ASSERT_TRUE(editor.state().load);
  EXPECT_EQ(editor.state().load->reason, "elsewhere");
  EXPECT_EQ(editor.state().load->tree, contentOf(paragraph("The assistant's text")).tree);
  EXPECT_EQ(lastMessage(), id(i18n::tr("{client} wrote here")));
  EXPECT_EQ(editor.state().updatedAt, served(chapter)["updatedAt"]);
}

TEST_F(EditorTest, ALoadTheEditorRefusesDoesNotOverwriteTheAuthor) {
  connectorWrites(chapter, "The assistant's text");
  wait(15'000);
  ASSERT_TRUE(editor.state().load);
  ASSERT_EQ(editor.state().load->reason, "elsewhere");
  // The page had typed before the load arrived; the core hears of the edit with the refusal.
  seq = 1;
  editor.loadRefused(chapter, editor.state().instance, editor.state().load->serial, seq);
  EXPECT_TRUE(editor.state().autosaveScheduled);
  EXPECT_FALSE(editor.state().load) << "nothing left for the page to apply";
  type("The author's words");
  wait(2000);
  ASSERT_TRUE(editor.state().conflict) << "the save is refused, never overwrites";
  EXPECT_EQ(served(chapter)["contentText"], "The assistant's text");
}

TEST_F(EditorTest, ASnapshotLeftByAnEarlierRunIsOfferedAndRestored) {
  json snapshot = {{"documentId", other},
                   {"launch", 1},
                   {"instance", 1},
                   {"seq", 9},
                   {"contentJson", contentOf(paragraph("Never sent")).tree},
                   {"contentText", "Never sent"},
                   {"at", "2999-01-01T00:00:00.000Z"}};
  onDevice().editorSnapshots[other] = snapshot.dump();
  open(other);
  loop.runUntilIdle();
  ASSERT_TRUE(editor.state().recovered);
  EXPECT_EQ(editor.state().recovered->seq, 9);
  EXPECT_EQ(editor.state().recovered->chars, 10);
  ASSERT_TRUE(run(editor.recover(other, "restore")).ok());
  loop.runUntilIdle();
  EXPECT_FALSE(editor.state().recovered);
  ASSERT_TRUE(editor.state().load);
  EXPECT_EQ(editor.state().load->reason, "restore");
  EXPECT_EQ(served(other)["contentText"], "Never sent");
  EXPECT_FALSE(onDevice().editorSnapshots.contains(other));

  // An older snapshot than the stored text is not offered; discarding clears it.
  snapshot["at"] = "2000-01-01T00:00:00.000Z";
  onDevice().editorSnapshots[chapter] = snapshot.dump();
  open(chapter);
  loop.runUntilIdle();
  EXPECT_FALSE(editor.state().recovered);
}

TEST_F(EditorTest, ASaveRefusedAfterTheAuthorLeftOpensTheDialogOnReturn) {
  type("Words before leaving");
  connectorWrites(chapter, "The assistant's text");
  open(other); // the edit is saved at once, and refused
  loop.runUntilIdle();
  EXPECT_FALSE(editor.state().conflict);
  open(chapter);
  ASSERT_TRUE(editor.state().conflict);
  EXPECT_EQ(editor.state().conflict->writtenBy, "Claude");
  ASSERT_TRUE(run(editor.conflictAnswer(chapter, "keep")).ok());
  loop.runUntilIdle();
  const auto copy = editor.state().documentId;
  ASSERT_TRUE(copy && *copy != chapter);
  EXPECT_EQ(served(*copy)["contentText"], "Words before leaving");
}

TEST_F(EditorTest, AReplacementAcrossTheProjectShowsWithoutASaveAndWinsOverPendingEdits) {
  type("Typed before the replacement");
  ASSERT_TRUE(editor.state().autosaveScheduled);
  const json replaced = savedElsewhere(chapter, "The replaced text");
  const json otherReplaced = savedElsewhere(other, "Other, replaced");
  editor.documentsReplaced(json::array({replaced, otherReplaced}));
  loop.runUntilIdle();
  const EditorState& s = editor.state();
  ASSERT_TRUE(s.load);
  EXPECT_EQ(s.load->reason, "replaced");
  EXPECT_EQ(s.load->tree, contentOf(paragraph("The replaced text")).tree);
  EXPECT_EQ(s.load->markdown, "The replaced text");
  EXPECT_FALSE(s.autosaveScheduled);
  EXPECT_EQ(s.updatedAt, replaced["updatedAt"]);
  EXPECT_FALSE(onDevice().editorSnapshots.contains(chapter)) << "the older text is not kept";
  const json* inMemory = nullptr;
  for (const json& d : loader.workspace()->projects[0]["documents"]) {
    if (d["id"] == chapter) {
      inMemory = &d;
    }
  }
  ASSERT_NE(inMemory, nullptr);
  EXPECT_EQ((*inMemory)["contentText"], "The replaced text");
  EXPECT_EQ((*inMemory)["updatedAt"], replaced["updatedAt"]);
  wait(20'000);
  EXPECT_EQ(served(chapter)["contentText"], "The replaced text") << "nothing saved over it";
  EXPECT_FALSE(editor.state().conflict);

  // The page was ahead: the replacement is offered again on its seq and nothing is saved.
  seq = 1;
  editor.loadRefused(chapter, s.instance, s.load->serial, seq);
  ASSERT_TRUE(editor.state().load);
  EXPECT_EQ(editor.state().load->reason, "replaced");
  EXPECT_EQ(editor.state().load->baseSeq, seq);
  EXPECT_FALSE(editor.state().autosaveScheduled);

  // Typing on the replaced text saves on its base, unrefused.
  type("Typed after the replacement");
  wait(2000);
  EXPECT_EQ(served(chapter)["contentText"], "Typed after the replacement");
  EXPECT_FALSE(editor.state().conflict);
  open(other);
  EXPECT_EQ(editor.state().load->tree, contentOf(paragraph("Other, replaced")).tree);
}

TEST(EditorAnchor, ANoteOnTheSourceLiesWhereItsTextIsInTheTree) {
  struct Row {
    const char* name;
    std::string markdown, selected;
    std::int64_t occurrence;
    std::string quote;
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
  };
  using Range = std::pair<std::int64_t, std::int64_t>;
  const Row rows[] = {
      {"the k-th occurrence", "One wet day, one wet night.", "wet", 2, "wet", Range{18, 21}},
      {"in a later block", "First.\n\nSecond wet.", "wet", 1, "wet", Range{16, 19}},
      {"markup: the quote", "**Bold** words", "**Bold** words", 1, "Bold words", Range{1, 11}},
      {"fewer occurrences: the quote's first", "wet and wet", "wet", 3, "wet", Range{1, 4}},
      {"after a hidden note", "A <!-- wrendle-note:n1 x --> wet day", "wet", 1, "wet", Range{3, 6}},
      {"never across two blocks", "One.\n\nTwo.", "One.\n\nTwo.", 1, "One.\n\nTwo.", std::nullopt},
      {"nowhere", "One wet day", "dry", 1, "dry", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(anchorInSource(row.markdown, row.selected, row.occurrence, row.quote), row.range)
        << row.name;
  }
}

TEST_F(EditorTest, NotesAddedOnTheSourceAreAnchoredEditedAndPlacedInTheMarkdown) {
  auto created =
      run(editor.addSourceNote(chapter, "The stored text.", "stored", 1, "stored", "Check"));
  ASSERT_TRUE(created.ok()) << created.error().message;
  ASSERT_EQ(editor.state().notes.size(), 1u) << "reloaded with the new note";
  const EditorNote& note = editor.state().notes[0];
  EXPECT_EQ(note.id, *created);
  EXPECT_EQ(note.rangeFrom, 5);
  EXPECT_EQ(note.rangeTo, 11);
  EXPECT_EQ(note.body, "Check");
  const json tree = contentOf(paragraph("The stored text.")).tree;
  EXPECT_EQ(editor.convert(chapter, "markdown", tree)["markdown"],
            "The stored <!-- wrendle-note:" + *created + " Check --> text.");

  ASSERT_TRUE(run(editor.editNote(chapter, *created, "Check the year")).ok());
  ASSERT_EQ(editor.state().notes.size(), 1u);
  EXPECT_EQ(editor.state().notes[0].body, "Check the year");

  // An ignored note stays in the list but not in the Markdown; reading Markdown drops comments.
  ASSERT_TRUE(run(api::setAnnotationState(api, *created, "ignored")).ok());
  ASSERT_TRUE(run(navigator.reloadAndSelect({})).ok());
  EXPECT_EQ(editor.state().notes.at(0).state, "ignored");
  EXPECT_EQ(editor.convert(chapter, "markdown", tree)["markdown"], "The stored text.");
  EXPECT_EQ(
      editor.convert(chapter, "tree", "The stored <!-- wrendle-note:x Gone --> text.")["tree"],
      tree);
}

TEST_F(EditorTest, ASelectionThatCannotBeAnchoredIsReportedAndMakesNoNote) {
  auto created =
      run(editor.addSourceNote(chapter, "The stored text.", "**nowhere**", 1, "nowhere", "Check"));
  EXPECT_FALSE(created.ok());
  EXPECT_EQ(saveStatus.current().status, SaveState::Error);
  EXPECT_EQ(saveStatus.current().scope, frame::SaveScope::Document);
  EXPECT_EQ(
      lastMessage(),
      id(i18n::tr("Could not anchor the note to that selection. Try selecting whole words.")));
  ASSERT_TRUE(run(navigator.reloadAndSelect({})).ok());
  EXPECT_TRUE(editor.state().notes.empty());
}

TEST_F(EditorTest, ARefusedPasteIsReportedOpenlyWithTheViewsLimit) {
  const i18n::Message markdownViews =
      i18n::tr("This paste is too large: Wrendle takes at most 5 MB at a time.");
  const i18n::Message formattedView = i18n::tr(
      "This paste is too large for the formatted view (1 MB at most). Try the markup view.");
  const struct {
    const char* view;
    const i18n::Message& message;
  } rows[] = {{"markup", markdownViews}, {"hybrid", markdownViews}, {"formatted", formattedView}};
  for (const auto& row : rows) {
    editor.pasteRefused(chapter, 6'000'000, row.view);
    EXPECT_EQ(saveStatus.current().status, SaveState::Error) << row.view;
    EXPECT_FALSE(saveStatus.current().quiet) << row.view;
    EXPECT_EQ(lastMessage(), id(row.message)) << row.view;
  }
}

TEST_F(EditorTest, ThePresenceBadgeShowsAReadingAssistantUntilDismissedOrStale) {
  EXPECT_FALSE(editor.state().presence);
  connectorReads(chapter);
  wait(15'000); // the next pulse brings the read
  ASSERT_TRUE(editor.state().presence);
  EXPECT_EQ(editor.state().presence->who, "Claude");

  editor.dismissPresence(chapter);
  EXPECT_FALSE(editor.state().presence) << "dismissed";
  wait(15'000);
  EXPECT_FALSE(editor.state().presence) << "the same read stays dismissed";
  std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a later read time on the service
  connectorReads(chapter);
  wait(15'000);
  EXPECT_TRUE(editor.state().presence) << "a newer read shows it again";

  // A write after the read is not someone working here, it is a change.
  connectorWrites(chapter, "The assistant's text");
  wait(15'000);
  EXPECT_FALSE(editor.state().presence);

  // Five minutes after the read, the 30 s check takes it away.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  connectorReads(chapter);
  wait(15'000);
  ASSERT_TRUE(editor.state().presence);
  wait(5 * 60 * 1000);
  EXPECT_FALSE(editor.state().presence);
}

TEST_F(EditorTest, ThePulseWaitsWhileThePageIsHidden) {
  const std::int64_t serial = editor.state().load->serial;
  editor.setVisible(false);
  connectorWrites(chapter, "The assistant's text");
  wait(60'000);
  EXPECT_EQ(editor.state().load->serial, serial) << "no pulse while hidden";
  editor.setVisible(true); // a pulse at once
  loop.runUntilIdle();
  ASSERT_TRUE(editor.state().load);
  EXPECT_EQ(editor.state().load->reason, "elsewhere");
  EXPECT_EQ(editor.state().load->tree, contentOf(paragraph("The assistant's text")).tree);
}

TEST_F(EditorTest, TheStoreShape) {
  EditorState closed;
  EditorState open;
  open.documentId = "d1";
  open.instance = 3;
  open.title = "Chapter";
  open.updatedAt = "2026-03-01T08:00:00.000Z";
  EditorLoad load;
  load.serial = 4;
  load.reason = "open";
  load.tree = paragraph("Text");
  load.markdown = "Text\n";
  open.load = load;
  EditorNote note;
  note.id = "a1";
  note.rangeFrom = 1;
  note.rangeTo = 5;
  note.state = "open";
  note.body = "Check";
  open.notes = {note};
  open.autosaveScheduled = true;
  open.parked = true;
  EditorState conflict = open;
  EditorConflict dialog;
  dialog.serial = 5;
  dialog.writtenBy = "Claude";
  conflict.conflict = dialog;
  EditorPresence presence;
  conflict.presence = presence;
  EditorRecovered recovered;
  recovered.serial = 6;
  recovered.seq = 12;
  recovered.chars = 40;
  recovered.at = "2026-03-01T08:01:00.000Z";
  conflict.recovered = recovered;
  store::testing::expectStoreShape(
      std::string(kEditorStore),
      {{"closed", toJson(closed)}, {"open", toJson(open)}, {"conflict", toJson(conflict)}});
}

} // namespace
} // namespace wrendle::client::editor
