// HubEngine: the message hub without its sockets. Owns the per-connection tables (connection
// types, receive and transmit rings, identify stopwatches), the subscriptions, the CAN peers'
// rings and the statistics; parses received frames, routes them into the transmit rings and
// writes the rings to their sockets.
//
// How a frame travels: the listener reads only as many bytes as the sender's receive ring can
// hold (HubReadLimit) and hands them to HubDataIn; the next RunCycle reads each complete frame
// at the head of the ring, checks it, and appends it (stamped, rewritten) to each target's
// transmit ring and "sendok" to the sender's; at the end of the cycle each transmit ring with
// a backlog goes out in one send, and what the socket did not take waits for ready-to-send.
// A large run of frames (one sender's frames with one routing decision) goes from the receive
// ring straight to each target whose transmit ring is empty, and only what its socket does not
// take is copied to the ring.
//
// Nothing is lost between peers that keep up: a frame that does not fit a target's ring makes
// the engine write that ring to its socket first. A host's frame that still does not fit waits
// in the target's queue (HubTargetQueue, bounded), so the host's frames for the other targets
// go on; one that finds the queue (or the queues' budget) full is dropped for that target
// alone, at once: a host's link never waits for one connection. A client's frame that does
// not fit stays at the head of its sender's receive ring and the sender is not parsed further
// (its socket pauses once that ring is full, TCP slows it) until the target has made room; the
// sender is tried again when a target becomes ready to send and in every cycle. Senders that
// wait for one target take turns at the room it makes: each cycle's walk over the senders
// starts after the one that took the last room, so a flooding sender cannot keep another's
// frame out. The same holds for the CAN peers' streams towards their subscribers and for hub
// clients' CAN frames towards the CAN peers. Only a target that has made no room for
// kSlowReaderMs (HubSlowReader), or whose queue is full, loses frames, and only its own; the
// CAN stream waits for a subscriber only kCanSlowReaderMs, because the controllers behind the
// gateway cannot be paused.
//
// Thread: every method on the hub thread, or under the hub service's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "lib/can/can_stream.h"
#include "lib/time/clock.h"
#include "server/core/hub/hub_asked_hosts.h"
#include "server/core/hub/hub_can.h"
#include "server/core/hub/hub_conn_table.h"
#include "server/core/hub/hub_ends.h"
#include "server/core/hub/hub_frame_reader.h"
#include "server/core/hub/hub_line_limiter.h"
#include "server/core/hub/hub_link.h"
#include "server/core/hub/hub_ring.h"
#include "server/core/hub/hub_route_cache.h"
#include "server/core/hub/hub_router.h"
#include "server/core/hub/hub_slow_reader.h"
#include "server/core/hub/hub_statistics.h"
#include "server/core/hub/hub_subscriptions.h"
#include "server/core/hub/hub_target_queue.h"

namespace vyr4 {

class HubEngine {
 public:
  HubEngine(HubLink& hub, HubLink& can, const Clock& clock, HubSinks sinks,
            HubQueueLimits queues = {});
  ~HubEngine();
  HubEngine(const HubEngine&) = delete;
  HubEngine& operator=(const HubEngine&) = delete;

  // --- hub listener events ---
  // False refuses the connection: one from elsewhere than this machine while only the
  // numbers kept for local programs (kLoopbackReserve) are free, or while its address's ended
  // connections hold kHeldPerAddress numbers (said once until it ends, with the address).
  bool HubConnectionRequest(const std::string& host, int port);
  void HubConnected(int n);
  void HubReadyToSend(int n);
  std::size_t HubReadLimit(int n);
  void HubDataIn(int n, std::span<const std::uint8_t> bytes);
  void HubError(int n, int code, const std::string& text);
  void HubDisconnected(int n, const std::string& text);

  // --- CAN listener events ---
  void CanConnected(int n);
  void CanReadyToSend(int n);
  std::size_t CanReadLimit(int n);
  void CanDataIn(int n, std::span<const std::uint8_t> bytes);
  void CanDisconnected(int n);

