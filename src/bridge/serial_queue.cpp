/*
 * Runs jobs in order on the calling thread; a nested submit only enqueues, and the outermost call
 * drains the queue.
 */
#include "bridge/serial_queue.h"

namespace zv::bridge {

void SerialQueue::submit(std::function<void()> job) {
  jobs_.push_back(std::move(job));
  if (running_) return;
  running_ = true;
  while (!jobs_.empty()) {
    auto next = std::move(jobs_.front());
    jobs_.pop_front();
    next();
  }
  running_ = false;
}

}  // namespace zv::bridge
