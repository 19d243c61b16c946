#pragma once

#include <deque>
#include <functional>

namespace zv::bridge {

// Runs jobs one at a time in the order they were submitted. A job submitted while another runs
// (a long command keeps the window responsive and so receives new calls) waits for its turn.
class SerialQueue {
 public:
  void submit(std::function<void()> job);
  bool busy() const { return running_; }

 private:
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};

}  // namespace zv::bridge
