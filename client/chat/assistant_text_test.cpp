#include "client/chat/assistant_text.hpp"
#include "client/chat/assistant_text_check.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;

// A short written form of a tree, so a table row shows the whole expected answer:
// p{…} h2{…} quote{…} list{item{…}} ol3{…} hr code[lang]{text} table{…};
// strong{…} em{…} del{…} `code` link(href){…} link!(href){…} (inert) img(src|alt) br.
std::string sketchInlines(const json& list);
std::string sketchBlocks(const json& list);

std::string sketchInline(const json& n) {
  const std::string type = n["type"];
  if (type == "text") {
    return n["text"];
  }
  if (type == "code") {
    return "`" + n["text"].get<std::string>() + "`";
  }
  if (type == "break") {
    return "br";
  }
  if (type == "image") {
    return "img(" + n["src"].get<std::string>() + "|" + n["alt"].get<std::string>() + ")";
  }
  if (type == "link") {
    return std::string(n["inert"] ? "link!(" : "link(") + n["href"].get<std::string>() + "){" +
           sketchInlines(n["content"]) + "}";
  }
  std::string name = type == "strike" ? "del" : type;
  return name + "{" + sketchInlines(n["content"]) + "}";
}

std::string sketchInlines(const json& list) {
  std::string out;
  for (const json& n : list) {
    out += sketchInline(n);
  }
  return out;
}

std::string sketchBlock(const json& b) {
  const std::string type = b["type"];
  if (type == "paragraph") {
    return "p{" + sketchInlines(b["content"]) + "}";
  }
  if (type == "heading") {
    return "h" + std::to_string(b["level"].get<int>()) + "{" + sketchInlines(b["content"]) + "}";
  }
  if (type == "thematicBreak") {
    return "hr";
  }
  if (type == "quote") {
    return "quote{" + sketchBlocks(b["content"]) + "}";
  }
  if (type == "code") {
    return "code[" + b["language"].get<std::string>() + "]{" + b["text"].get<std::string>() + "}";
  }
  if (type == "list") {
    std::string out = b["ordered"] ? "ol" + std::to_string(b["start"].get<int>()) : "list";
    out += "{";
    for (const json& item : b["items"]) {
      std::string box = !item.contains("checked") ? "" : item["checked"] ? "[x]" : "[ ]";
      out += "item" + box + "{" + sketchBlocks(item["content"]) + "}";
    }
    return out + "}";
  }
  std::string out = "table{";
  for (const json& row : {b["head"]}) {
    for (const json& cell : row) {
      out += "th{" + sketchInlines(cell) + "}";
    }
  }
  for (const json& row : b["rows"]) {
    out += "tr{";
    for (const json& cell : row) {
      out += "td{" + sketchInlines(cell) + "}";
    }
    out += "}";
  }
  return out + "}";
}

std::string sketchBlocks(const json& list) {
  std::string out;
  for (const json& b : list) {
    out += (out.empty() ? "" : " ") + sketchBlock(b);
  }
  return out;
}

// Builds, holds the tree to its schema, and sketches it.
std::string sketch(std::string_view text, bool streaming) {
  json blocks = assistantBlocks(text, streaming);
  EXPECT_EQ(blockTreeFault(blocks), "") << text;
  return sketchBlocks(blocks);
}

