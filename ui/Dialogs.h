// The seam through which the main window opens the text viewer and the
// replacement dialog: each shows its window modally and hands back what the
// user accepted, so the main window needs neither window's header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/session/session.h"
#include "core/text/tags.h"
#include "ui/TextCodec.h"

class QString;
class QWidget;

namespace tarmelin::ui {

/// Shows `doc` in the text viewer (on the first occurrence of `findTag`, an
/// upper-cased entry, when given); the lines the user accepted, or none.
std::optional<tarmelin::Document> ViewText(QWidget* parent, Encoding encoding,
                                           const tarmelin::Document& doc,
                                           std::string_view findTag = {});

/// What the replacement dialog hands back when the user keeps its work.
struct Replaced {
  tarmelin::Document lines;                 ///< the working copy
  std::vector<tarmelin::LoggedStep> steps;  ///< the passes and edits that made it
};

/// Shows the replacement dialog on a copy of `doc`, its list filled from
/// `mainTags`; `preview` writes and opens a preview copy of given lines.
std::optional<Replaced> ReplaceInDialog(
    QWidget* parent, const tarmelin::Document& doc, const tarmelin::TagInventory& mainTags,
    Encoding encoding, std::function<void(QWidget*, const tarmelin::Document&)> preview);

/// Shows what a save would change: `before` (the page on disk, decoded in
/// `beforeEncoding`) against `after` (the document, in `encoding`), or a
/// sentence saying there is no change.
void ShowChanges(QWidget* parent, const tarmelin::Document& before, const tarmelin::Document& after,
                 const QString& oldName, const QString& newName, Encoding encoding,
                 std::optional<Encoding> beforeEncoding = std::nullopt);

/// "Применить рецепт к папке…": asks for the recipe file (starting in
/// `startFolder`), the folder (starting there too) and the name pattern of
/// the pages, then cleans the pages with the recipe and shows the report.
/// A cancelled question ends it with nothing done; a recipe that cannot be
/// used is shown in an error box.
/// The pages' lines are cut by `ends`, as the window's own selector says.
void CleanFolder(QWidget* parent, tarmelin::LineEnds ends, const QString& startFolder = {});

/// Shows the lines of a recipe to be saved, each to keep, drop or edit; the
/// recipe the user accepted (it reads as a recipe), or none.
std::optional<std::string> EditRecipe(QWidget* parent, const std::string& recipeText,
                                      Encoding encoding);

}  // namespace tarmelin::ui
