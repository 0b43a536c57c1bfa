// A seeded simulation of the hub with its hosts: the real HubEngine on a fake listener and a
// ManualClock, with clients, hosts of this process (told of connection ends through the
// engine's end channels) and hosts of another process (told nothing), all in this thread and
// deterministic for a seed. Each seed draws connects, identifications, requests, ends, a host's
// link loss and return, late answers, slow and stalled readers and numbers running out, and the
// invariant is checked after every step:
//
//   - no client receives an answer a host addressed to its number for another client;
//   - a client whose host is gone is told (host missing, message type 2): when the last host
//     of its kind goes, and when it asks while its kind has no host;
//   - an answer to a client that reads on does not wait beyond kAnswerWaitMs on another
//     client's slow reading.
//
// A failure names the step, what broke, and which known kind of fault it belongs to
// (FaultKind), so a run over thousands of seeds can be sorted; ReplayLine gives the command
// that runs one seed alone.
// Thread: one simulation per thread; nothing shared.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr4::hubsim {

// The kinds of story a seed may draw from.
enum class Story : int {
  kLinkLoss,        // hosts lose their hub link and come back on another number
  kLateAnswers,     // hosts answer long after the request, also after the asker ended
  kVeryLate,        // a host told of ends answers an ended asker after the quiet time
  kSlowReaders,     // clients that read in pulses
  kStalledReaders,  // clients that stop reading for seconds
  kExhaustion,      // few numbers, and connections that ask and end one after the other
  kOwnHosts,        // hosts of this process (told of ends) beside those of another process
  kNoHost,          // clients of a kind that has no host
  kSecondHost,      // a second host program of one kind links beside the first
  kCount
};
using Stories = std::bitset<static_cast<std::size_t>(Story::kCount)>;

// "all", or names separated by commas ("link-loss,slow-readers"), a leading "-" taking one
// out ("all,-very-late"). False on an unknown name.
bool ParseStories(std::string_view text, Stories& out);
std::string StoriesText(const Stories& stories);

// The known kind of fault a failure belongs to; kOther is a new one.
// The names (FaultKindText) are what the command line takes.
enum class FaultKind : int {
  kOther = 0,             // "other"
  kHostsToldOfEnds = 1,   // "ends-not-told": a host told of ends (the scheduler host) answers
                          // an ended asker on a number given again
  kAskersKeptByKind = 2,  // "askers-lost-with-link": a host that lost its link and came back
                          // answers a former asker on the number's new holder
  kHostMissing = 3,       // "host-missing-not-told": a client not told its host is gone
  kSlowReader = 4,        // "held-by-slow-reader": an answer held by another's slow reading
  // "untold-host-after-hold": a host program not told of ends (the product's own) answers an
  // ended asker on a number given after the hold for it had ended (the host quiet for it that
  // long, or every free number held). It cannot hold by design: only a host told of ends can
  // close that gap.
  kUntoldHostByDesign = 5,
};
inline constexpr int kFaultKinds = 6;
std::string_view FaultKindText(FaultKind kind);
// A name of FaultKindText; false when unknown.
bool ParseFaultKind(std::string_view name, FaultKind& out);
// Names separated by commas ("" none); false on an unknown name.
bool ParseFaultKinds(std::string_view text, std::bitset<kFaultKinds>& out);

struct Options {
  Stories stories;
  int steps = 3000;
  // Failures of these kinds are noted but do not end the run (to look past known faults).
  std::bitset<kFaultKinds> goOnPast;
  // Says each connect, end, request, link loss and answer on standard error (to read a replay).
  bool trace = false;
};

struct Failure {
  int step = 0;
  FaultKind kind = FaultKind::kOther;
  std::string what;
};

struct Result {
  std::optional<Failure> failure;   // the first failure not gone past
  std::bitset<kFaultKinds> passed;  // kinds whose failures were gone past
  std::uint64_t received = 0;       // a hash of every frame the clients received, in order
};

// Runs one seed.
Result Simulate(std::uint64_t seed, const Options& options);

// The command that replays one seed alone.
std::string ReplayLine(std::uint64_t seed, const Options& options);

}  // namespace vyr4::hubsim
