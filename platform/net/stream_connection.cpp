/*
 * Drives one TCP socket on the event loop. start posts a first tryRead, which reads into the
 * loop's shared buffer (or a private vector while a handler holds that buffer). It then waits for
 * readability, posts another read, or parks on a timer when the sink can take nothing. send writes
 * directly and, after a short write, waits for writability to call readyToSend. Each async
 * callback holds a shared_ptr to the connection and checks open_, so close and detach only set
 * flags, cancel the timer and close the socket; close posts the sink's closed call instead of
 * making it inline.
 */
#include "platform/net/stream_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <utility>

#include "platform/loop/loop_internals.h"

namespace vyr4::plat {

namespace {

// A parked connection (owner full) looks again this often, in case no resume comes.
constexpr std::chrono::milliseconds kParkedRetry{10};

bool wouldBlock(const asio::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

}  // namespace

void applyTcpOptions(asio::ip::tcp::socket& socket, const TcpOptions& options) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::keep_alive(options.keepAlive), ignored);
  if (options.keepAlive && options.keepAliveTime.count() > 0) {
    // Keep-alive time is given in milliseconds and turned into whole seconds, with 1 as the floor.
    // 2500 ms gives 2 s idle and 2 s between probes; 60000 ms gives 60 s idle and 10 s between
    // probes.
    int seconds = static_cast<int>(std::max<long long>(1, options.keepAliveTime.count() / 1000));
    int interval = std::min(seconds, 10);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  }
  socket.set_option(asio::ip::tcp::no_delay(options.noDelay), ignored);
  if (options.receiveBuffer > 0)
    socket.set_option(asio::socket_base::receive_buffer_size(options.receiveBuffer), ignored);
  if (options.unsentLimit > 0) {
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &options.unsentLimit,
                 sizeof options.unsentLimit);
  }
}

// End of stream maps to 0, so the sink's closed reports an orderly end as code 0.
int errorCode(const asio::error_code& error) {
  if (error == asio::error::eof) return 0;
  return error.value();
}

std::string errorText(const asio::error_code& error) {
  if (error == asio::error::eof) return "Connection closed by remote host";
  return error.message();
}

StreamConnection::StreamConnection(EventLoop& loop, asio::ip::tcp::socket socket,
                                   const TcpOptions& options, Sink& sink, int tag)
    : loop_(loop),
      socket_(std::move(socket)),
      retry_(asioContext(loop)),
      sink_(&sink),
      tag_(tag),
      readChunk_(std::max<std::size_t>(1, options.readChunk)),
      linger_(options.linger) {
  applyTcpOptions(socket_, options);
  asio::error_code error;
  socket_.non_blocking(true, error);
  auto local = socket_.local_endpoint(error);
  if (!error) localPort_ = local.port();
}

void StreamConnection::start() {
  scheduleRead();
}

void StreamConnection::scheduleRead() {
  // At most one read is pending at a time, either posted or waiting for readability, and none once
  // the connection is closed.
  if (readScheduled_ || readWaiting_ || !open_) return;
  readScheduled_ = true;
  asio::post(asioContext(loop_), [self = shared_from_this()] { self->tryRead(); });
}

