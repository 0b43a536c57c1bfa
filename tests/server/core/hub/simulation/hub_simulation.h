// A seeded simulation of the hub with its peers: the real HubEngine on fake listeners and a
// ManualClock, with clients from several remote addresses and from this machine, hosts of this
// process (told of connection ends through the engine's end channels), hosts of another
// process (the product's, told nothing; the scheduler kind's, asking for end notices), the
// gateway on the CAN listener, all in this thread and deterministic for a seed. Each seed
// draws its stories (Story); every byte stream reaches the hub in reads split at any byte.
//
// The judges are the peers themselves, from what they receive, after every step:
//
//   - every answer carries its asker's token: a client that receives another's token, or a
//     frame for another number, fails the run, whoever the host was and whatever happened
//     before (nothing is passed over);
//   - an answer the hub took from a host reaches its asker within kAnswerWaitMs when the asker
//     reads on, whatever other clients read; a card answer reaches the gateway within
//     kCardWaitMs;
//   - a client that reads on receives every CAN frame of the codes it subscribed to, in order,
//     and none of another code;
//   - a client whose host is gone is told (host missing, message type 2); a peer that never
//     sends end notices (message type 4) never receives one; a program on this machine is
//     never refused while a number is free;
//   - the hub's log lines: what the drop lines count adds up to the frames the hosts sent to
//     ended connections, and the line of a full transmit ring is said once until it drained.
//
// A failure names the step, the rule it broke, what the peer saw, and a diagnosis of the
// circumstances (which host, its link losses, when the meant client ended and from where);
// ReplayLine gives the command that runs one seed alone.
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
  kLinkLoss,        // hosts lose their hub link (now and then several at once) and come back
  kLateAnswers,     // hosts answer long after the request, also after the asker ended
  kVeryLate,        // a host told of ends answers an ended asker after the quiet time
  kSlowReaders,     // clients that read in pulses, and bulk answers
  kStalledReaders,  // clients that stop reading for seconds
  kExhaustion,      // numbers run out: few of them, or all and a network peer that connects,
                    // asks and ends at once, dozens of times a step
  kOwnHosts,        // hosts of this process (told of ends) beside those of another process
  kNoHost,          // clients of a kind that has no host
  kSecondHost,      // a second host program of one kind links beside the first
  kCan,             // the gateway's CAN frames to subscribers, card reads and their answers
  kCustomerChange,  // every host program killed and restarted, the own services relinking
  kEndNotices,      // end notices (type 4) from clients, from hosts of any kind, and programs
                    // that ask for them and leave
  kDeafHosts,       // hosts that stop reading for seconds
  kSmallQueues,     // a small queue budget, so full queues are met
  kRestarts,        // host programs killed and started anew as new processes (the server's
                    // watchdog): what one owed dies with it, and a scheduler host of another
                    // data folder links anew while the first, which keeps its answers, is away
  kCount
};
using Stories = std::bitset<static_cast<std::size_t>(Story::kCount)>;

// "all", or names separated by commas ("link-loss,slow-readers"), a leading "-" taking one
// out ("all,-very-late"). False on an unknown name.
bool ParseStories(std::string_view text, Stories& out);
std::string StoriesText(const Stories& stories);

struct Options {
  Stories stories;
  int steps = 3000;
  // Says each connect, end, request, link loss and answer on standard error (to read a replay).
  bool trace = false;
};

struct Failure {
  int step = 0;
  std::string rule;       // the rule broken, one word ("answer-to-another", "answer-lost", ...)
  std::string what;       // what the peer saw
  std::string diagnosis;  // the circumstances, to read beside it (never an excuse)
};

// How often a run met what its stories draw (so a test can tell that they are drawn).
struct Drawn {
  std::uint64_t answers = 0;         // answers clients received
  std::uint64_t cardAnswers = 0;     // card answers the gateway received
  std::uint64_t canFrames = 0;       // CAN frames clients received
  std::uint64_t splitReads = 0;      // hosts' streams the hub took in two reads, a cycle between
  std::uint64_t networkRefused = 0;  // connections from the network the hub refused
  std::uint64_t endNotices = 0;      // end notices sent by clients and hosts of this process
  std::uint64_t customerChanges = 0;
  std::uint64_t deafHosts = 0;   // times a host stopped reading
  std::uint64_t queueDrops = 0;  // frames dropped for a full transmit ring or queue
  std::uint64_t endedDrops = 0;  // frames to ended connections the hub's lines counted
  std::uint64_t restarts = 0;    // host programs started anew as new processes

  Drawn& operator+=(const Drawn& o) {
    answers += o.answers;
    cardAnswers += o.cardAnswers;
    canFrames += o.canFrames;
    splitReads += o.splitReads;
    networkRefused += o.networkRefused;
    endNotices += o.endNotices;
    customerChanges += o.customerChanges;
    deafHosts += o.deafHosts;
    queueDrops += o.queueDrops;
    endedDrops += o.endedDrops;
    restarts += o.restarts;
    return *this;
  }
};

struct Result {
  std::optional<Failure> failure;  // the first failure; the run ends with it
  std::uint64_t received = 0;      // a hash of every frame the clients received, in order
  Drawn drawn;
};

// Runs one seed.
Result Simulate(std::uint64_t seed, const Options& options);

// The command that replays one seed alone.
std::string ReplayLine(std::uint64_t seed, const Options& options);

}  // namespace vyr4::hubsim