  // One hub cycle: the CAN drain, ProcessReceived, FlushTransmit, CheckUnidentified and the
  // statistics.
  void RunCycle();
  // True when received work is left over that the next cycle can do now (CAN frames beyond
  // one cycle's drain time, senders whose target has made room). Senders that wait for a
  // target do not count: the 15 ms cycle and the target's ready-to-send try them again.
  bool WorkPending() const { return canPending_.Any() || rxPending_.Any(); }

  // Appends bytes to a connection's transmit ring; false when they do not fit or the
  // connection is not open (nothing appended). They leave with the next cycle.
  bool QueueTransmit(int n, std::span<const std::uint8_t> bytes);

  // Pieces of the cycle, callable on their own (tests, fuzzing).
  void ProcessReceived();
  void FlushTransmit();
  void CheckUnidentified();
  // A type-5 payload of a hub connection to every CAN peer.
  HubCanResult HubFrameToCan(std::span<const std::uint8_t> payload);
  // Bytes of one CAN frame (as CanPeerBytes made them) to every CAN peer's out ring.
  HubCanResult SendCanToPeers(std::span<const std::uint8_t> bytes);

  // A host link of this process follows the connection ends (connection_ends_port.h): refused
  // unless `own` is a connection from this machine with remote port `localPort` that is still
  // asked to identify.
  ConnectionEndsPort::Attachment AttachHost(int own, std::uint16_t localPort);

  // The number a new hub connection takes among the free ones (ascending, not empty): not one
  // a host of another process may still be answering for the connection that ended with it
  // (HubAskedHosts). When every free number is held, a peer from the network is refused (0,
  // said once until one is admitted again, with its address); a program on this machine is
  // lent one, rather one held for its own address's ended connection, and a line says so once
  // (until a number that is not held is given again), with the address whose ended
  // connections hold the most. A client that identifies on a lent number still held is closed
  // (RefusedLentNumber): only hosts and the server's own services must always link.
  int ChooseNumber(const std::set<int>& free);

  // "ConnectionID: n IP: host:port Typ: name"; empty when the connection type is 0.
  std::string GetConnectionText(int n) const;
  std::uint8_t GetConnectionType(int n) const { return table_.Type(n); }
  const HubConnTable& Table() const { return table_; }
  const HubSubscriptions& Subscriptions() const { return subs_; }
  HubStatistics& Statistics() { return stats_; }
  // Bytes waiting for connection n's socket: its transmit ring and its queue.
  std::size_t TransmitBacklog(int n) const;

 private:
  struct Conn {
    HubRing rx;
    HubRing tx;
    HubTargetQueue later;  // a host's frames that came while tx had no room, behind tx
    HubSlowReader reader;
    std::uint32_t identifyTick = 0;
    // Bytes of the connection's two streams: received from it, and handed to its socket.
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    bool loopback = false;
    bool readPaused = false;
    bool closing = false;
    bool dropLogged = false;
    // A host's frames to ended connections dropped since the last line that said them.
    std::uint64_t endedDrops = 0;
  };
  struct CanPeer {
    std::unique_ptr<CanStreamRing> in;
    HubRing out;
    HubSlowReader reader;
    // A hub frame taken from the stream that waits for its subscribers.
    std::vector<std::uint8_t> held;
    std::uint8_t heldCommand = 0;
    bool frameWaiting = false;
    bool readPaused = false;
  };

