// OvanoProperties: the central server's settings record.
//
// A plain value: copies are complete and independent. The settings service owns the live
// record; every thread works on its own copy.
// Thread: a record is used by the thread that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vyr4 {

struct OvanoProperties {
  std::u16string DBDir;        // data root, ends with a path separator; customer names append
  std::u16string CustomerDir;  // folder of the selected customer (not stored)
  std::u16string Customer;     // name of the selected customer (its folder name)
  std::uint32_t udpmask0 = 0;  // controller subnet, first dotted number in bits 24..31
  std::uint32_t udpmask1 = 0;  // controller network mask, same layout
  std::int32_t canport = 0;    // controller links and the hub's controller listener
  std::int32_t vyr4port = 0;   // hub port
  std::int32_t udpport = 0;    // controller discovery
  std::u16string Password;     // settings password, handed to settings clients
  std::uint8_t autoconnect = 0;
  std::uint8_t technician = 0;
  std::uint8_t CustomerSel = 0;             // a customer is selected (not stored)
  std::uint8_t Vyrnr = 0;                   // own node number on the controller network
  std::array<std::uint8_t, 256> CCwlist{};  // per controller: 0 none, 1 or 2 TCP lines
  std::uint8_t redundancy = 0;
  std::uint8_t setclock = 0;
  std::uint8_t setTAN = 0;
  std::u16string IPsibling;
  std::u16string smtpserver;
  std::u16string smtpusername;
  std::u16string smtppwd;  // plain in memory, scrambled in the customer file
  std::u16string smtpsendname;
  std::u16string smtpsendadr;
  std::int32_t smtpport = 0;
  std::uint8_t smtptls = 0;

  bool operator==(const OvanoProperties&) const = default;
};

// The live record before the settings files are first read: data root "none", customer
// "default", everything else empty or 0.
OvanoProperties InitialLiveProperties();

}  // namespace vyr4
