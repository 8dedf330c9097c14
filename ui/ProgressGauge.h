// Drives the main window's progress bar through a pass that does not return
// to the event loop: the bar is repainted at once, but only when the share it
// shows changes, so a pass over a million entries repaints it 100 times.
#pragma once

#include <cstddef>

class QProgressBar;

namespace tarmelin::ui {

class GaugePass {
 public:
  /// Shows the bar at 0 for a pass whose last index is `lastIndex`.
  GaugePass(QProgressBar& bar, std::size_t lastIndex);
  /// Hides the bar, also when the pass ends with an error.
  ~GaugePass();
  GaugePass(const GaugePass&) = delete;
  GaugePass& operator=(const GaugePass&) = delete;

  /// The pass is about to handle the item at `index`.
  void Step(std::size_t index);

 private:
  QProgressBar& bar_;
  std::size_t last_;
  int percent_ = -1;
};

}  // namespace tarmelin::ui
