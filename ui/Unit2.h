// The text viewer: the raw lines of a document, to read and edit.
#pragma once

namespace tarmelin::ui {

class TForm1;

/// The main window's view cycle: shows DocLines in the viewer and, when the
/// user accepted, takes the lines back and rebuilds the inventory.
void RunTextView(TForm1& form);

}  // namespace tarmelin::ui
