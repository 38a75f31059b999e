// Language detection by marker words, and the figures of the combined reading view.
#include "client/workspace/language.hpp"
#include "client/workspace/reading.hpp"
#include "client/workspace/testing.hpp"

#include <gtest/gtest.h>
#include <string>

namespace wrendle::client::workspace {
namespace {

using testing::project;

TEST(Language, MarkerWordsBetweenBlanks) {
  struct Row {
    const char* label;
    std::string text;
    const char* expected;
  };
  const Row table[] = {
      {"empty", "", "auto"},
      {"blank", " \n\t\u00a0 ", "auto"},
      {"no marker word", "lorem ipsum dolor sit amet", "auto"},
      {"a marker needs a blank on both sides", "the, and. of-", "auto"},
      {"English", "a cat and the dog went to the park", "en"},
      {"Italian", "io non so che cosa fare per questo", "it"},
      {"German", "ich bin nicht der mann mit dem hut", "de"},
      {"upper case is folded", "A CAT AND THE DOG", "en"},
      {"Portuguese: the marker with a tilde, folded from upper case", "eu N\u00c3O sei por que",
       "pt"},
      // " que " and " de " count for fr, es and pt alike: the first of them wins the tie.
      {"tie between French, Spanish and Portuguese: French", "x que y de z", "fr"},
      {"tie between Italian and English: Italian", "a per b the c", "it"},
      {"tie between Spanish and Portuguese only: Spanish", "x para y por z", "es"},
      {"Portuguese ahead of the tie", "x que y os z", "pt"},
      {"occurrences do not overlap: one blank is not shared", "x the the the y", "en"},
      {"a marker spanning a line break does not count", "x\nthe\ny", "auto"},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(detectLanguage(r.text), r.expected);
  }
}

TEST(Language, OverlapsCountOncePerPairOfBlanks) {
  // " the the the " holds " the " only twice (a blank is never shared): two English markers
  // lose to three Italian ones and beat one.
  EXPECT_EQ(detectLanguage(" the the the  per  che  non "), "it");
  EXPECT_EQ(detectLanguage(" the the the  per "), "en");
}

TEST(Language, OnlyTheFirst6000CharactersAreRead) {
  std::string filler(5996, 'x');
  EXPECT_EQ(detectLanguage(filler + " de  de  de "), "fr"); // " de " ends at 6000
  EXPECT_EQ(detectLanguage(filler + "x de "), "auto");      // the closing blank is at 6001
  // Characters are UTF-16 units: a supplementary character counts two.
  std::string wide;
  for (int i = 0; i < 2998; ++i)
    wide += "\U0001F600";
  EXPECT_EQ(detectLanguage(wide + " de "), "fr");
  EXPECT_EQ(detectLanguage(wide + "x de "), "auto");
}

TEST(Language, AProjectJoinsItsTextsWithBlanks) {
  json p = project("p", {{0, 'D', "a", "", "", "draft", "Le chat"},
                         {0, 'F', "f"},
                         {1, 'D', "b", "", "", "draft", "de la maison"}});
  // "Le chat  de la maison": the folder's empty text adds a blank between the two.
  EXPECT_EQ(detectProjectLanguage(p), "fr");
  EXPECT_EQ(detectProjectLanguage(project("p", {})), "auto");
  EXPECT_EQ(detectProjectLanguage(json("not a project")), "auto");

  json split = project("p", {{0, 'D', "a", "", "", "draft", std::string(5999, 'x')},
                             {0, 'D', "b", "", "", "draft", "the end"}});
  // The joining blank is the 6000th character; "the " lies past the window.
  EXPECT_EQ(detectProjectLanguage(split), "auto");
}

TEST(Reading, CountsTheSelectedTextsJoinedWithBlankLines) {
  json p = project("p", {{0, 'D', "a", "One", "", "canon", "Two words"},
                         {0, 'F', "f"},
                         {0, 'D', "b", "Two", "", "draft", "three more words"},
                         {0, 'D', "c", "Empty"}});
  ReadingView view = combinedReading(p, {"b", "gone", "f", "a", "c"});
  ASSERT_EQ(view.documents.size(), 3u);
  EXPECT_EQ(view.documents[0], (ReadingDocument{"b", "Two", "draft", "three more words"}));
  EXPECT_EQ(view.documents[1].id, "a");
  EXPECT_EQ(view.documents[2].text, "");
  EXPECT_EQ(view.words, 5u);
  // "three more words\n\nTwo words\n\n" trimmed: 16 + 9 characters, line breaks not counted
  EXPECT_EQ(view.characters, 25u);
}

} // namespace
} // namespace wrendle::client::workspace
