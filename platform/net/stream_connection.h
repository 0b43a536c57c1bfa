// One open TCP connection of a TcpClient or TcpServer (platform inside; owners never see it).
//
// Reads reactor-style: it waits until the socket is readable, then reads at most what the
// sink can take into the loop's shared read buffer, and waits again only once the socket has
// nothing more (a read came back short or would block). The I/O context runs on one thread,
// so bytes that arrive between that read and the wait are reported by the next poll of the
// system: no wake-up is lost.
// Sends go straight to the system without a buffer of our own. Every call into the sink
// comes from a loop handler; closing posts `closed` to the loop.
//
// Thread: the loop's thread.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/loop/event_loop.h"
#include "platform/net/tcp_options.h"

namespace vyr4::plat {

class StreamConnection : public std::enable_shared_from_this<StreamConnection> {
 public:
  // Receives the connection's events; `tag` tells the sink which connection speaks.
  class Sink {
   public:
    virtual std::size_t readLimit(int tag) = 0;
    virtual void dataIn(int tag, std::string_view bytes) = 0;
    virtual void readyToSend(int tag) = 0;
    // The connection has closed (code 0: in order).
    virtual void closed(int tag, int code, const std::string& text) = 0;

   protected:
    ~Sink() = default;
  };

  // Takes an open socket and applies `options` to it.
  StreamConnection(EventLoop& loop, asio::ip::tcp::socket socket, const TcpOptions& options,
                   Sink& sink, int tag);

  // Begins reading (the first read is posted).
  void start();
  std::size_t send(std::string_view first, std::string_view second);
  bool sendBlocked() const { return writeWaiting_; }
  void resumeReading();
  // Closes the socket now; the sink's `closed` follows from the loop.
  void close(int code, const std::string& text);
  // Closes the socket now; the sink hears nothing more.
  void detach();
  bool open() const { return open_; }
  std::uint16_t localPort() const { return localPort_; }

 private:
  void scheduleRead();
  void tryRead();
  void waitReadable();
  void waitWritable();
  void retryLater();
  void fail(const asio::error_code& error);

  EventLoop& loop_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer retry_;
  Sink* sink_;
  int tag_;
  std::size_t readChunk_;
  bool linger_;
  bool open_ = true;
  bool readScheduled_ = false;
  bool readWaiting_ = false;
  bool writeWaiting_ = false;
  bool parked_ = false;
  std::uint16_t localPort_ = 0;
};

// Applies keep-alive, no-delay and linger settings to an open socket.
void applyTcpOptions(asio::ip::tcp::socket& socket, const TcpOptions& options);
// The code and text an error is reported with: 0 for an orderly end of the stream.
int errorCode(const asio::error_code& error);
std::string errorText(const asio::error_code& error);

}  // namespace vyr4::plat
