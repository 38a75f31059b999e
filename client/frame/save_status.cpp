#include "client/frame/save_status.hpp"

#include <utility>

namespace wrendle::client::frame {

using nlohmann::json;

namespace {

const char* stateName(SaveState state) {
  switch (state) {
  case SaveState::Saved:
    return "saved";
  case SaveState::Saving:
    return "saving";
  case SaveState::Error:
    return "error";
  }
  return "saved";
}

const char* scopeName(SaveScope scope) {
  switch (scope) {
  case SaveScope::Document:
    return "document";
  case SaveScope::Project:
    return "project";
  case SaveScope::Version:
    return "version";
  case SaveScope::Settings:
    return "settings";
  }
  return "document";
}

} // namespace

json toJson(const SaveStatus& status) {
  return {{"status", stateName(status.status)},
          {"scope", scopeName(status.scope)},
          {"message", status.message ? status.message->toJson() : json()},
          {"quiet", status.quiet}};
}

void SaveStatusFeature::report(SaveState status, SaveScope scope,
                               std::optional<i18n::Message> message, bool quiet) {
  current_ = SaveStatus{status, scope, std::move(message), quiet};
  view_.show(current_);
}

SaveStatusStore::SaveStatusStore(ui::PageStream& stream, SaveStatusFeature& feature)
    : feature_(feature), store_(stream, std::string(kSaveStatusStore), feature.current()),
      live_(feature_.view().connect([this](const SaveStatus& s) { store_.publish(s); })) {}

} // namespace wrendle::client::frame
