// What the alarm manager's tests share: a recording `AlarmPorts`, the controllers' report
// frames, and a quick way to define an alarm.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"
#include "server/services/alarm/alarm_engine.h"

namespace vyr4::test {

class FakeAlarmPorts final : public alarm::AlarmPorts {
 public:
  bool linkUp = true;
  bool refuseMail = false;
  std::vector<canmsg40_stuct> can;
  std::vector<std::string> texts;
  std::vector<std::u16string> activity;
  std::vector<std::u16string> log;
  std::vector<std::u16string> told;  // the lines for the operator (also in `log`)
  std::map<int, std::uint8_t> ccOfZone;
  std::map<int, std::pair<std::int32_t, std::int32_t>> rates;  // per controller: lines 0, 1
  int gatewayReads = 0;
  std::vector<QueuedMail> mails;
  std::vector<std::function<void(bool)>> mailResults;

  bool SendCan(const canmsg40_stuct& frame) override {
    if (!linkUp) return false;
    can.push_back(frame);
    return true;
  }
  bool SendText(const std::string& text) override {
    if (!linkUp) return false;
    texts.push_back(text);
    return true;
  }
  std::uint8_t CcOfZone(std::uint8_t zone) override {
    ++gatewayReads;
    auto it = ccOfZone.find(zone);
    return it == ccOfZone.end() ? 0 : it->second;
  }
  std::int32_t FrameRate(std::uint8_t cc, int line) override {
    ++gatewayReads;
    auto it = rates.find(cc);
    if (it == rates.end()) return -2;
    return line == 0 ? it->second.first : it->second.second;
  }
  void Activity(const std::u16string& line) override { activity.push_back(line); }
  void Log(const std::u16string& line) override { log.push_back(line); }
  void Tell(const std::u16string& line) override {
    told.push_back(line);
    log.push_back(line);
  }
  bool QueueMail(QueuedMail mail, std::function<void(bool)> done) override {
    if (refuseMail) return false;
    mails.push_back(std::move(mail));
    mailResults.push_back(std::move(done));
    return true;
  }

  int ActivityCount(std::u16string_view prefix) const {
    int n = 0;
    for (const auto& line : activity) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

// Report frames as the controllers send them; `length` shorter than usual for the cut cases.
inline canmsg40_stuct InputReport(std::uint16_t device, std::uint8_t value,
                                  std::uint16_t length = 29) {
  canmsg40_stuct f;
  f.setLength(length);
  f.setAddr1(device);
  f.setCommand(8);
  f.b[28] = value;
  return f;
}

inline canmsg40_stuct ZoneStateReport(std::uint8_t zone, std::uint16_t state,
                                      std::uint16_t length = 28) {
  canmsg40_stuct f;
  f.setLength(length);
  f.setAddr1(static_cast<std::uint16_t>(zone << 8 | 0xFC));
  f.setCommand(71);
  f.b[26] = static_cast<std::uint8_t>(state);
  f.b[27] = static_cast<std::uint8_t>(state >> 8);
  return f;
}

inline canmsg40_stuct ZoneAlarmReport(std::uint8_t zone, std::uint8_t slot, std::uint8_t type,
                                      std::uint8_t state, std::uint8_t subType = 3,
                                      std::uint16_t length = 32) {
  canmsg40_stuct f;
  f.setLength(length);
  f.setCommand(155);
  f.b[26] = subType;
  f.b[27] = slot;
  f.b[28] = state;
  f.b[29] = type;
  f.b[31] = zone;
  return f;
}

// A named, active alarm of the trigger kind with the given zones.
inline alarm::vyr4Alarm MakeAlarm(std::u16string name, std::uint8_t kind, std::uint32_t trigger,
                                  std::initializer_list<int> zones = {}) {
  alarm::vyr4Alarm a;
  a.name = std::move(name);
  a.active = true;
  a.triggertyp = kind;
  a.trigger = trigger;
  for (int z : zones) a.zonelist.set(static_cast<std::size_t>(z));
  return a;
}

}  // namespace vyr4::test

#include <mutex>

#include "server/core/main/main_forwarders.h"
#include "server/services/mail/mail_queue.h"
#include "tests/fixtures/can_frame_bytes.h"

namespace vyr4::test {

// The main window as the alarm manager sees it: a gateway, an operator-client list and the
// hub's remote addresses, all set by the test. `serviceLocked`, when set, tells whether the
// service's lock is held while a forwarder is called; such calls are counted.
class AlarmForwarders final : public MainForwarders {
 public:
  std::map<int, std::uint8_t> ccOfNode;
  std::map<std::pair<int, int>, std::int32_t> frameRate;
  std::string clientList = "0x00000000000000AA,3;";
  std::map<int, std::string> remoteHosts;
  std::function<bool()> serviceLocked;
  int callsUnderLock = 0;
  int clientListCalls = 0;

