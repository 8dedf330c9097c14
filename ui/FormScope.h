// Keeps a window's global variable (Form2, Form3) pointing at the window for
// as long as a handler shows it, and null again afterwards, also when an
// error passes.
#pragma once

namespace tarmelin::ui {

template <typename Form>
class FormScope {
 public:
  FormScope(Form*& global, Form* form) : global_(global) { global_ = form; }
  ~FormScope() { global_ = nullptr; }
  FormScope(const FormScope&) = delete;
  FormScope& operator=(const FormScope&) = delete;

 private:
  Form*& global_;
};

}  // namespace tarmelin::ui
