// What a tree from assistantBlocks must look like, checked member by member (the table in
// assistant_text.hpp): the tests and the fuzz target hold every tree to it, so no node type or
// member outside the table (raw HTML above all) can reach the page unnoticed.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace wrendle::client::chat {

namespace check_detail {

using nlohmann::json;

inline bool hasOnly(const json& node, const std::set<std::string>& members) {
  for (const auto& [name, value] : node.items()) {
    if (name != "type" && !members.contains(name)) {
      return false;
    }
  }
  return true;
}

inline std::string inlinesFault(const json& list);

inline std::string inlineFault(const json& n) {
  if (!n.is_object() || !n.contains("type") || !n["type"].is_string()) {
    return "an inline without a type: " + n.dump();
  }
  const std::string type = n["type"];
  auto isText = [&](const char* m) { return n.contains(m) && n[m].is_string(); };
  if (type == "text" || type == "code") {
    return isText("text") && hasOnly(n, {"text"}) ? "" : "bad " + type + ": " + n.dump();
  }
  if (type == "break") {
    return hasOnly(n, {}) ? "" : "bad break: " + n.dump();
  }
  if (type == "image") {
    return isText("src") && isText("alt") && hasOnly(n, {"src", "alt"}) ? ""
                                                                        : "bad image: " + n.dump();
  }
  if (type == "strong" || type == "em" || type == "strike") {
    return hasOnly(n, {"content"}) && n.contains("content") ? inlinesFault(n["content"])
                                                            : "bad " + type + ": " + n.dump();
  }
  if (type == "link") {
    bool ok = isText("href") && n.contains("inert") && n["inert"].is_boolean() &&
              n.contains("content") && hasOnly(n, {"href", "inert", "content"});
    return ok ? inlinesFault(n["content"]) : "bad link: " + n.dump();
  }
  return "an unknown inline: " + n.dump();
}

inline std::string inlinesFault(const json& list) {
  if (!list.is_array()) {
    return "inlines that are not a list: " + list.dump();
  }
  for (const json& n : list) {
    if (std::string fault = inlineFault(n); !fault.empty()) {
      return fault;
    }
  }
  return "";
}

inline std::string blocksFault(const json& list, bool topLevel);

inline std::string blockFault(const json& b, bool topLevel) {
  if (!b.is_object() || !b.contains("type") || !b["type"].is_string()) {
    return "a block without a type: " + b.dump();
  }
  if (topLevel != (b.contains("key") && b["key"].is_string())) {
    return "a key on the wrong level: " + b.dump();
  }
  std::set<std::string> key = topLevel ? std::set<std::string>{"key"} : std::set<std::string>{};
  auto only = [&](std::set<std::string> members) {
    members.insert(key.begin(), key.end());
    return hasOnly(b, members);
  };
  const std::string type = b["type"];
  if (type == "paragraph") {
    return only({"content"}) ? inlinesFault(b["content"]) : "bad paragraph: " + b.dump();
  }
  if (type == "heading") {
    bool ok = only({"level", "content"}) && b["level"].is_number_integer() && b["level"] >= 1 &&
              b["level"] <= 6;
    return ok ? inlinesFault(b["content"]) : "bad heading: " + b.dump();
  }
  if (type == "thematicBreak") {
    return only({}) ? "" : "bad rule: " + b.dump();
  }
  if (type == "quote") {
    return only({"content"}) ? blocksFault(b["content"], false) : "bad quote: " + b.dump();
  }
  if (type == "code") {
    bool ok = only({"language", "text", "startLine", "lineNumbers"}) && b["language"].is_string() &&
              b["text"].is_string() && b["startLine"].is_number_integer() && b["startLine"] >= 1 &&
              b["lineNumbers"].is_boolean();
    return ok ? "" : "bad code: " + b.dump();
  }
  if (type == "list") {
    bool ok = only({"ordered", "start", "tight", "items"}) && b["ordered"].is_boolean() &&
              b["tight"].is_boolean() && b["items"].is_array() &&
              (b["ordered"] == b.contains("start"));
    if (!ok) {
      return "bad list: " + b.dump();
    }
    for (const json& item : b["items"]) {
      bool itemOk = item.is_object() && item.value("type", "") == "item" &&
                    hasOnly(item, {"content", "checked"}) &&
                    (!item.contains("checked") || item["checked"].is_boolean());
      if (!itemOk) {
        return "bad item: " + item.dump();
      }
      if (std::string fault = blocksFault(item["content"], false); !fault.empty()) {
        return fault;
      }
    }
    return "";
  }
  if (type == "table") {
    bool ok = only({"align", "head", "rows"}) && b["align"].is_array() && b["head"].is_array() &&
              b["rows"].is_array() && b["head"].size() == b["align"].size();
    if (!ok) {
      return "bad table: " + b.dump();
    }
    for (const json& a : b["align"]) {
      if (!a.is_null() && a != "left" && a != "center" && a != "right") {
        return "bad alignment: " + a.dump();
      }
    }
    json rows = b["rows"];
    rows.push_back(b["head"]);
    for (const json& row : rows) {
      if (!row.is_array()) {
        return "a row that is not a list: " + row.dump();
      }
      for (const json& cell : row) {
        if (std::string fault = inlinesFault(cell); !fault.empty()) {
          return fault;
        }
      }
    }
    return "";
  }
  return "an unknown block: " + b.dump();
}

inline std::string blocksFault(const json& list, bool topLevel) {
  if (!list.is_array()) {
    return "blocks that are not a list: " + list.dump();
  }
  for (const json& b : list) {
    if (std::string fault = blockFault(b, topLevel); !fault.empty()) {
      return fault;
    }
  }
  return "";
}

} // namespace check_detail

/// "" when `blocks` is a tree assistantBlocks may answer, else what is wrong with it.
inline std::string blockTreeFault(const nlohmann::json& blocks) {
  return check_detail::blocksFault(blocks, true);
}

} // namespace wrendle::client::chat
