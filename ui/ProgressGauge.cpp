#include "ui/ProgressGauge.h"

#include <QProgressBar>

namespace tarmelin::ui {

GaugePass::GaugePass(QProgressBar& bar, std::size_t lastIndex) : bar_(bar), last_(lastIndex) {
  bar_.setVisible(true);
  bar_.setRange(0, 100);
  bar_.setValue(0);
  bar_.repaint();
  percent_ = 0;
}

GaugePass::~GaugePass() { bar_.setVisible(false); }

void GaugePass::Step(std::size_t index) {
  const std::size_t clamped = index < last_ ? index : last_;
  const int percent = last_ == 0 ? 100 : static_cast<int>(clamped * 100 / last_);
  if (percent == percent_) return;
  percent_ = percent;
  bar_.setValue(percent);
  // The pass does not return to the event loop: paint now.
  bar_.repaint();
}

}  // namespace tarmelin::ui
