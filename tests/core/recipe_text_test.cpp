// A recipe written from steps reads back to the same steps, whatever bytes
// their texts hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/steps/recipe.h"

namespace tarmelin {
namespace {

TEST(RecipeText, ReadsBackToTheSameSteps) {
  Recipe recipe;
  recipe.paragraphToBreak = true;
  recipe.keepBlank = true;
  recipe.steps = {
      DeleteStep{{"<FONT*", "</FONT>"}},
      EmptyPairsStep{},
      ReplaceStep{"it's \"x\" \\ $HOME `a`", "# not a comment"},
      FullTagStep{"<B>", "</B>", "", "<x y='1'>"},
      ReplaceStep{std::string("nul\0byte", 8), " spaced  "},
      ToUtf8Step{},
      ToUtf8Step{CodePage::Koi8R, true},
      ToUtf8Step{std::nullopt, true},
      FromUtf8Step{CodePage::Cp866},
      UnwrapStep{"span"},
      DropElementStep{"p[class=it's]"},
      DropAttrStep{"TD/height"},
      DropClassStep{"Mso*"},
      DropStyleStep{"mso-*"},
      DropCommentsStep{CommentSelection::Revealed},
      DropEmptyStep{},
      DropEmptyStep{"a[name=\"x\"]"},
      JoinSplitTagsStep{},
  };
  EXPECT_EQ(ParseRecipe(RecipeText(recipe), "r"), recipe);
}

// The window's selections name entries exactly (the glob's own bytes
// escaped) unless the filter chose them, and two selections in a row stay
// two, each read back as a step of its own.
TEST(RecipeText, SelectionsBecomeTheirPatterns) {
  Recipe recipe;
  recipe.steps = {DeleteEntriesStep{{"<B*>", "<?>", "<\\>"}},
                  DeleteEntriesStep{{"<FONT SIZE=2>", "</FONT>"}, false, {"*FONT*"}},
                  DeleteEntriesStep{{"<I>"}}, DeleteEntriesStep{{}}};
  const std::string text = RecipeText(recipe);
  EXPECT_EQ(text.find("--replace"), std::string::npos) << text;
  const Recipe back = ParseRecipe(text, "r");
  ASSERT_EQ(back.steps.size(), 4u) << text;
  EXPECT_EQ(back.steps[0], Step(DeleteStep{{"<B\\*>", "<\\?>", "<\\\\>"}}));
  EXPECT_EQ(back.steps[1], Step(DeleteStep{{"*FONT*"}}));
  EXPECT_EQ(back.steps[2], Step(DeleteStep{{"<I>"}}));
  EXPECT_EQ(back.steps[3], Step(DeleteStep{{"none"}}));
}

// A recipe written before selections had a word of their own kept them apart
// with a replacement that changes no byte; it reads as it always did.
TEST(RecipeText, OlderSeparatorsReadAsBefore) {
  const Recipe back = ParseRecipe("--delete '<B>'\n--replace '<' '<'\n--delete '<I>'\n", "r");
  EXPECT_EQ(back.steps,
            (std::vector<Step>{DeleteStep{{"<B>"}}, ReplaceStep{"<", "<"}, DeleteStep{{"<I>"}}}));
  // The word keeps only the next step apart, and takes no argument.
  const Recipe apart = ParseRecipe(
      "delete a\nnew-selection\n--delete b\n--delete c\n--new-selection\n--empty-pairs\n", "r");
  EXPECT_EQ(apart.steps,
            (std::vector<Step>{DeleteStep{{"a"}}, DeleteStep{{"b", "c"}}, EmptyPairsStep{}}));
  EXPECT_THROW(ParseRecipe("--new-selection x\n", "r"), RecipeError);
}

TEST(RecipeText, LineBreaksInATextCannotBeWritten) {
  EXPECT_TRUE(RecipeCanHold(ReplaceStep{"a", "b"}));
  EXPECT_FALSE(RecipeCanHold(ReplaceStep{"a\nb", "c"}));
  EXPECT_FALSE(RecipeCanHold(FullTagStep{"<B>", "</B>", "\r", ""}));
  EXPECT_FALSE(RecipeCanHold(DeleteEntriesStep{{"<B\n>"}}));
}

}  // namespace
}  // namespace tarmelin
