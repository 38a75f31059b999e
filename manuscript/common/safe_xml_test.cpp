#include "manuscript/common/safe_xml.hpp"

#include <gtest/gtest.h>

namespace wrendle::manuscript {
namespace {

std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) {
    s += "<a>";
  }
  for (int i = 0; i < depth; ++i) {
    s += "</a>";
  }
  return s;
}

TEST(SafeXml, EntitiesAreNeverExpanded) {
  // The classic "billion laughs": declared entities are left as written, never expanded.
  const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY ext SYSTEM "file:///etc/passwd">]>
<t>&lol2;|&ext;|&lt;&#65;&#x42;</t>)";
  auto part = parseXml(laughs);
  ASSERT_TRUE(part.ok()) << part.error().message;
  EXPECT_STREQ((*part)->root().child_value(), "&lol2;|&ext;|<AB");
}

TEST(SafeXml, KeepsABlankOnlyRunAndNamesByLocalName) {
  auto part = parseXml(R"(<w:document xmlns:w="x"><w:r>
    <w:t xml:space="preserve"> </w:t></w:r></w:document>)");
  ASSERT_TRUE(part.ok()) << part.error().message;
  pugi::xml_node t = childByLocalName(childByLocalName((*part)->root(), "r"), "t");
  ASSERT_TRUE(t);
  EXPECT_STREQ(t.child_value(), " ");
  EXPECT_STREQ(attributeByLocalName(t, "space").value(), "preserve");
  EXPECT_EQ(localName((*part)->root()), "document");
}

TEST(SafeXml, Refusals) {
  struct Row {
    const char* label;
    std::string xml;
    const char* message;
  };
  const Row rows[] = {
      {"malformed", "<a><b></a>", "The XML is malformed"},
      {"no root", "<!-- only a comment -->", "No document element"},
      {"too deep", nested(kMaxXmlDepth + 1), "nests deeper than 256"},
      {"too large", std::string(kMaxXmlBytes + 1, ' '), "larger than 96 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto part = parseXml(row.xml);
    ASSERT_FALSE(part.ok());
    EXPECT_NE(part.error().message.find(row.message), std::string::npos) << part.error().message;
  }
  EXPECT_TRUE(parseXml(nested(kMaxXmlDepth)).ok()) << "the cap itself is allowed";
}

} // namespace
} // namespace wrendle::manuscript
