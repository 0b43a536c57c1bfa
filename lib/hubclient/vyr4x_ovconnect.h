// TVyr4xOvConnect: the hub client protocol component. Turns the TCP byte stream to and from
// the hub into hub frames and back; it owns no socket. Its owner feeds every received chunk
// into `datain`, sends the bytes the builders return, reports the socket's state changes with
// `connecteventin` and `SetError`, and takes frames with `getdata` when `OnDataAvailable`
// fires (lib/hubclient/hub_client_link.h does this wiring for a TcpClient).
//
// Owns the receive ring (131,071 bytes at most) and `canmsg`, the CAN frame of the last
// type-5 frame taken. Inherits the CAN codec (TVyr4xCAN) and the basic services.
//
// Link states (`Connected`): 0 disconnected, 1 TCP connected, 2 ready to send, 3 identified;
// owners send only in state 3.
//
// Thread: one instance belongs to the thread that runs its owner's socket events and sends;
// no locks. Events are called synchronously from the method that raises them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/hubclient/hub_receive_ring.h"
#include "lib/protocol/device_records.h"
#include "lib/protocol/hub_frame.h"

namespace vyr4 {

class TVyr4xOvConnect;

// An event bound to an object's method; receives the component that raises it.
using TOvConEvent = std::function<void(TVyr4xOvConnect& sender)>;

class TVyr4xOvConnect : public TVyr4xCAN {
 public:
  static constexpr int kRingError = -2;
  static constexpr const char16_t* kRingErrorText = u"In-Buffer-Error -> Buffer cleared!";

  explicit TVyr4xOvConnect(const Clock& clock = systemClock());
  ~TVyr4xOvConnect() override;

  // --- published properties ---
  TOvConEvent OnConnectionAvailable;  // `Connected` became 3
  TOvConEvent OnDataAvailable;        // a complete, acceptable frame is at the ring's head
  TOvConEvent OnDisconnected;         // `Connected` became 0
  TOvConEvent OnError;                // raised by SetError
  int ClTyp = 0;                      // own client type; low 8 bits go into every frame
  bool IsServer = false;              // the host of its kind: bit 7 and ConID in frames
  std::uint16_t ConID = 0;            // connection addressed by a host's next frame
  std::u16string LastErrorText = u"ok";

  int Connected() const { return connected_; }
  int LastError() const { return lastError_; }

  void DoOnConnectionAvailable();
  void DoOnDataAvailable();
  void DoOnDisconnected();
  void DoOnError();

  // --- link state and errors ---
  // Stores the link state; 0 fires OnDisconnected, 3 fires OnConnectionAvailable. 0 and 1
  // also empty the receive ring, so bytes of a previous link never prefix the next one.
  void connecteventin(int state);
  // Stores the error number and fires OnError (the owner set LastErrorText before).
  void SetError(int number);

  // --- receiving ---
  // Appends a received chunk and examines the head frame without taking it: 1 when it is
  // the hub's identify request, else 0. A framing error or a chunk that does not fit empties
  // the ring and sets LastError -2 (no OnError).
  int datain(const std::string& bytes);
  // Takes the head frame: -1 nothing taken (empty, incomplete or error), 0 taken and no
  // further complete frame waits, 1 taken and another waits. A type-5 frame is unpacked into
  // `canmsg`.
  int getdata(vyr4csdatamsg& msg);
  // Bytes held in the ring.
  int getbuffersize() const { return static_cast<int>(ring_.held()); }
  // The largest chunk `datain` takes now: the read limit of the owner's socket.
  std::size_t dataincapacity() const { return ring_.freeSpace(); }
  // Bytes handed to `datain` since the link came up (state 1), a chunk the ring refused
  // included: with `getbuffersize`, where in the hub's byte stream the head frame begins.
  std::uint64_t datainbytes() const { return datainBytes_; }
  // Where in the hub's byte stream the head frame begins: the bytes taken out as frames.
  std::uint64_t takenbytes() const {
    return datainBytes_ - static_cast<std::uint64_t>(getbuffersize());
  }

  // --- building frames (the component never sends) ---
  // The identify answer: type 1, conid 0, own client type (bit 7 when IsServer), no payload.
  std::string AnswerIdent() const;
  // Every builder below gives "" (nothing to send) for a host whose ConID is above 1000: such
  // a frame would carry connection number 0 and so reach every client of the kind.
  std::string typeout(std::uint8_t msgtype, const std::string& payload) const;
  std::string dataout(const std::string& payload) const { return typeout(hubmsg::kText, payload); }
  // A type-5 frame of a CAN frame: its bytes (kind 0 marked as 0x80 with length + 2 on the
  // way; the caller's frame is not changed) and the two extra bytes. "" for a frame whose
  // length leaves no room for the extra bytes in a payload.
  std::string CANout(const canmsg40_stuct& frame) const;
  // Unpacks a type-5 frame's payload into `canmsg`. A kind-0x80 payload must hold at least 28
  // bytes and carry its own length; otherwise false and `canmsg` left cleared.
  bool csmsg2CAN(const vyr4csdatamsg& msg);

  std::string statusout(const vyr4xstatus_stuct& record) const;
  std::string versionout(const vyr4xversion_stuct& record) const;
  std::string slotout(const vyr4xslotinfo_stuct& record) const;
  bool csmsg2stat(const vyr4csdatamsg& msg, vyr4xstatus_stuct& record) const;
  bool csmsg2version(const vyr4csdatamsg& msg, vyr4xversion_stuct& record) const;
  bool csmsg2slot(const vyr4csdatamsg& msg, vyr4xslotinfo_stuct& record) const;

  // The CAN frame of the last type-5 frame taken; owners read it directly and never write
  // it (only what the previous frame filled is cleared for the next one).
  canmsg40_stuct canmsg;

 private:
  HubSender sender() const { return HubSender{ClTyp, IsServer, ConID}; }
  bool refused() const { return IsServer && ConID > kHubMaxConId; }
  void ringError();

  HubReceiveRing ring_;
  std::size_t canmsgUsed_ = canframe::kOffsetController;  // bytes of `canmsg` that may be non-zero
  int connected_ = 0;
  int lastError_ = -1;
  std::uint64_t datainBytes_ = 0;
};

}  // namespace vyr4
