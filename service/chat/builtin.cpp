#include "service/chat/builtin.hpp"

#include "service/http_util.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

namespace wrendle::service::chat {
namespace {

using nlohmann::json;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool mentions(const std::string& haystack, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return haystack.find(w) != std::string::npos; });
}

// At most `bytes` bytes of `text` without splitting a character, with "…" when cut.
std::string clip(std::string_view text, size_t bytes) {
  if (text.size() <= bytes)
    return std::string(text);
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    --bytes;
  return std::string(text.substr(0, bytes)) + "…";
}

// The first sentence of a paragraph, clipped.
std::string firstSentence(std::string_view paragraph) {
  size_t end = paragraph.find_first_of(".!?");
  return clip(trimmed(paragraph.substr(0, end == std::string_view::npos ? end : end + 1)), 100);
}

std::vector<std::string> paragraphs(std::string_view text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t nl = text.find('\n', from);
    std::string line = trimmed(text.substr(from, nl == std::string_view::npos ? nl : nl - from));
    if (!line.empty())
      out.push_back(std::move(line));
    if (nl == std::string_view::npos)
      break;
    from = nl + 1;
  }
  return out;
}

int64_t tokensOf(std::string_view text) {
  return static_cast<int64_t>(text.size() / 4 + 1);
}

// What the conversation holds since the author's last message.
struct Situation {
  std::string question;
  std::map<std::string, json> results;         // tool name → its output (parsed)
  std::map<std::string, std::string> refusals; // tool name → the refusal text
  std::map<std::string, json> calledWith;      // tool name → its input
  int64_t inputTokens = 0;
};

Situation read(const ModelRequest& request) {
  Situation s;
  size_t lastUser = 0;
  for (size_t i = 0; i < request.messages.size(); ++i) {
    s.inputTokens += tokensOf(request.messages[i].text);
    if (request.messages[i].role == "user")
      lastUser = i;
  }
  if (request.messages.empty())
    return s;
  s.question = request.messages[lastUser].text;
  for (size_t i = lastUser + 1; i < request.messages.size(); ++i) {
    const auto& m = request.messages[i];
    for (const auto& c : m.toolCalls)
      s.calledWith[c.name] = json::parse(c.argumentsJson, nullptr, false);
    if (m.role != "tool")
      continue;
    json output = json::parse(m.text, nullptr, false);
    if (output.is_object())
      s.results[m.toolName] = std::move(output);
    else
      s.refusals[m.toolName] = m.text;
  }
  return s;
}

// Writes `text` as several deltas, a few words each, as a model streams.
void say(ModelEvents& events, std::string_view text, int64_t& outputTokens,
         void (ModelEvents::*piece)(std::string_view) = &ModelEvents::text) {
  outputTokens += tokensOf(text);
  size_t from = 0;
  int words = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && ++words % 4 == 0) {
      (events.*piece)(text.substr(from, i + 1 - from));
      from = i + 1;
    }
  }
  if (from < text.size())
    (events.*piece)(text.substr(from));
}

void think(ModelEvents& events, std::string_view text, int64_t& outputTokens) {
  say(events, text, outputTokens, &ModelEvents::reasoning);
}

// A tool call with its arguments streamed in two pieces.
void call(ModelEvents& events, const std::string& id, const std::string& name, const json& args) {
  const std::string text = args.dump();
  events.toolCallStart(id, name);
  events.toolCallDelta(id, text.substr(0, text.size() / 2));
  events.toolCallDelta(id, text.substr(text.size() / 2));
  events.toolCallEnd(id);
}

