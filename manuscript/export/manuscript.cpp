#include "manuscript/export/manuscript.hpp"

#include "base/text.hpp"
#include "content/markdown.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace wrendle::manuscript {
namespace {

using content::Node;
using content::NodeType;

// A chapter file larger than this is refused rather than read into memory: the longest novels
// are a few megabytes of Markdown in all.
constexpr std::uintmax_t kMaxChapterBytes = 64u << 20;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void appendInline(std::string& out, const Node& block, bool withLabels) {
  for (const auto& n : block.content) {
    if (n.type == NodeType::Text) {
      out += n.text;
    } else if (n.type == NodeType::HardBreak) {
      out += ' ';
    } else if (n.type == NodeType::FootnoteReference && withLabels) {
      out += n.label;
    }
  }
}

const Node* firstHeading(const Node& node) {
  for (const auto& child : node.content) {
    if (child.type == NodeType::Heading) {
      return &child;
    }
    if (!content::isLeaf(child.type) && !content::isTextblock(child.type)) {
      if (const Node* found = firstHeading(child)) {
        return found;
      }
    }
  }
  return nullptr;
}

struct FootnoteNumbering {
  std::size_t chapter = 0;
  std::map<std::string, std::string> labelById; // per chapter: the same id gets the same label
  int next = 1;

  void number(Node& node) {
    std::vector<Node> kept;
    kept.reserve(node.content.size());
    for (auto& child : node.content) {
      if (child.type == NodeType::FootnoteReference) {
        if (child.body.empty()) {
          continue;
        }
        auto [it, inserted] = labelById.try_emplace(child.id, "");
        if (inserted) {
          it->second = std::to_string(next++);
        }
        child.label = it->second;
        child.id = "c" + std::to_string(chapter + 1) + "-" + child.label;
      } else if (!child.content.empty()) {
        number(child);
      }
      kept.push_back(std::move(child));
    }
    node.content = std::move(kept);
  }
};

struct UnitCollector {
  std::size_t chapter = 0;
  std::size_t paragraph = 0;
  std::vector<TextUnit>& out;

  // `marker` belongs to the node's first child when that is a paragraph (a list item's
  // marker, as the PDF prints it); anything else in an item goes without one.
  void walk(const Node& node, const std::string& marker) {
    bool first = true;
    for (const auto& child : node.content) {
      const std::string& prefix =
          first && child.type == NodeType::Paragraph ? marker : std::string();
      first = false;
      if (content::isTextblock(child.type)) {
        if (!prefix.empty() || !blockText(child, true).empty()) {
          out.push_back({chapter, ++paragraph, child.type, prefix, &child});
        }
      } else if (child.type == NodeType::BulletList || child.type == NodeType::OrderedList) {
        long long number = child.start;
        for (const auto& item : child.content) {
          walk(item,
               child.type == NodeType::BulletList ? "\u2022" : std::to_string(number++) + ".");
        }
      } else if (!content::isLeaf(child.type)) {
        walk(child, "");
      }
    }
  }
};

void collectFootnotes(const Node& node, std::size_t chapter, std::vector<FootnoteEntry>& out,
                      std::map<std::string, bool>& seen) {
  for (const auto& child : node.content) {
    if (child.type == NodeType::FootnoteReference) {
      if (seen.try_emplace(child.id, true).second) {
        out.push_back({chapter, child.label, collapseSpace(child.body)});
      }
    } else if (!child.content.empty()) {
      collectFootnotes(child, chapter, out, seen);
    }
  }
}

} // namespace

std::string collapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (isBlank(c)) {
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      space = false;
    }
    out += c;
  }
  return out;
}

std::string blockText(const Node& block, bool withLabels) {
  std::string raw;
  appendInline(raw, block, withLabels);
  return collapseSpace(raw);
}

Chapter chapterFromMarkdown(std::string_view markdown, std::string fallbackTitle) {
  Chapter chapter;
  chapter.doc = content::markdownToDocument(markdown);
  const Node* heading = firstHeading(chapter.doc);
  std::string title = heading != nullptr ? blockText(*heading, false) : std::string{};
  chapter.title = title.empty() ? std::move(fallbackTitle) : std::move(title);
  return chapter;
}

Result<Chapter> readChapterFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    return Error::io(path.string() + ": " + ec.message());
  }
  if (size > kMaxChapterBytes) {
    return Error::invalid(path.string() + ": larger than 64 MiB");
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    return Error::io(path.string() + ": cannot be read");
  }
  std::string markdown = std::move(text).str();
  if (!text::isValidUtf8(markdown)) {
    return Error::invalid(path.string() + ": not UTF-8 text");
  }
  return chapterFromMarkdown(markdown, path.stem().string());
}

Manuscript prepareForExport(Manuscript manuscript) {
  int next = 1;
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    FootnoteNumbering numbering{i, {}, next};
    numbering.number(manuscript.chapters[i].doc);
    next = numbering.next;
  }
  return manuscript;
}

std::vector<TextUnit> textUnits(const Manuscript& manuscript) {
  std::vector<TextUnit> units;
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    UnitCollector collector{i, 0, units};
    collector.walk(manuscript.chapters[i].doc, "");
  }
  return units;
}

std::vector<FootnoteEntry> footnoteEntries(const Manuscript& manuscript) {
  std::vector<FootnoteEntry> out;
  std::map<std::string, bool> seen;
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    collectFootnotes(manuscript.chapters[i].doc, i, out, seen);
  }
  return out;
}

std::string chapterName(const Manuscript& manuscript, std::size_t chapter) {
  std::string name = "chapter " + std::to_string(chapter + 1);
  if (chapter < manuscript.chapters.size() && !manuscript.chapters[chapter].title.empty()) {
    name += " \u201c" + manuscript.chapters[chapter].title + "\u201d";
  }
  return name;
}

} // namespace wrendle::manuscript