void StreamConnection::tryRead() {
  readScheduled_ = false;
  if (!open_ || sink_ == nullptr) return;
  EventLoop::Impl& loop = loop_.impl();
  // The read size is the smallest of what the sink accepts, the connection's chunk and the shared
  // buffer: a sink taking 500 bytes with a 64 KiB chunk reads 500.
  std::size_t limit = std::min({sink_->readLimit(tag_), readChunk_, loop.readBuffer->size()});
  if (limit == 0) {
    retryLater();
    return;
  }
  std::vector<char> nested;
  char* buffer = loop.readBuffer->data();
  // A nested tryRead, from a handler that polls the loop, must not overwrite bytes the outer
  // handler is still reading, so it gets its own buffer.
  if (loop.readBufferBusy) {
    nested.resize(limit);
    buffer = nested.data();
  }
  asio::error_code error;
  std::size_t count = socket_.read_some(asio::buffer(buffer, limit), error);
  if (wouldBlock(error)) {
    waitReadable();
    return;
  }
  if (error) {
    fail(error);
    return;
  }
  // The next read is arranged first, so a handler that throws does not stop this
  // connection. A short read emptied the socket: wait for the next bytes (any that come now
  // are reported by the next poll of the system). A full read may have left more: read again
  // after the other connections had their turn.
  if (count < limit) {
    waitReadable();
  } else {
    scheduleRead();
  }
  // Only the outermost holder clears the busy flag, and the guard clears it even when dataIn
  // throws.
  bool outer = !loop.readBufferBusy;
  loop.readBufferBusy = true;
  struct Release {
    EventLoop::Impl& loop;
    bool outer;
    ~Release() {
      if (outer) loop.readBufferBusy = false;
    }
  } release{loop, outer};
  sink_->dataIn(tag_, std::string_view(buffer, count));
}

void StreamConnection::waitReadable() {
  readWaiting_ = true;
  socket_.async_wait(asio::socket_base::wait_read,
                     [self = shared_from_this()](const asio::error_code& error) {
                       self->readWaiting_ = false;
                       if (!self->open_) return;
                       if (error) {
                         self->fail(error);
                         return;
                       }
                       self->tryRead();
                     });
}

void StreamConnection::retryLater() {
  parked_ = true;
  retry_.expires_after(kParkedRetry);
  retry_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    // resumeReading and close clear parked_, so a tick arriving after them does nothing.
    if (error || !self->parked_) return;
    self->parked_ = false;
    self->scheduleRead();
  });
}

void StreamConnection::resumeReading() {
  if (!parked_) return;
  parked_ = false;
  retry_.cancel();
  scheduleRead();
}

std::size_t StreamConnection::send(std::string_view first, std::string_view second) {
  if (!open_) return 0;
  std::size_t total = first.size() + second.size();
  if (total == 0) return 0;
  std::array<asio::const_buffer, 2> buffers{asio::buffer(first.data(), first.size()),
                                            asio::buffer(second.data(), second.size())};
  asio::error_code error;
  std::size_t count = socket_.write_some(buffers, error);
  if (wouldBlock(error)) {
    count = 0;
  } else if (error) {
    close(error.value(), error.message());
    return 0;
  }
  // Any unsent remainder is the caller's to send again; waitWritable tells the sink through
  // readyToSend when the socket can take more.
  if (count < total) waitWritable();
  return count;
}

void StreamConnection::waitWritable() {
  if (writeWaiting_) return;
  writeWaiting_ = true;
  socket_.async_wait(asio::socket_base::wait_write,
                     [self = shared_from_this()](const asio::error_code& error) {
                       self->writeWaiting_ = false;
                       if (!self->open_ || self->sink_ == nullptr) return;
                       if (error) {
                         self->fail(error);
                         return;
                       }
                       self->sink_->readyToSend(self->tag_);
                     });
}

void StreamConnection::fail(const asio::error_code& error) {
  close(errorCode(error), errorText(error));
}

void StreamConnection::close(int code, const std::string& text) {
  if (!open_) return;
  open_ = false;
  parked_ = false;
  asio::error_code ignored;
  retry_.cancel();
  // Without linger, a zero linger timeout makes the close reset the connection and drop unsent
  // data instead of shutting down gracefully.
  if (!linger_) socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
  // The text is copied into the posted call, and the shared pointer keeps the connection alive
  // until the sink has heard closed.
  asio::post(asioContext(loop_), [self = shared_from_this(), code, text] {
    if (self->sink_ != nullptr) self->sink_->closed(self->tag_, code, text);
  });
}

void StreamConnection::detach() {
  // Clearing sink_ first means a closed call that close has already posted finds no sink and stays
  // silent.
  sink_ = nullptr;
  if (!open_) return;
  open_ = false;
  asio::error_code ignored;
  retry_.cancel();
  socket_.close(ignored);
}

}  // namespace vyr4::plat