// The document of the map the question is about.
std::optional<json> targetDocument(const Situation& s, const std::optional<std::string>& onScreen) {
  auto map = s.results.find("list_documents");
  if (map == s.results.end())
    return std::nullopt;
  const std::string q = lower(s.question);
  std::optional<json> best;
  for (const auto& d : map->second.value("documents", json::array())) {
    if (d.value("nodeKind", "") != "document")
      continue;
    const std::string title = lower(d.value("title", ""));
    if (title.size() >= 3 && q.find(title) != std::string::npos &&
        (!best || title.size() > best->value("title", "").size()))
      best = d;
  }
  if (!best && onScreen &&
      mentions(q, {"this document", "this chapter", "this scene", "current document",
                   "open document", "this text"}))
    for (const auto& d : map->second.value("documents", json::array()))
      if (d.value("id", "") == *onScreen)
        best = d;
  return best;
}

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string readAnswer(const json& doc) {
  std::string out = "**" + doc.value("title", "") + "** has " +
                    plural(doc.value("words", 0), "word", "words") + ".";
  const auto paras = paragraphs(doc.value("text", ""));
  if (paras.empty())
    return out + " It is empty so far.\n\n";
  out += " It opens:\n\n> " + clip(paras.front(), 300) + "\n\n";
  if (paras.size() > 1) {
    out += "Outline, paragraph by paragraph:\n\n";
    for (size_t i = 0; i < paras.size() && i < 8; ++i)
      out += std::to_string(i + 1) + ". " + firstSentence(paras[i]) + "\n";
    if (paras.size() > 8)
      out += "\n…and " +
             plural(static_cast<int64_t>(paras.size() - 8), "more paragraph", "more paragraphs") +
             ".\n";
    out += "\n";
  }
  return out;
}

std::string searchAnswer(const json& found) {
  const std::string query = found.value("query", "");
  const auto docs = found.value("documents", json::array());
  const int64_t count = found.value("matchCount", 0);
  if (docs.empty())
    return "“" + query + "” does not occur in this project.\n\n";
  std::string out = "“" + query + "” occurs " + plural(count, "time", "times") + " in " +
                    plural(static_cast<int64_t>(docs.size()), "document", "documents") + ":\n\n";
  for (size_t i = 0; i < docs.size() && i < 8; ++i) {
    const auto& d = docs[i];
    out += "- **" + d.value("title", "") + "** (" + std::to_string(d.value("count", 0)) + ")";
    const auto passages = d.value("passages", json::array());
    if (!passages.empty())
      out += ": “" + passages[0].get<std::string>() + "”";
    else if (d.value("titleMatch", false))
      out += ": in the title";
    out += "\n";
  }
  return out + "\n";
}

std::string memoryAnswer(const json& memory) {
  std::string out;
  if (memory.contains("brief")) {
    if (memory["brief"].is_string())
      out += "The project's brief:\n\n> " + clip(memory["brief"].get<std::string>(), 600) + "\n\n";
    else
      out += "This project has no brief yet.\n\n";
  }
  if (memory.contains("notes")) {
    const auto notes = memory["notes"];
    out += notes.empty()
               ? "There are no open notes.\n\n"
               : "There " + std::string(notes.size() == 1 ? "is " : "are ") +
                     plural(static_cast<int64_t>(notes.size()), "open note", "open notes") +
                     ":\n\n";
    for (size_t i = 0; i < notes.size() && i < 5; ++i)
      out += "- “" + clip(notes[i].value("quote", ""), 120) + "” in **" +
             notes[i].value("document", "") + "**: " + clip(notes[i].value("body", ""), 200) + "\n";
    if (!notes.empty())
      out += "\n";
  }
  return out;
}

std::string mapAnswer(const json& map) {
  const int64_t docs = map.value("documentCount", 0);
  if (docs == 0)
    return "This project has no documents yet. Create one and I can read it, outline it and find "
           "names or phrases in it.";
  std::string out = "This project has " + plural(docs, "document", "documents") + " (" +
                    plural(map.value("totalWords", 0), "word", "words") + ") and " +
                    plural(map.value("folderCount", 0), "folder", "folders") + ":\n\n";
  int shown = 0;
  for (const auto& d : map.value("documents", json::array())) {
    if (d.value("nodeKind", "") != "document")
      continue;
    if (++shown > 12) {
      out += "- …and " + plural(docs - 12, "more", "more") + "\n";
      break;
    }
    out += "- **" + d.value("title", "") + "**: " + plural(d.value("words", 0), "word", "words") +
           "\n";
  }
  return out + "\nAsk me about one of them by its title, or ask where a name or a phrase occurs.";
}

