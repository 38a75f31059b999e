// The save status: one shared report of the last save or tree change, shown in the header bar.
// Every feature that saves or changes the tree reports here; the page shows the message, or the
// default text of the status and scope when the report has none.
//
// The `saveStatus` store:
//
// | field     | type                                        | meaning                        |
// |-----------|---------------------------------------------|--------------------------------|
// | `status`  | "saved", "saving", "error"                  |                                |
// | `scope`   | "document", "project", "version", "settings" |                               |
// | `message` | message reference or null                   | null: the default text         |
// | `quiet`   | boolean                                     | a report the header may skip   |
//
// At start: saved, document, "Ready", not quiet. A report replaces every field. The default
// texts, built by the page from status and scope: "Saving document...", "Could not save
// document", "Saved document" and the same for project, version and settings (all twelve are in
// the catalogs: "Saving project...", "Could not save project", "Saved project", "Saving
// version...", "Could not save version", "Saved version", "Saving settings...", "Could not save
// settings", "Saved settings").
#pragma once

#include "client/i18n/message.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace wrendle::client::frame {

inline constexpr std::string_view kSaveStatusStore = "saveStatus";

enum class SaveState { Saved, Saving, Error };
enum class SaveScope { Document, Project, Version, Settings };

struct SaveStatus {
  SaveState status = SaveState::Saved;
  SaveScope scope = SaveScope::Document;
  std::optional<i18n::Message> message = i18n::tr("Ready");
  bool quiet = false;
  bool operator==(const SaveStatus&) const = default;
};
nlohmann::json toJson(const SaveStatus& status);

// The device-level channel: one report at a time, seen by the live page.
class SaveStatusFeature {
public:
  const SaveStatus& current() const { return current_; }
  void report(SaveState status, SaveScope scope, std::optional<i18n::Message> message = {},
              bool quiet = false);

  // The live generation's store connects here.
  store::LiveView<SaveStatus>& view() { return view_; }

private:
  SaveStatus current_;
  store::LiveView<SaveStatus> view_;
};

// One generation's `saveStatus` store.
class SaveStatusStore {
public:
  SaveStatusStore(ui::PageStream& stream, SaveStatusFeature& feature);
  SaveStatusStore(const SaveStatusStore&) = delete;
  SaveStatusStore& operator=(const SaveStatusStore&) = delete;

  const SaveStatus& state() const { return store_.state(); }

private:
  SaveStatusFeature& feature_;
  store::Store<SaveStatus> store_;
  store::LiveView<SaveStatus>::Connection live_;
};

} // namespace wrendle::client::frame
