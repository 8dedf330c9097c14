#include "ui/Unit3.h"

namespace tarmelin::ui {

void RunReplacementDialog(TForm1&) {}

}  // namespace tarmelin::ui
