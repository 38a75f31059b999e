// Markdown and HTML: the chapters joined into one tree and written by the content format's own
// writers; the HTML page lists the footnotes at its end.
#include "base/html.hpp"
#include "content/html.hpp"
#include "content/markdown.hpp"
#include "manuscript/export/renderers.hpp"

namespace wrendle::manuscript {

content::Document combinedDocument(const Manuscript& manuscript) {
  content::Document doc = content::blockNode(content::NodeType::Doc);
  for (const auto& chapter : manuscript.chapters) {
    for (const auto& block : chapter.doc.content) {
      doc.content.push_back(block);
    }
  }
  if (doc.content.empty()) {
    doc = content::emptyDocument();
  }
  return doc;
}

std::string renderMarkdown(const Manuscript& manuscript) {
  return content::documentToMarkdown(combinedDocument(manuscript)) + "\n";
}

std::string renderHtml(const Manuscript& manuscript) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"" + html::escape(manuscript.language) +
                    "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    html::escape(manuscript.title) + "</title>\n";
  if (!manuscript.author.empty()) {
    out += "<meta name=\"author\" content=\"" + html::escape(manuscript.author) + "\">\n";
  }
  out += "<style>body{max-width:36em;margin:2em auto;padding:0 1em;font-family:Georgia,serif;"
         "line-height:1.5}.wrendle-page-break{margin:2em 0;text-align:center}"
         ".wrendle-page-break::after{content:\"* * *\"}.footnotes{font-size:.9em}</style>\n"
         "</head>\n<body>\n";
  out += content::documentToHtml(combinedDocument(manuscript));
  const auto notes = footnoteEntries(manuscript);
  if (!notes.empty()) {
    out += "\n<!-- wrendle-footnotes -->\n<section class=\"footnotes\">\n<hr>\n<ol>\n";
    for (const auto& note : notes) {
      out +=
          "<li value=\"" + html::escape(note.label) + "\">" + html::escape(note.body) + "</li>\n";
    }
    out += "</ol>\n</section>\n";
  }
  out += "\n</body>\n</html>\n";
  return out;
}

} // namespace wrendle::manuscript