  // Passes on the frames at the head of n's receive ring; true when it passed some and then
  // had to stop for a target without room (it took the room that target had).
  bool ProcessConnection(int n);
  // False when the frame must wait for a target (nothing done; the frame stays in the ring).
  bool HandleFrame(int n, const HubFrameView& frame);
  enum class Stale { kNo, kDropped, kWait };
  // A frame at the head of n's ring that a host sent to a connection number for a connection
  // of that number that has ended is dropped (its "sendok" still goes), not given to the one
  // that holds the number now: from a host of this process, one sent before the host let go
  // of that number's latest end; from any other host, one sent after the number's end and
  // before its new holder asked that host anything (HubAskedHosts).
  Stale DropIfMeantForEarlier(int n, const HubFrameView& frame);
  bool MeantForEarlier(int n, int connection) const;
  // A client frame of n routed by `d` reached a host that is not told of ends.
  void NoteAsked(int n, const HubRouteDecision& d);
  // An end-notice frame (message type 4) of host n: with number 0 the host asks to be told of
  // its kind's ends, with number m it has let go of m. Refused from anyone else.
  void EndNotice(int n, const HubHeader& h);
  // The ends not told yet to the hosts that follow them (what finds no room waits for the
  // next cycle).
  void TellEnds();
  // Whether `type` is the host type of a kind that has clients (not 254, not the hub's CAN).
  static bool IsServedKindHost(std::uint8_t type);
  // The last host of type `hostType` has gone: every client of its kind gets "host missing".
  void TellHostMissing(std::uint8_t hostType);
  // Whether `bytes` can go to target n now, after writing its ring to the socket if needed
  // (with `mayQueue`, also into n's queue); true also for a slow reader and, with `mayQueue`,
  // for a target whose queue has no room (the frame is then dropped for it), and for a closed
  // connection.
  bool RoomFor(int n, std::size_t bytes, std::uint32_t waitMs = kSlowReaderMs,
               bool mayQueue = false);
  bool RoomForAll(const HubConnSet& targets, std::size_t bytes,
                  std::uint32_t waitMs = kSlowReaderMs);
  bool RoomForAll(std::span<const int> targets, std::size_t bytes, bool mayQueue);
  // The frame at the head of n's ring (header `first`) and those behind it with the same
  // routed decision (a run) go out together as far as every target has room now, their
  // headers rewritten in place; false when not even the head frame could (it then takes the
  // single way, HandleFrame).
  bool DeliverRun(int n, const HubHeader& first);
  // The run's bytes (the first `run` held bytes of `from`) to target t: a large run straight to
  // an idle socket, without the copy into the target's ring; what the socket does not take,
  // and any run queued behind bytes still waiting, go into the ring for the cycle's send.
  void SendRun(int t, const HubRing& from, std::size_t run);
  // A run's `count` "sendok" replies to its sender n, in one go where its ring has room for
  // them all (DeliverRun counted it), else each as AppendFrame does it.
  void AppendSendoks(int n, std::span<const std::uint8_t> sendok, std::size_t count);
  // Runs from this size on are worth a send call of their own.
  static constexpr std::size_t kDirectSendBytes = 16 * 1024;
  // Message types RouteFrame routes (all but identify, CAN and subscribe).
  static bool IsRouted(std::uint8_t msgtype);
  bool RoomForCanPeers(std::size_t bytes);
  // Senders and CAN peers that wait for a target are tried again in the next cycle.
  void WakeWaiting();
  // A CAN stream's hub frame to every connection subscribed to its command code; false
  // (nothing sent) while a subscriber that is not a slow reader has no room for it.
  bool ForwardCanWire(std::uint8_t command, std::span<std::uint8_t> wire);
  void DrainCanPeer(int n, std::uint32_t start, bool& outOfTime);
  // The frame at the head of p's stream straight into its subscriber's transmit ring, when it
  // is sound and has one subscriber with room for it in one piece: what taking it into a
  // hub frame and ForwardCanWire would do, without the copy between. False: nothing done.
  bool TakeCanFrameStraight(CanPeer& p, double now);
  void Identify(int n, std::uint8_t cltyp);
  // Connection n's type changes (HubAskedHosts counts the time each host kind is linked).
  void SetType(int n, std::uint8_t type);
  // Whether a connection request from `host` (not this machine) is refused because its own
  // address's ended connections hold kHeldPerAddress numbers.
  bool RefusedAtBound(const std::string& host, const std::string& peer);
  // A peer from the network finds every free number held: refused (0), said once until one is
  // admitted again.
  int RefuseAllHeld(const std::string& address, const std::string& peer, std::uint32_t now);
  // Whether connection n, identifying as `cltyp`, is closed because it was given a number
  // still held for an ended connection (lent when every free number was held) and is a client:
  // it would ask the hosts that may still answer that connection.
  bool RefusedLentNumber(int n, std::uint8_t cltyp);
  // The lowest connection other than n that is already a host of type `cltyp`, when n becomes
  // one now (two host programs of one kind would answer that kind's clients each from its own
  // data); 0 otherwise.
  int OtherHostOfKind(int n, std::uint8_t cltyp) const;
  // Appends a frame to n's transmit ring behind what n's queue holds; with `mayQueue` a frame
  // the ring has no room for waits in the queue. A frame neither takes is dropped for n
  // (counted in slot 16, one line, within the address's line budget, until n has drained).
  // False when it was not taken.
  bool AppendFrame(int n, std::span<const std::uint8_t> head, std::span<const std::uint8_t> rest,
                   bool mayQueue = false);
  void Drop(int n, HubDrop why);
  void Close(int n);
  void Flush(int n);
  void FlushCanPeer(int n);
  void DrainCan();
  void Memo1(const std::string& line) const;
  void Memo2(const std::string& line) const;
  void Log(const std::string& line) const;
  // Lines a peer can cause over and over: written within the peer's budget for that kind
  // (HubLineLimiter); once a second one line counts those left out.
  void PeerLine(HubLineKind kind, const std::string& peer, const std::string& line);
  void ReportLeftOutLines();
  // Once a second (and at the host's end) a line per host with the count of its frames to
  // ended connections that were dropped, within the budget of the host's address; a count
  // whose line is left out is carried into a later line (ReportLeftOutLines at the latest).
  void ReportEndedDrops();
  void SayEndedDrops(int host);
  static constexpr std::uint32_t kEndedDropsLineMs = 1000;

