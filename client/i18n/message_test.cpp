#include "client/i18n/message.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace wrendle::client::i18n {
namespace {

// The page's test runs the same vectors against its own identifiers.
TEST(MessageId, MatchesTheSharedVectors) {
  std::ifstream file(WRENDLE_I18N_TESTDATA "/message_ids.json");
  std::stringstream text;
  text << file.rdbuf();
  const json vectors = json::parse(text.str());
  ASSERT_FALSE(vectors.empty());
  for (const auto& vector : vectors) {
    const std::string english = vector.at("text");
    const MessageId id = messageId(english);
    EXPECT_EQ(std::string(id.data(), id.size()), vector.at("id").get<std::string>()) << english;
  }
}

TEST(MessageId, IsComputedWhileCompiling) {
  static_assert(messageId("{who} is working here") == MessageId{'7', 'e', 'i', 'N', '0', '2'});
  const Message message = tr("{who} is working here");
  EXPECT_EQ(message.id(), "7eiN02");
}

TEST(Message, PublishesItsIdentifierAndValues) {
  const Message message = tr("{who} is working here").with("who", "Ann").with("count", 2);
  EXPECT_EQ(message.toJson().dump(), R"({"id":"7eiN02","values":{"count":2,"who":"Ann"}})");
  EXPECT_EQ(tr("Language").toJson().dump(), R"({"id":"vXIe7J","values":{}})");
}

} // namespace
} // namespace wrendle::client::i18n
