// Inside of EventLoop, for the platform's socket and timer components only (owners of
// components never include this: it pulls in Asio).
#pragma once

#include <array>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>

#include "platform/loop/event_loop.h"
#include "platform/memory/zero_pages.h"

namespace vyr4::plat {

struct EventLoop::Impl {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning{io.get_executor()};
  std::atomic<bool> stopRequested{false};
  // Shared by every socket of the loop for reading: bytes handed to a data-in handler are
  // valid only during that call. `readBufferBusy` is set while a handler holds it, so a
  // handler that polls the loop again makes the nested read use a buffer of its own. In zero
  // pages: an idle loop's small reads cost a page, not the whole buffer. Each connection reads
  // at most its `TcpOptions::readChunk` of it.
  ZeroPages<std::array<char, 128 * 1024>> readBuffer;
  bool readBufferBusy = false;
};

inline asio::io_context& asioContext(EventLoop& loop) {
  return loop.impl().io;
}

}  // namespace vyr4::plat
