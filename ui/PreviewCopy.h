// What a preview copy holds besides the document: a base that points at the
// page's own folder, so that its relative images and styles show although
// the copy stands elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "core/page/document.h"

class QString;

namespace tarmelin::ui {

/// The "file:" address of a folder, ending in "/", percent-encoded:
/// FolderUrl("/site/my pages") gives "file:///site/my%20pages/".
std::string FolderUrl(const QString& folder);

/// The document with `<base href="URL">` right after its first <HEAD> start
/// tag (any letter case, with or without attributes), or at the very top
/// when it has none; a document that holds a <BASE> tag of its own is
/// given as it is. Only a preview copy gets it, never the page.
tarmelin::Document WithBase(tarmelin::Document doc, std::string_view url);

}  // namespace tarmelin::ui
