#include "ui/Unit2.h"

namespace tarmelin::ui {

void RunTextView(TForm1&) {}

}  // namespace tarmelin::ui
