#include "client/chat/stream_reducer.hpp"

#include "base/json.hpp"
#include "client/chat/partial_json.hpp"

#include <array>
#include <utility>

namespace wrendle::client::chat {

using nlohmann::json;

namespace {

using Applied = StreamReducer::Applied;

enum class Kind { String, Object, Boolean, Any };

bool isKind(const json& value, Kind kind) {
  switch (kind) {
  case Kind::String:
    return value.is_string();
  case Kind::Object:
    return value.is_object();
  case Kind::Boolean:
    return value.is_boolean();
  case Kind::Any:
    return true;
  }
  return false;
}

const char* kindName(Kind kind) {
  switch (kind) {
  case Kind::String:
    return "a string";
  case Kind::Object:
    return "an object";
  case Kind::Boolean:
    return "true or false";
  case Kind::Any:
    return "present";
  }
  return "";
}

Error malformed(std::string_view type, std::string_view member, Kind kind) {
  return Error::invalid("The stream sent a \"" + std::string(type) + "\" event whose \"" +
                        std::string(member) + "\" is not " + kindName(kind) + ".");
}

// A required member: present (not null, except for Kind::Any) and of its kind.
Result<const json*> need(const json& chunk, std::string_view type, const char* member, Kind kind) {
  const auto at = chunk.find(member);
  if (at == chunk.end() || (kind != Kind::Any && !isKind(*at, kind))) {
    return malformed(type, member, kind);
  }
  return &*at;
}

// An optional member: absent or null, else of its kind.
Result<const json*> optional(const json& chunk, std::string_view type, const char* member,
                             Kind kind) {
  const auto at = chunk.find(member);
  if (at == chunk.end() || at->is_null()) {
    return static_cast<const json*>(nullptr);
  }
  if (!isKind(*at, kind)) {
    return malformed(type, member, kind);
  }
  return &*at;
}

// The optional members every tool event may carry, checked together.
Result<void> checkToolOptions(const json& chunk, std::string_view type) {
  static constexpr std::array<std::pair<const char*, Kind>, 6> kOptions = {{
      {"providerExecuted", Kind::Boolean},
      {"providerMetadata", Kind::Object},
      {"toolMetadata", Kind::Object},
      {"dynamic", Kind::Boolean},
      {"title", Kind::String},
      {"preliminary", Kind::Boolean},
  }};
  for (const auto& [member, kind] : kOptions) {
    Result<const json*> read = optional(chunk, type, member, kind);
    if (!read.ok()) {
      return read.error();
    }
  }
  return {};
}

// Copies the optional members a tool event carries onto its part; the event's
// providerMetadata goes to `metadataMember` (call or result metadata).
void copyToolOptions(json& part, const json& chunk, const char* metadataMember) {
  for (const char* member : {"providerExecuted", "toolMetadata", "title", "preliminary"}) {
    if (chunk.contains(member) && !chunk[member].is_null()) {
      part[member] = chunk[member];
    }
  }
  if (chunk.contains("providerMetadata") && !chunk["providerMetadata"].is_null()) {
    part[metadataMember] = chunk["providerMetadata"];
  }
}

// "The stream sent "text-delta" for the text part "t1", which is not open: a "text-start" with
// that id must come first."
Error outOfOrder(std::string_view type, std::string_view what, std::string_view id,
                 std::string_view why, std::string_view start) {
  return Error::invalid("The stream sent \"" + std::string(type) + "\" for the " +
                        std::string(what) + " \"" + std::string(id) + "\", " + std::string(why) +
                        ": a \"" + std::string(start) + "\" with that id must come first.");
}

constexpr std::array<std::string_view, 6> kFinishReasons = {
    "stop", "length", "content-filter", "tool-calls", "error", "other"};

} // namespace

Result<Applied> StreamReducer::applyEvent(std::string_view data) {
  Result<json> chunk = parseJson(data);
  if (!chunk.ok()) {
    const std::string_view shown = data.substr(0, 200);
    return Error::invalid("The stream sent an event that is not valid JSON: " + std::string(shown));
  }
  return apply(*chunk);
}

void StreamReducer::mergeChunkMetadata(const json& chunk, Applied& applied) {
  const auto metadata = chunk.find("messageMetadata");
  if (metadata == chunk.end() || metadata->is_null()) {
    return;
  }
  if (!message_.metadata) {
    message_.metadata = json::object();
  }
  mergeMetadata(*message_.metadata, *metadata);
  applied.publish = true;
}

Result<Applied> StreamReducer::apply(const json& chunk) {
  if (!chunk.is_object() || !chunk.contains("type") || !chunk["type"].is_string()) {
    return Error::invalid("The stream sent an event without a \"type\".");
  }
  const std::string& type = chunk["type"].get_ref<const std::string&>();
  Applied applied;
  if (type.starts_with("text-") || type.starts_with("reasoning-")) {
    return textEvent(chunk, type);
  }
  if (type.starts_with("tool-")) {
    return toolEvent(chunk, type);
  }
  if (type.starts_with("data-")) {
    return dataEvent(chunk, type);
  }
  if (type == "start") {
    Result<const json*> id = optional(chunk, type, "messageId", Kind::String);
    Result<const json*> metadata = optional(chunk, type, "messageMetadata", Kind::Object);
    if (!id.ok() || !metadata.ok()) {
      return id.ok() ? metadata.error() : id.error();
    }
    if (*id != nullptr) {
      message_.id = (*id)->get<std::string>();
      applied.publish = true;
    }
    mergeChunkMetadata(chunk, applied);
    return applied;
  }
  if (type == "start-step") {
    message_.parts.push_back(json{{"type", "step-start"}});
    return applied;
  }
  if (type == "finish-step") {
    for (auto* open : {&openText_, &openReasoning_}) {
      for (const auto& [id, index] : *open) {
        message_.parts[index]["state"] = "done";
      }
      open->clear();
    }
    return applied;
  }
  if (type == "source-url" || type == "source-document" || type == "file") {
    static constexpr std::array<std::pair<std::string_view, std::array<const char*, 3>>, 3>
        kRequired = {{{"source-url", {"sourceId", "url", nullptr}},
                      {"source-document", {"sourceId", "mediaType", "title"}},
                      {"file", {"url", "mediaType", nullptr}}}};
    for (const auto& [name, members] : kRequired) {
      if (name != type) {
        continue;
      }
      for (const char* member : members) {
        if (member == nullptr) {
          continue;
        }
        if (Result<const json*> read = need(chunk, type, member, Kind::String); !read.ok()) {
          return read.error();
        }
      }
    }
    json part = chunk;
    if (part.contains("providerMetadata") && part["providerMetadata"].is_null()) {
      part.erase("providerMetadata");
    }
    message_.parts.push_back(std::move(part));
    applied.publish = true;
    return applied;
  }
  if (type == "message-metadata") {
    Result<const json*> metadata = optional(chunk, type, "messageMetadata", Kind::Object);
    if (!metadata.ok()) {
      return metadata.error();
    }
    mergeChunkMetadata(chunk, applied);
    return applied;
  }
  if (type == "finish") {
    Result<const json*> reason = optional(chunk, type, "finishReason", Kind::String);
    Result<const json*> metadata = optional(chunk, type, "messageMetadata", Kind::Object);
    if (!reason.ok() || !metadata.ok()) {
      return reason.ok() ? metadata.error() : reason.error();
    }
    if (*reason != nullptr) {
      const std::string name = (*reason)->get<std::string>();
      if (std::find(kFinishReasons.begin(), kFinishReasons.end(), name) == kFinishReasons.end()) {
        return Error::invalid("The stream sent a \"finish\" event with the unknown reason \"" +
                              name + "\".");
      }
      finishReason_ = name;
    }
    mergeChunkMetadata(chunk, applied);
    return applied;
  }
  if (type == "abort") {
    return applied;
  }
  if (type == "error") {
    Result<const json*> text = need(chunk, type, "errorText", Kind::String);
    if (!text.ok()) {
      return text.error();
    }
    return Error::refused((*text)->get<std::string>());
  }
  return Error::invalid("The stream sent an event of unknown type \"" + type + "\".");
}

Result<Applied> StreamReducer::textEvent(const json& chunk, const std::string& type) {
  const bool reasoning = type.starts_with("reasoning-");
  const std::string_view step = std::string_view(type).substr(reasoning ? 10 : 5);
  if (step != "start" && step != "delta" && step != "end") {
    return Error::invalid("The stream sent an event of unknown type \"" + type + "\".");
  }
  Result<const json*> id = need(chunk, type, "id", Kind::String);
  if (!id.ok()) {
    return id.error();
  }
  Result<const json*> metadata = optional(chunk, type, "providerMetadata", Kind::Object);
  if (!metadata.ok()) {
    return metadata.error();
  }
  const std::string& key = (*id)->get_ref<const std::string&>();
  auto& open = reasoning ? openReasoning_ : openText_;
  Applied applied{true, std::nullopt};
  if (step == "start") {
    json part = {{"type", reasoning ? "reasoning" : "text"}, {"text", ""}, {"state", "streaming"}};
    if (*metadata != nullptr) {
      part["providerMetadata"] = **metadata;
    }
    message_.parts.push_back(std::move(part));
    open[key] = message_.parts.size() - 1;
    return applied;
  }
  const auto at = open.find(key);
  if (at == open.end()) {
    return outOfOrder(type, reasoning ? "reasoning part" : "text part", key, "which is not open",
                      reasoning ? "reasoning-start" : "text-start");
  }
  json& part = message_.parts[at->second];
  if (*metadata != nullptr) {
    part["providerMetadata"] = **metadata;
  }
  if (step == "delta") {
    Result<const json*> delta = need(chunk, type, "delta", Kind::String);
    if (!delta.ok()) {
      return delta.error();
    }
    part["text"].get_ref<std::string&>() += (*delta)->get_ref<const std::string&>();
    return applied;
  }
  part["state"] = "done";
  open.erase(at);
  return applied;
}

json* StreamReducer::toolPart(const std::string& toolCallId) {
  for (json& part : message_.parts) {
    if (isToolPart(part) && part.value("toolCallId", "") == toolCallId) {
      return &part;
    }
  }
  return nullptr;
}

json& StreamReducer::addToolPart(const json& chunk, const std::string& toolCallId) {
  const std::string toolName = chunk.value("toolName", "");
  const bool dynamic = chunk.value("dynamic", false);
  json part = {{"type", dynamic ? "dynamic-tool" : "tool-" + toolName},
               {"toolCallId", toolCallId},
               {"state", "input-streaming"}};
  if (dynamic) {
    part["toolName"] = toolName;
  }
  message_.parts.push_back(std::move(part));
  return message_.parts.back();
}

Result<Applied> StreamReducer::toolEvent(const json& chunk, const std::string& type) {
  static constexpr std::array<std::string_view, 8> kTypes = {
      "tool-input-start",  "tool-input-delta",      "tool-input-available",
      "tool-input-error",  "tool-approval-request", "tool-output-available",
      "tool-output-error", "tool-output-denied"};
  if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) {
    return Error::invalid("The stream sent an event of unknown type \"" + type + "\".");
  }
  Result<const json*> callId = need(chunk, type, "toolCallId", Kind::String);
  if (!callId.ok()) {
    return callId.error();
  }
  if (Result<void> options = checkToolOptions(chunk, type); !options.ok()) {
    return options.error();
  }
  const std::string& id = (*callId)->get_ref<const std::string&>();
  Applied applied{true, std::nullopt};
  const bool opens =
      type == "tool-input-start" || type == "tool-input-available" || type == "tool-input-error";
  if (opens) {
    if (Result<const json*> name = need(chunk, type, "toolName", Kind::String); !name.ok()) {
      return name.error();
    }
  }
  json* part = toolPart(id);
  if (part == nullptr && !opens) {
    return outOfOrder(type, "tool call", id, "which has no tool part",
                      type == "tool-input-delta" ? "tool-input-start"
                                                 : "tool-input-start\" or \"tool-input-available");
  }
  if (part == nullptr) {
    part = &addToolPart(chunk, id);
  }
  if (type == "tool-input-start") {
    copyToolOptions(*part, chunk, "callProviderMetadata");
    toolInputText_[id].clear();
    return applied;
  }
  if (type == "tool-input-delta") {
    Result<const json*> delta = need(chunk, type, "inputTextDelta", Kind::String);
    if (!delta.ok()) {
      return delta.error();
    }
    std::string& text = toolInputText_[id];
    text += (*delta)->get_ref<const std::string&>();
    if (part->value("state", "") == "input-streaming") {
      if (std::optional<json> input = readPartialJson(text)) {
        (*part)["input"] = std::move(*input);
      }
    }
    return applied;
  }
  if (type == "tool-input-available" || type == "tool-input-error") {
    Result<const json*> input = need(chunk, type, "input", Kind::Any);
    if (!input.ok()) {
      return input.error();
    }
    copyToolOptions(*part, chunk, "callProviderMetadata");
    toolInputText_.erase(id);
    if (type == "tool-input-available") {
      (*part)["state"] = "input-available";
      (*part)["input"] = **input;
      return applied;
    }
    Result<const json*> error = need(chunk, type, "errorText", Kind::String);
    if (!error.ok()) {
      return error.error();
    }
    (*part)["state"] = "output-error";
    part->erase("input");
    (*part)["rawInput"] = **input;
    (*part)["errorText"] = **error;
    return applied;
  }
  if (type == "tool-approval-request") {
    Result<const json*> approvalId = need(chunk, type, "approvalId", Kind::String);
    Result<const json*> signature = optional(chunk, type, "signature", Kind::String);
    if (!approvalId.ok() || !signature.ok()) {
      return approvalId.ok() ? signature.error() : approvalId.error();
    }
    json approval = {{"id", **approvalId}};
    if (*signature != nullptr) {
      approval["signature"] = **signature;
    }
    (*part)["state"] = "approval-requested";
    (*part)["approval"] = std::move(approval);
    return applied;
  }
  if (type == "tool-output-available") {
    Result<const json*> output = need(chunk, type, "output", Kind::Any);
    if (!output.ok()) {
      return output.error();
    }
    copyToolOptions(*part, chunk, "resultProviderMetadata");
    (*part)["state"] = "output-available";
    (*part)["output"] = **output;
    return applied;
  }
  if (type == "tool-output-error") {
    Result<const json*> error = need(chunk, type, "errorText", Kind::String);
    if (!error.ok()) {
      return error.error();
    }
    copyToolOptions(*part, chunk, "resultProviderMetadata");
    (*part)["state"] = "output-error";
    (*part)["errorText"] = **error;
    return applied;
  }
  (*part)["state"] = "output-denied"; // tool-output-denied
  return applied;
}

Result<Applied> StreamReducer::dataEvent(const json& chunk, const std::string& type) {
  if (Result<const json*> data = need(chunk, type, "data", Kind::Any); !data.ok()) {
    return data.error();
  }
  Result<const json*> id = optional(chunk, type, "id", Kind::String);
  Result<const json*> transient = optional(chunk, type, "transient", Kind::Boolean);
  if (!id.ok() || !transient.ok()) {
    return id.ok() ? transient.error() : id.error();
  }
  json part = {{"type", type}, {"data", chunk["data"]}};
  if (*id != nullptr) {
    part["id"] = **id;
  }
  Applied applied{false, part};
  if (*transient != nullptr && (*transient)->get<bool>()) {
    return applied;
  }
  applied.publish = true;
  if (*id != nullptr) {
    for (json& existing : message_.parts) {
      if (existing["type"] == type && existing.contains("id") && existing["id"] == **id) {
        existing["data"] = chunk["data"];
        return applied;
      }
    }
  }
  message_.parts.push_back(std::move(part));
  return applied;
}

} // namespace wrendle::client::chat
