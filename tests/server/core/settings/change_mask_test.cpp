/*
 * Checks ChangeMask, which compares two OvanoProperties records and returns a bitmask of the
 * setting groups that differ. A table of cases copies one base record, makes one change and
 * compares the mask it gets with the bit expected for that change.
 */
#include "server/core/settings/change_mask.h"

#include <gtest/gtest.h>

#include <functional>

namespace vyr4 {
namespace {

TEST(ChangeMask, EachFieldSetsItsBitAndUnmaskedFieldsSetNone) {
  struct Case {
    const char* name;
    std::function<void(OvanoProperties&)> change;
    std::uint32_t mask;
  };
  // Bits seen here: 1 DBDir, 2 Customer, 4 either UDP mask, 8 canport, 16 vyr4port, 32 udpport, 64
  // autoconnect, 128 any CCwlist entry, 256 redundancy, 512 IPsibling and 1024 Vyrnr; the cases
  // with 0 set no bit.
  const Case cases[] = {
      {"DBDir", [](OvanoProperties& p) { p.DBDir = u"/other/"; }, 1},
      {"Customer", [](OvanoProperties& p) { p.Customer = u"North"; }, 2},
      {"Customer case", [](OvanoProperties& p) { p.Customer = u"Default"; }, 2},
      {"udpmask0", [](OvanoProperties& p) { p.udpmask0 = 0xC0A80000; }, 4},
      {"udpmask1", [](OvanoProperties& p) { p.udpmask1 = 0xFFFFFF00; }, 4},
      {"canport", [](OvanoProperties& p) { p.canport = 7000; }, 8},
      {"vyr4port", [](OvanoProperties& p) { p.vyr4port = 7000; }, 16},
      {"udpport", [](OvanoProperties& p) { p.udpport = 7000; }, 32},
      {"autoconnect", [](OvanoProperties& p) { p.autoconnect = 0; }, 64},
      {"CCwlist 255", [](OvanoProperties& p) { p.CCwlist[255] = 1; }, 128},
      {"redundancy", [](OvanoProperties& p) { p.redundancy = 1; }, 256},
      {"IPsibling", [](OvanoProperties& p) { p.IPsibling = u"10.0.0.2"; }, 512},
      {"Vyrnr", [](OvanoProperties& p) { p.Vyrnr = 3; }, 1024},
      {"canport and CCwlist 5",
       [](OvanoProperties& p) {
         // Changes in two groups combine their bits: 8 | 128 = 136.
         p.canport = 7000;
         p.CCwlist[5] = 2;
       },
       136},
      {"CustomerDir", [](OvanoProperties& p) { p.CustomerDir = u"/x/"; }, 0},
      {"Password", [](OvanoProperties& p) { p.Password = u"1"; }, 0},
      {"technician", [](OvanoProperties& p) { p.technician = 1; }, 0},
      {"CustomerSel", [](OvanoProperties& p) { p.CustomerSel = 0; }, 0},
      {"setclock", [](OvanoProperties& p) { p.setclock = 0; }, 0},
      {"setTAN", [](OvanoProperties& p) { p.setTAN = 0; }, 0},
      {"mail fields",
       [](OvanoProperties& p) {
         p.smtpserver = u"mail";
         p.smtpusername = u"u";
         p.smtppwd = u"p";
         p.smtpsendname = u"n";
         p.smtpsendadr = u"a";
         p.smtpport = 587;
         p.smtptls = 1;
       },
       0},
  };
  OvanoProperties base = InitialLiveProperties();
  // Ports and flags get values unlike those the cases write (7000, 0), so every case is a real
  // change.
  base.vyr4port = 6162;
  base.canport = 6161;
  base.udpport = 6160;
  base.autoconnect = base.setclock = base.setTAN = base.CustomerSel = 1;
  EXPECT_EQ(ChangeMask(base, base), 0u);
  for (const Case& c : cases) {
    // Each case edits a fresh copy, so no change carries into the next case.
    OvanoProperties changed = base;
    c.change(changed);
    EXPECT_EQ(ChangeMask(base, changed), c.mask) << c.name;
  }
}

}  // namespace
}  // namespace vyr4