  std::uint8_t GetCCListEntry(int) const override { return 0; }
  std::uint8_t GetCCOfNode(int node) override {
    if (node == 0) Note();  // once per reading
    std::lock_guard guard(mutex_);
    auto it = ccOfNode.find(node);
    return it == ccOfNode.end() ? 0 : it->second;
  }
  std::uint8_t GetNodeFlags(int) override { return 0; }
  std::int32_t GetFrameRate(int cc, int line) override {
    Note();
    std::lock_guard guard(mutex_);
    auto it = frameRate.find({cc, line});
    return it == frameRate.end() ? -2 : it->second;
  }
  vyrip_stuct GetMasterCCAddress() override { return vyrip_stuct{0}; }
  void QueueDevStateRequest(const std::string&) override {}
  bool QueueHubTransmit(int, std::span<const std::uint8_t>) override { return false; }
  std::string GetHubRemoteHost(int id) override {
    Note();
    std::lock_guard guard(mutex_);
    auto it = remoteHosts.find(id);
    return it == remoteHosts.end() ? std::string() : it->second;
  }
  std::string GetClientList() override {
    Note();
    std::lock_guard guard(mutex_);
    ++clientListCalls;
    return clientList;
  }
  bool TakePopupList(std::string&) override { return false; }
  std::string GetPopupIndex(const std::string&) override { return {}; }
  bool TakePopupDefinitionsChanged() override { return false; }
  void ShowMemoLine(const std::u16string& line) override {
    std::lock_guard guard(mutex_);
    memo.push_back(line);
  }
  std::vector<std::u16string> memo;  // the window's lines

 private:
  void Note() {
    if (serviceLocked && serviceLocked()) ++callsUnderLock;
  }
  std::mutex mutex_;
};

// A mail queue whose results the test gives: each queued mail waits in `waiting` until the
// test completes it, which posts the result to the caller's loop as the real queue does.
class FakeMailQueue final : public MailQueue {
 public:
  struct Waiting {
    QueuedMail mail;
    plat::EventLoop* loop;
    MailCompletion done;
  };
  bool refuse = false;
  std::vector<Waiting> waiting;
  int forgotten = 0;

  bool QueueMail(QueuedMail mail, plat::EventLoop& callerLoop, MailCompletion done) override {
    std::lock_guard guard(mutex_);
    if (refuse) return false;
    waiting.push_back({std::move(mail), &callerLoop, std::move(done)});
    return true;
  }
  void ForgetCaller(plat::EventLoop&) override {
    std::lock_guard guard(mutex_);
    ++forgotten;
  }
  // Posts the result of mail `i` to its caller's loop, as from the server "smtp.example:465".
  void Complete(std::size_t i, bool sent, std::string error = "refused") {
    std::lock_guard guard(mutex_);
    Waiting& w = waiting.at(i);
    plat::SendResult result{sent, sent ? "" : std::move(error), "smtp.example:465"};
    w.loop->post([done = w.done, result] { done(result); });
  }

 private:
  std::mutex mutex_;
};

}  // namespace vyr4::test