  HubLink& hub_;
  HubLink& can_;
  const Clock& clock_;
  HubSinks sinks_;
  HubStatistics stats_;
  HubConnTable table_;
  HubSubscriptions subs_;
  HubFrameReader reader_;
  HubRouteCache routes_;
  HubLineLimiter lines_;
  HubEnds ends_;
  HubAskedHosts asked_{table_};
  bool heldGivenSaid_ = false;  // the line that a held number had to be given was written
  HubQueueBudget queued_;       // what the connections' queues hold
  HubConnSet endedDrops_;       // hosts with dropped frames not said yet
  std::uint32_t endedDropsSaid_ = 0;
  std::array<Conn, kHubTableSize> conns_;
  HubConnSet rxPending_;
  HubConnSet rxWaiting_;  // senders whose head frame waits for a target
  // Where the next walk over the senders starts: after the first sender that took the last
  // room of a target, so that the senders waiting for one target take turns.
  int rxFirst_ = 0;
  HubConnSet txPending_;

  // The address (and address:port) of the request the next ChooseNumber chooses for.
  std::string admitting_;
  std::string admittingPeer_;
  // Numbers given to a program on this machine while held for an ended connection, until the
  // connection ends; and whether closing a client on one was said (until a number that is not
  // held is given again).
  HubConnSet lent_;
  bool lentToClientSaid_ = false;
  // Addresses refused at their bound (said), and whether a refusal because every free number
  // is held was said.
  std::set<std::string> boundSaid_;
  bool allHeldSaid_ = false;

  std::array<CanPeer, kCanMaxConnections + 1> peers_;
  HubConnSet canPeers_;  // connected CAN peers
  HubConnSet canPending_;
  HubConnSet canWaiting_;  // CAN peers whose held frame waits for a subscriber
  HubConnSet canOutPending_;
  bool canSendBlocked_ = true;
  std::unique_ptr<canmsg40_stuct> canFrame_;  // a faulty CAN frame on its way to its hub frame
  std::unique_ptr<std::uint8_t[]> canWire_;   // the hub frame of the CAN frame just taken
  std::vector<std::uint8_t> canPeerBytes_;
};

}  // namespace vyr4
