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

// The window's selections name entries exactly: the glob's own bytes are
// escaped, and two selections in a row stay two, kept apart by a
// replacement that changes no byte.
TEST(RecipeText, SelectionsBecomeExactPatterns) {
  Recipe recipe;
  recipe.steps = {DeleteEntriesStep{{"<B*>", "<?>", "<\\>"}}, DeleteEntriesStep{{"<I>"}},
                  DeleteEntriesStep{{}}};
  const Recipe back = ParseRecipe(RecipeText(recipe), "r");
  ASSERT_EQ(back.steps.size(), 5u);
  EXPECT_EQ(std::get<DeleteStep>(back.steps[0]).patterns,
            (std::vector<std::string>{"<B\\*>", "<\\?>", "<\\\\>"}));
  EXPECT_EQ(back.steps[1], Step(ReplaceStep{"<", "<"}));
  EXPECT_EQ(std::get<DeleteStep>(back.steps[2]).patterns, (std::vector<std::string>{"<I>"}));
  EXPECT_EQ(std::get<DeleteStep>(back.steps[4]).patterns, (std::vector<std::string>{"none"}));
}

TEST(RecipeText, LineBreaksInATextCannotBeWritten) {
  EXPECT_TRUE(RecipeCanHold(ReplaceStep{"a", "b"}));
  EXPECT_FALSE(RecipeCanHold(ReplaceStep{"a\nb", "c"}));
  EXPECT_FALSE(RecipeCanHold(FullTagStep{"<B>", "</B>", "\r", ""}));
  EXPECT_FALSE(RecipeCanHold(DeleteEntriesStep{{"<B\n>"}}));
}

}  // namespace
}  // namespace tarmelin
