// The programming clients' key presses on their way to the controllers: one queue per hub
// connection, taken in turn, so that a terminal whose keys come faster than they leave (a held
// key repeating, a pasted sequence) delays another terminal's key by at most one of its own.
// Each connection's queue holds up to kKeysPerConnection keys, several seconds of typing;
// only keys beyond that are dropped.
// Thread: its owner's (the programming-terminal service, under its lock).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>

#include "server/services/prog/prog_terminals.h"

namespace vyr4::progsrv {

class KeyQueues {
 public:
  // About 8 seconds of a held key repeating 30 times a second.
  static constexpr std::size_t kKeysPerConnection = 256;

  // Queues a key of connection `conid` behind its earlier ones; false (dropped) when that
  // connection has kKeysPerConnection keys waiting.
  bool Push(int conid, KeyPress press);
  // The oldest key of the next connection in turn (the connections with keys by number,
  // starting after the one served last); nullopt when no key waits.
  std::optional<KeyPress> TakeNext();
  // Drops every waiting key (the hub link is gone, and with it what the connections asked).
  void Clear() { queues_.clear(); }
  // Drops the keys of connection `conid` (it has ended; its number may be given to another).
  void Forget(int conid) { queues_.erase(conid); }
  std::size_t waiting(int conid) const;

 private:
  std::map<int, std::deque<KeyPress>> queues_;  // only connections with keys waiting
  int lastServed_ = -1;
};

}  // namespace vyr4::progsrv
