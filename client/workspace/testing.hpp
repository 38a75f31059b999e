// Small projects for the rules' tests, written as outlines: each node one line of `D` (document)
// or `F` (folder), its id, and its parent by indentation; titles default to the id.
#pragma once

#include "base/json.hpp"
#include "client/workspace/model.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace wrendle::client::workspace::testing {

struct Outline {
  int depth = 0;   // 0 at the top level
  char kind = 'D'; // 'D' document, 'F' folder
  std::string id;
  std::string title = {}; // empty: the id
  std::string role = {};  // system role of a folder
  std::string status = "draft";
  std::string text = {}; // contentText
};

// A `Project` record with these nodes as its documents, in the order given, each with the
// sortOrder of its place among its siblings and the same createdAt.
inline json project(std::string id, std::initializer_list<Outline> outline) {
  json docs = json::array();
  std::vector<std::string> parents;
  std::vector<int> counters{0};
  for (const Outline& o : outline) {
    parents.resize(static_cast<std::size_t>(o.depth));
    counters.resize(static_cast<std::size_t>(o.depth) + 1, 0);
    json d = {{"id", o.id},
              {"projectId", id},
              {"parentId", parents.empty() ? json(nullptr) : json(parents.back())},
              {"nodeKind", o.kind == 'F' ? "folder" : "document"},
              {"systemRole", o.role.empty() ? json(nullptr) : json(o.role)},
              {"title", o.title.empty() ? o.id : o.title},
              {"status", o.status},
              {"contentText", o.text},
              {"sortOrder", counters.back()++},
              {"createdAt", "2026-03-01T08:00:00.000Z"}};
    docs.push_back(std::move(d));
    if (o.kind == 'F') {
      parents.push_back(o.id);
      counters.push_back(0);
    }
  }
  return json{{"id", std::move(id)},
              {"name", "Novel"},
              {"kind", "fiction"},
              {"documents", std::move(docs)}};
}

} // namespace wrendle::client::workspace::testing