std::string answer(const Situation& s, bool projectTools) {
  if (!projectTools)
    return "I'm Wrendle's built-in assistant. Open a project and I can list its documents, read "
           "and outline one, quote its brief and notes, and find where a name or a phrase occurs.";
  std::string out;
  if (auto r = s.results.find("read_document"); r != s.results.end())
    out += readAnswer(r->second);
  else if (s.calledWith.count("read_document"))
    out += "I did not read **" + s.calledWith.at("read_document").value("title", std::string()) +
           "**" +
           (s.refusals.count("read_document") ? ": " + s.refusals.at("read_document") : ".") +
           " I can still answer from the document map, or find a phrase in it.\n\n";
  if (auto r = s.results.find("search_project"); r != s.results.end())
    out += searchAnswer(r->second);
  if (auto r = s.results.find("get_project_memory"); r != s.results.end())
    out += memoryAnswer(r->second);
  if (out.empty()) {
    auto map = s.results.find("list_documents");
    return map == s.results.end() ? "I could not read this project's documents."
                                  : mapAnswer(map->second);
  }
  return trimmed(out);
}

} // namespace

std::string searchPhrase(std::string_view question) {
  static constexpr std::array<std::pair<const char*, const char*>, 3> kQuotes = {
      {{"\"", "\""}, {"“", "”"}, {"«", "»"}}};
  for (const auto& [open, close] : kQuotes) {
    size_t from = question.find(open);
    if (from == std::string_view::npos)
      continue;
    from += std::string_view(open).size();
    size_t to = question.find(close, from);
    if (to != std::string_view::npos && to > from)
      return trimmed(question.substr(from, to - from));
  }
  const std::string q = lower(question);
  for (const char* lead : {"where does ", "where do ", "where is ", "where are ", "occurrences of ",
                           "mentions of ", "mention of ", "search for ", "look for ", "find "}) {
    size_t at = q.find(lead);
    if (at == std::string::npos)
      continue;
    at += std::string_view(lead).size();
    size_t end = q.find_first_of("?.!,\n", at);
    std::string phrase(question.substr(at, end == std::string::npos ? end : end - at));
    for (const char* tail :
         {" in this project", " in the project", " appear", " appears", " occur", " occurs",
          " come up", " comes up", " show up", " shows up", " mentioned", " used"}) {
      const std::string lowered = lower(phrase);
      const std::string t(tail);
      if (lowered.size() > t.size() && lowered.compare(lowered.size() - t.size(), t.size(), t) == 0)
        phrase.resize(phrase.size() - t.size());
    }
    phrase = trimmed(phrase);
    if (!phrase.empty())
      return phrase;
  }
  return "";
}

Result<FinishReason> BuiltinModel::step(const ModelRequest& request, ModelEvents& events) {
  const Situation s = read(request);
  const bool projectTools = !request.tools.empty();
  const std::string idBase = "call_" + std::to_string(request.messages.size()) + "_";
  int64_t outputTokens = 0;
  const auto finish = [&](FinishReason reason) -> Result<FinishReason> {
    events.usage({s.inputTokens, outputTokens});
    if (events.cancelled())
      return Error::cancelled();
    return reason;
  };

  if (projectTools && s.results.empty() && s.refusals.empty()) {
    const std::string phrase = searchPhrase(s.question);
    const std::string q = lower(s.question);
    const bool memory = mentions(q, {"brief", "memory", "premise", "about this project",
                                     "open notes", "my notes", "annotations"});
    std::string plan =
        "The author asks: “" + clip(trimmed(s.question), 200) + "”. I start with the document map";
    if (!phrase.empty())
      plan += ", search the project for “" + phrase + "”";
    if (memory)
      plan += ", consult the project memory";
    think(events, plan + ".", outputTokens);
    call(events, idBase + "0", "list_documents", json::object());
    if (!phrase.empty())
      call(events, idBase + "1", "search_project", {{"query", phrase}});
    if (memory)
      call(events, idBase + "2", "get_project_memory",
           {{"kind", mentions(q, {"notes", "annotations"}) ? "notes"
                     : mentions(q, {"brief", "premise"})   ? "brief"
                                                           : "all"}});
    return finish(FinishReason::ToolCalls);
  }

  if (projectTools && !s.calledWith.count("read_document")) {
    if (auto doc = targetDocument(s, documentId_)) {
      const std::string title = doc->value("title", "");
      think(events, "The question names “" + title + "”; I read it before answering.",
            outputTokens);
      call(events, idBase + "0", "read_document",
           {{"documentId", doc->value("id", "")}, {"title", title}});
      return finish(FinishReason::ToolCalls);
    }
  }

  think(events, "I have what I need from the project; writing the answer.", outputTokens);
  say(events, answer(s, projectTools), outputTokens);
  return finish(FinishReason::Stop);
}

} // namespace wrendle::service::chat
