// The replacement dialog: element, full-tag and free replacement on a copy.
#pragma once

namespace tarmelin::ui {

class TForm1;

/// The main window's "Замена тегов": shows the dialog and, when the user
/// accepted, takes the working copy back.
void RunReplacementDialog(TForm1& form);

}  // namespace tarmelin::ui
