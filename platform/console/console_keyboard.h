// Standard input as the keyboard of a headless program: a reader thread waits for bytes on a
// descriptor (standard input by default) and posts them to the owner's loop, where they are
// decoded into keys (ConsoleKeyDecoder) and typed through the given sink, in reading order.
// End of input (or a read error) stops the reader: nothing more is typed.
//
// Owns the reader thread and a wake-up pipe; the destructor stops and joins the thread. Work
// already posted to the loop refers to the keyboard: destroy it only after the loop stopped
// running its handlers, or from a handler of that loop.
// Thread: constructed and destroyed on the loop's thread; the sink runs there.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/forms/console_keys.h"
#include "platform/forms/keys.h"
#include "platform/loop/event_loop.h"

namespace vyr4::plat {

class ConsoleKeyboard {
 public:
  using Sink = std::function<void(const forms::KeyEvent&)>;

  // Reads `fd` (not taken over; it stays open) until end of input.
  ConsoleKeyboard(EventLoop& loop, Sink sink, int fd = 0);
  ~ConsoleKeyboard();
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

 private:
  void readLoop();

  struct Shared;  // what the posted work needs, alive while any of it waits
  EventLoop& loop_;
  std::shared_ptr<Shared> shared_;
  int fd_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace vyr4::plat
