// The optimistic move of drag and drop, the subtree a trash removes, writing a move back into
// the project record, and the Library's project order.
#include "client/workspace/listing.hpp"
#include "client/workspace/moves.hpp"
#include "client/workspace/testing.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::workspace {
namespace {

using Ids = std::vector<std::string>;
using testing::project;

// brief, chars(system: p), d1, A[a1 a2 B[b1]], d2, C[]
json treeRecord() {
  return project("p1", {
                           {0, 'D', "brief", "Project Brief"},
                           {0, 'F', "chars", "Characters", "characters"},
                           {1, 'D', "p"},
                           {0, 'D', "d1"},
                           {0, 'F', "A"},
                           {1, 'D', "a1"},
                           {1, 'D', "a2"},
                           {1, 'F', "B"},
                           {2, 'D', "b1"},
                           {0, 'D', "d2"},
                           {0, 'F', "C"},
                       });
}

// Each parent's children as "parent: id@sortOrder ..." in the answer's order: the top level
// first, then the parents by id.
std::vector<std::string> layout(const std::vector<Node>& nodes) {
  std::map<std::string, std::string> lines;
  for (const Node& n : nodes) {
    std::string& line = lines[n.parentId ? "~" + *n.parentId : ""];
    if (line.empty())
      line = (n.parentId ? *n.parentId : std::string("top")) + ":";
    line += " " + n.id + "@" + std::to_string(n.sortOrder);
  }
  std::vector<std::string> out;
  for (auto& [parent, line] : lines)
    out.push_back(line);
  return out;
}

TEST(OptimisticMove, MovesAndRenumbersOldAndNewParents) {
  struct Row {
    const char* label;
    Ids ids;
    MoveTarget target;
    std::vector<std::string> expected; // empty: nothing changes
  };
  const Row table[] = {
      {"before a document of another folder: both folders renumbered from 0",
       {"d1"},
       MoveTarget::before("a2"),
       {"top: brief@0 chars@1 A@2 d2@3 C@4", "A: a1@0 d1@1 a2@2 B@3", "B: b1@0", "chars: p@0"}},
      {"into a folder: at its end, in sibling order whatever the order asked",
       {"d2", "a1"},
       MoveTarget::into("C"),
       {"top: brief@0 chars@1 d1@2 A@3 C@4", "A: a2@0 B@1", "B: b1@0", "C: a1@0 d2@1",
        "chars: p@0"}},
      {"to the top level",
       {"b1"},
       MoveTarget::into(std::nullopt),
       {"top: brief@0 chars@1 d1@2 A@3 d2@4 C@5 b1@6", "A: a1@0 a2@1 B@2", "chars: p@0"}},
      {"a folder moves with its descendants; a requested descendant is dropped",
       {"b1", "B"},
       MoveTarget::before("d1"),
       {"top: brief@0 chars@1 B@2 d1@3 A@4 d2@5 C@6", "A: a1@0 a2@1", "B: b1@0", "chars: p@0"}},
      {"unknown and repeated ids are dropped",
       {"nope", "d2", "d2"},
       MoveTarget::before("d1"),
       {"top: brief@0 chars@1 d2@2 d1@3 A@4 C@5", "A: a1@0 a2@1 B@2", "B: b1@0", "chars: p@0"}},
      {"within the same folder",
       {"a2"},
       MoveTarget::before("a1"),
       {"top: brief@0 chars@1 d1@2 A@3 d2@4 C@5", "A: a2@0 a1@1 B@2", "B: b1@0", "chars: p@0"}},
      {"a system node after the first is moved",
       {"d1", "chars"},
       MoveTarget::into("C"),
       {"top: brief@0 A@1 d2@2 C@3", "A: a1@0 a2@1 B@2", "B: b1@0", "C: chars@0 d1@1",
        "chars: p@0"}},
      {"a folder into its own descendant", {"A"}, MoveTarget::into("B"), {}},
      {"a folder into itself", {"A"}, MoveTarget::into("A"), {}},
      {"a folder before its own descendant", {"A"}, MoveTarget::before("a2"), {}},
      {"before one of the moved nodes", {"d1", "d2"}, MoveTarget::before("d2"), {}},
      {"the first requested node is a system folder", {"chars", "d1"}, MoveTarget::into("C"), {}},
      {"into a system folder", {"d1"}, MoveTarget::into("chars"), {}},
      {"into a document", {"d1"}, MoveTarget::into("d2"), {}},
      {"into a folder that does not exist", {"d1"}, MoveTarget::into("gone"), {}},
      {"before a node that does not exist", {"d1"}, MoveTarget::before("gone"), {}},
      {"nothing requested exists", {"gone"}, MoveTarget::into("C"), {}},
      {"already where it is dropped", {"a1"}, MoveTarget::before("a2"), {}},
  };
  ProjectIndex index = indexProject(treeRecord());
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    std::optional<std::vector<Node>> moved = optimisticMove(index, r.ids, r.target);
    if (r.expected.empty()) {
      EXPECT_FALSE(moved);
      continue;
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(layout(*moved), r.expected);
    EXPECT_EQ(moved->size(), index.nodes().size());
  }
}

TEST(OptimisticMove, RenumbersParentsWhoseOrderHadGaps) {
  json p = treeRecord();
  for (json& d : p["documents"])
    d["sortOrder"] = d["sortOrder"].get<int>() * 10; // the service's numbers need not be dense
  std::optional<std::vector<Node>> moved =
      optimisticMove(indexProject(p), {"a1"}, MoveTarget::before("a2"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(layout(*moved),
            (std::vector<std::string>{"top: brief@0 chars@10 d1@20 A@30 d2@40 C@50",
                                      "A: a1@0 a2@1 B@2", "B: b1@0", "chars: p@0"}));
}

TEST(OptimisticMove, WrittenBackTheProjectListsTheNewOrder) {
  json record = treeRecord();
  std::optional<std::vector<Node>> moved =
      optimisticMove(indexProject(record), {"d2", "d1"}, MoveTarget::into("B"));
  ASSERT_TRUE(moved);
  json after = withNodes(record, *moved);
  ASSERT_EQ(after["documents"].size(), record["documents"].size());
  ProjectIndex index = indexProject(after);
  EXPECT_EQ(listedDocuments(index, "A"), (Ids{"a1", "a2", "b1", "d1", "d2"}));
  EXPECT_EQ(index.find("d2")->parentId, "B");
  // the records keep their other fields
  for (const json& d : after["documents"])
    EXPECT_TRUE(d.contains("contentText"));
}

TEST(Subtree, TheNodeThenItsDescendantsDepthFirst) {
  ProjectIndex index = indexProject(treeRecord());
  EXPECT_EQ(subtree(index, "A"), (Ids{"A", "a1", "a2", "B", "b1"}));
  EXPECT_EQ(subtree(index, "d1"), (Ids{"d1"}));
  EXPECT_TRUE(subtree(index, "gone").empty());
  json without = withoutNodes(treeRecord(), subtree(index, "A"));
  EXPECT_EQ(listedDocuments(indexProject(without), std::nullopt), (Ids{"d1", "d2"}));
}

TEST(ProjectOrder, GivenIdsFirstThenTheOthers) {
  struct Row {
    const char* label;
    Ids given;
    Ids expected;
  };
  const Row table[] = {
      {"a full new order", {"c", "a", "b"}, {"c", "a", "b"}},
      {"a partial order: the others after, in their order", {"c"}, {"c", "a", "b"}},
      {"unknown and repeated ids are ignored", {"x", "b", "b"}, {"b", "a", "c"}},
      {"nothing given", {}, {"a", "b", "c"}},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(reorderedProjectIds({"a", "b", "c"}, r.given), r.expected);
  }
  json projects = {{{"id", "a"}, {"name", "A"}}, {{"id", "b"}}, {{"id", "c"}}};
  json reordered = reorderedProjects(projects, {"c", "a"});
  EXPECT_EQ(reordered, (json{{{"id", "c"}}, {{"id", "a"}, {"name", "A"}}, {{"id", "b"}}}));
}

} // namespace
} // namespace wrendle::client::workspace