struct Case {
  const char* label;
  const char* text;
  const char* expected;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.label; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

class Streaming : public ::testing::TestWithParam<Case> {};

TEST_P(Streaming, RepairsTheUnfinishedEnd) {
  EXPECT_EQ(sketch(GetParam().text, true), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AssistantText, Streaming,
    ::testing::Values(
        Case{"open bold", "Some **bold", "p{Some strong{bold}}"},
        Case{"open italic", "Some *it", "p{Some em{it}}"},
        Case{"open bold italic", "Some ***both", "p{Some em{strong{both}}}"},
        Case{"open strike-through", "It is ~~gone", "p{It is del{gone}}"},
        Case{"open code span", "Run `ls -l", "p{Run `ls -l`}"},
        Case{"nested, closed inner first", "**bold *and it", "p{strong{bold em{and it}}}"},
        Case{"bold around a finished code span", "**see `x` and", "p{strong{see `x` and}}"},
        Case{"markers inside an open code span stay", "Run `a **b", "p{Run `a **b`}"},
        Case{"closed marks are left alone", "**done** and *open", "p{strong{done} and em{open}}"},
        Case{"trailing space before the closer", "Some **bold ", "p{Some strong{bold}}"},
        Case{"an opener with nothing after it is dropped", "Text **", "p{Text}"},
        Case{"a lone opening run is dropped", "Intro\n\n**", "p{Intro}"},
        Case{"three stars with nothing after", "Text ***", "p{Text}"},
        Case{"an empty code span is dropped", "Run `", "p{Run}"},
        Case{"multiplication is no emphasis", "2 * 3 = 6", "p{2 * 3 = 6}"},
        Case{"an escaped star is no emphasis", "a \\*b", "p{a *b}"},
        Case{"unfinished image address", "See ![a cat](http://x/cat", "p{See}"},
        Case{"unfinished image description", "See ![a ca", "p{See}"},
        Case{"image waiting for its address", "See ![a cat]", "p{See}"},
        Case{"finished image stays", "See ![a cat](c.png)", "p{See img(c.png|a cat)}"},
        Case{"link address arriving", "Visit [the site](https://exa",
             "p{Visit link!(https://exa){the site}}"},
        Case{"link address not started", "Visit [the site](", "p{Visit link!(){the site}}"},
        Case{"link title arriving", "Visit [site](https://e.com \"The",
             "p{Visit link!(https://e.com){site}}"},
        Case{"link text arriving is text", "Visit [the si", "p{Visit [the si}"},
        Case{"finished link is live", "Visit [site](https://e.com)",
             "p{Visit link(https://e.com){site}}"},
        Case{"bare address arriving", "See https://example.com/pa",
             "p{See link!(https://example.com/pa){https://example.com/pa}}"},
        Case{"bare address followed by a space", "See https://e.com/a and",
             "p{See link(https://e.com/a){https://e.com/a} and}"},
        Case{"bare address arriving inside bold", "**see https://e.com/a",
             "p{strong{see link!(https://e.com/a){https://e.com/a}}}"},
        Case{"www address arriving", "See www.e.org", "p{See link!(http://www.e.org){www.e.org}}"},
        Case{"address with parentheses arriving", "[a](http://x.org/f_(b",
             "p{link!(http://x.org/f_(b)){a}}"},
        Case{"bold around an arriving link", "**Read [this](https://e",
             "p{strong{Read link!(https://e){this}}}"},
        Case{"only the last paragraph is repaired", "a **b\n\nc *d", "p{a **b} p{c em{d}}"},
        Case{"only the last list item is repaired", "- one **a\n- two *b",
             "list{item{p{one **a}}item{p{two em{b}}}}"},
        Case{"inside an open fence nothing changes", "```py\nx = `a **b", "code[py]{x = `a **b}"},
        Case{"after a closed fence", "```\ncode\n```\nnow **bold",
             "code[]{code} p{now strong{bold}}"},
        Case{"in a heading", "## A **title", "h2{A strong{title}}"},
        Case{"in a quote", "> quoted *words", "quote{p{quoted em{words}}}"},
        Case{"in a task item", "- [ ] do **this", "list{item[ ]{p{do strong{this}}}}"},
        Case{"table row left as it is", "| a | b |\n|---|---|\n| **x | y",
             "table{th{a}th{b}tr{td{**x}td{y}}}"}),
    caseName);

TEST(AssistantText, StaticTextIsNotRepaired) {
  EXPECT_EQ(sketch("Some **bold", false), "p{Some **bold}");
  EXPECT_EQ(sketch("Visit [site](https://exa", false), "p{Visit [site](https://exa}");
  EXPECT_EQ(sketch("See ![a cat](http://x/cat", false), "p{See ![a cat](http://x/cat}");
}

// Whatever HTML the text holds, in either mode, arrives as text with its characters intact.
class Html : public ::testing::TestWithParam<Case> {};

TEST_P(Html, NeverPassesAsMarkup) {
  for (bool streaming : {false, true}) {
    EXPECT_EQ(sketch(GetParam().text, streaming), GetParam().expected) << streaming;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AssistantText, Html,
    ::testing::Values(
        Case{"script block", "<script>alert(1)</script>", "p{<script>alert(1)</script>}"},
        Case{"html block with lines", "<div onclick=\"x()\">\nhello\n</div>",
             "p{<div onclick=\"x()\">\nhello\n</div>}"},
        Case{"inline tags", "a <b>bold</b> c", "p{a <b>bold</b> c}"},
        Case{"image tag", "<img src=x onerror=alert(1)>", "p{<img src=x onerror=alert(1)>}"},
        Case{"comment", "<!-- hidden -->", "p{<!-- hidden -->}"},
        Case{"iframe in a list", "- <iframe src=\"https://e.com\"></iframe>",
             "list{item{p{<iframe src=\"https://e.com\"></iframe>}}}"},
        Case{"entities decode to text", "&lt;b&gt; &amp; &#60;i&#x3E;", "p{<b> & <i>}"},
        Case{"script address is inert", "[x](javascript:alert(1))",
             "p{link!(javascript:alert(1)){x}}"},
        Case{"script address in capitals", "[x](JavaScript:alert(1))",
             "p{link!(JavaScript:alert(1)){x}}"},
        Case{"data address is inert", "[x](data:text/html,<b>)", "p{link!(data:text/html,<b>){x}}"},
        Case{"tag inside code stays code", "`<b>` and\n\n```html\n<p>x</p>\n```",
             "p{`<b>` and} code[html]{<p>x</p>}"}),
    caseName);

class Blocks : public ::testing::TestWithParam<Case> {};

TEST_P(Blocks, ReadAsTheTreeSays) {
  EXPECT_EQ(sketch(GetParam().text, false), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AssistantText, Blocks,
    ::testing::Values(
        Case{"empty", "", ""}, Case{"heading levels", "# One\n###### Six", "h1{One} h6{Six}"},
        Case{"marks", "**b** *i* ~~s~~ `c`", "p{strong{b} em{i} del{s} `c`}"},
        Case{"hard and soft breaks", "a  \nb\nc", "p{abrb\nc}"},
        Case{"ordered list from 3", "3. three\n4. four", "ol3{item{p{three}}item{p{four}}}"},
        Case{"task list", "- [x] done\n- [ ] open\n- plain",
             "list{item[x]{p{done}}item[ ]{p{open}}item{p{plain}}}"},
        Case{"loose list keeps paragraphs", "- a\n\n  more\n- b",
             "list{item{p{a} p{more}}item{p{b}}}"},
        Case{"nested quote and list", "> - a\n>   > b", "quote{list{item{p{a} quote{p{b}}}}}"},
        Case{"rule", "a\n\n---\n\nb", "p{a} hr p{b}"},
        Case{"autolinks", "See https://e.com/x and www.e.org and me@e.com",
             "p{See link(https://e.com/x){https://e.com/x} and link(http://www.e.org){www.e.org} "
             "and link(mailto:me@e.com){me@e.com}}"},
        Case{"angle autolink", "<https://e.com>", "p{link(https://e.com){https://e.com}}"},
        Case{"image description is plain text", "![a *fine* cat](c.png \"t\")",
             "p{img(c.png|a fine cat)}"},
        Case{"indented code has no language", "    x = 1", "code[]{x = 1}"},
        Case{"table", "| a | b |\n|:--|--:|\n| 1 | **2** |",
             "table{th{a}th{b}tr{td{1}td{strong{2}}}}"},
        Case{"a span md4c closes without opening it", "a [s](https://e.co.m)b,*/ c.*",
             "p{a link(https://e.co.m){s}b,*/ c.}"},
        Case{"invalid utf-8 becomes a replacement", "a\xFF b", "p{a\xEF\xBF\xBD b}"}),
    caseName);

TEST(AssistantText, CodeFenceInfo) {
  struct Row {
    const char* fence;
    const char* language;
    int startLine;
    bool lineNumbers;
  };
  const Row rows[] = {
      {"```Python", "python", 1, true},
      {"```js startLine=12", "js", 12, true},
      {"```js noLineNumbers", "js", 1, false},
      {"```ts startLine=0 noLineNumbers", "ts", 1, false},
      {"```ts startLine=x", "ts", 1, true},
      {"```mermaid", "mermaid", 1, true},
      {"```", "", 1, true},
  };
  for (const Row& r : rows) {
    json b = assistantBlocks(std::string(r.fence) + "\nline\n```", false).at(0);
    EXPECT_EQ(b["type"], "code") << r.fence;
    EXPECT_EQ(b["language"], r.language) << r.fence;
    EXPECT_EQ(b["startLine"], r.startLine) << r.fence;
    EXPECT_EQ(b["lineNumbers"], r.lineNumbers) << r.fence;
    EXPECT_EQ(b["text"], "line") << r.fence;
  }
}

TEST(AssistantText, TableAlignment) {
  json t = assistantBlocks("| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |", false).at(0);
  EXPECT_EQ(t["align"], json::parse(R"(["left","center","right",null])"));
  EXPECT_EQ(t["rows"].size(), 1u);
}

// Keys: text arriving after a block leaves its key alone; equal blocks get distinct keys.
TEST(AssistantText, KeysFollowEachBlocksOwnText) {
  json before = assistantBlocks("First paragraph.\n\nSecond par", true);
  json after = assistantBlocks("First paragraph.\n\nSecond paragraph, longer.", true);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[0]["key"], after[0]["key"]);
  EXPECT_NE(before[1]["key"], after[1]["key"]);

  json same = assistantBlocks("---\n\nx\n\n---\n\n---", false);
  ASSERT_EQ(same.size(), 4u);
  EXPECT_EQ(same[2]["key"], same[0]["key"].get<std::string>() + "-2");
  EXPECT_EQ(same[3]["key"], same[0]["key"].get<std::string>() + "-3");
  EXPECT_NE(same[1]["key"], same[0]["key"]);
}

// Deep nesting is flattened, never refused: every word stays, the tree keeps its schema.
TEST(AssistantText, DeepNestingKeepsEveryWord) {
  std::string quotes(200, '>');
  std::string stars(120, '*');
  for (const std::string& text : {quotes + " deep words", stars + "deep" + stars}) {
    json blocks = assistantBlocks(text, false);
    EXPECT_EQ(blockTreeFault(blocks), "");
    EXPECT_NE(blocks.dump().find("deep"), std::string::npos);
  }
}

// Every prefix of an answer, as it streams in, gives a tree of the schema.
TEST(AssistantText, EveryPrefixOfAnAnswerHoldsTheSchema) {
  const std::string answer =
      "# Plan\n\nHere is **the *outline*** with `code`, ~~old~~ and [a link](https://e.com/a "
      "\"t\").\n\n- [x] one\n- [ ] two ![pic](p.png)\n\n> quote <b>x</b>\n\n```cpp startLine=3\n"
      "int x;\n```\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nDone.";
  for (size_t n = 0; n <= answer.size(); ++n) {
    json blocks = assistantBlocks(std::string_view(answer).substr(0, n), true);
    ASSERT_EQ(blockTreeFault(blocks), "") << n;
    ASSERT_NO_THROW((void)blocks.dump()) << n;
  }
}

// The fixtures the page's tests draw: {text, streaming, blocks}, written by this builder. Set
// WRENDLE_UPDATE_TESTDATA=1 to write them again after a deliberate change, then read the diff.
TEST(AssistantText, SharedFixtures) {
  const std::filesystem::path dir = WRENDLE_ASSISTANT_TEXT_TESTDATA;
  const struct {
    const char* name;
    const char* text;
    bool streaming;
  } fixtures[] = {
      {"marks_and_links",
       "Here is **bold**, *italic*, ~~gone~~, `code` and [the site](https://example.com/a)."
       "  \nA second line with <b>tags</b> as text.",
       false},
      {"streaming_link", "First block.\n\nRead [the notes](https://example.com/no", true},
      {"streaming_link_done", "First block.\n\nRead [the notes](https://example.com/notes)", true},
      {"code_blocks",
       "```Python startLine=5\ndef f():\n    return 1\n```\n\n```text noLineNumbers\nplain\n```",
       false},
      {"table", "| Name | Words |\n|:-----|------:|\n| Ada, \"A\" | 1,200 |\n| Bo | 30 |", false},
      {"lists_and_quote",
       "1. first\n2. second\n\n- [x] done\n- [ ] open\n\n> A quote\n\n---\n\n"
       "![a map](https://example.com/map.png)",
       false},
  };
  const bool update = std::getenv("WRENDLE_UPDATE_TESTDATA") != nullptr;
  for (const auto& f : fixtures) {
    const auto path = dir / (std::string(f.name) + ".json");
    json built = {{"text", f.text},
                  {"streaming", f.streaming},
                  {"blocks", assistantBlocks(f.text, f.streaming)}};
    if (update) {
      std::ofstream(path) << built.dump(2) << "\n";
      continue;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    json stored = json::parse(in);
    EXPECT_EQ(stored, built) << f.name;
  }
}

} // namespace
} // namespace wrendle::client::chat
