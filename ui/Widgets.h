// Small pieces every window builds with.
#pragma once

#include <QString>

namespace tarmelin::ui {

/// The widget, with its field name as its objectName, so tests find it.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

/// Set while the program, not the user, refills a list, so that handlers of
/// the user's clicks stay quiet and the view is told once, at the end.
class Refilling {
 public:
  explicit Refilling(bool& flag) : flag_(flag) { flag_ = true; }
  ~Refilling() { flag_ = false; }
  Refilling(const Refilling&) = delete;
  Refilling& operator=(const Refilling&) = delete;

 private:
  bool& flag_;
};

}  // namespace tarmelin::ui
