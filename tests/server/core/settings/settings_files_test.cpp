/*
 * Checks the readers and writers of the Ovano and Customer sections of the settings ini files.
 * Each read case writes raw file bytes into a temporary folder, opens them as a TVyr4xIni, runs
 * ReadOvanoSection or ReadCustomerSection into a fresh OvanoProperties and hands the record to
 * that case's check. Write tests fill a record, run WriteOvanoSection or WriteCustomerSection,
 * save with UpdateFile and compare the file byte for byte. Further tests cover a full round trip,
 * the refusal of values that hold line ends, and AsReadBack applying the readers' limits to a
 * record.
 */
#include "server/core/settings/settings_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "lib/ini/ini_file.h"
#include "tests/server/core/settings/temp_folder.h"

namespace vyr4 {
namespace {

using settings_test::ReadBytes;
using settings_test::TempFolder;
using settings_test::WriteBytes;

using Check = std::function<void(const OvanoProperties&)>;

// One read case: the raw file text to place on disk and the expectations for the record read from
// it.
struct ReadCase {
  const char* file;  // nullptr: no file
  Check check;
};

// Reads the Ovano section of Vyr4x.ini as given by file_text. The default password source counts
// its calls in *asked and yields dflt, so the caller can tell whether the default was consulted.
OvanoProperties ReadOvano(const TempFolder& folder, const char* file_text, int* asked) {
  const auto path = folder.path() / "Vyr4x.ini";
  // The folder is shared by all cases, so the previous case's file goes first; a null file_text
  // then leaves no file at all.
  std::filesystem::remove(path);
  if (file_text) WriteBytes(path, file_text);
  TVyr4xIni ini(utf2uni(path.string()));
  OvanoProperties p;
  ReadOvanoSection(
      ini,
      [asked] {
        ++*asked;
        return std::u16string(u"dflt");
      },
      p);
  return p;
}

TEST(SettingsFiles, ReadsOvanoSectionWithDefaultsAndLimits) {
  // vyr4port is accepted only from 1024 to 65535. The values 80, -5, 1023, 65536 and 70000 and the
  // malformed 70x all fall back to 6162, and hex is parsed, so 0x1F90 is 8080. Section and key
  // names match regardless of case, TRUE counts as 1 while yes counts as 0, and redundancy=2 and
  // Vyrnr=258 come back as 1 and 2. An empty or space-led Password is kept as written; only an
  // absent key, as under [Other], takes the default.
  const ReadCase cases[] = {
      {nullptr,
       [](const OvanoProperties& p) {
         EXPECT_EQ(p.vyr4port, 6162);
         EXPECT_EQ(p.Customer, u"default");
         EXPECT_EQ(p.Password, u"dflt");
         EXPECT_EQ(p.technician, 0);
         EXPECT_EQ(p.redundancy, 0);
         EXPECT_EQ(p.IPsibling, u"none");
         EXPECT_EQ(p.Vyrnr, 0);
       }},
      {"[Ovano]\r\nvyr4port=80\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"[Ovano]\r\nvyr4port=-5\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"[Ovano]\r\nvyr4port=1023\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"[Ovano]\r\nvyr4port=1024\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 1024); }},
      {"[Ovano]\r\nvyr4port=65535\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 65535); }},
      {"[Ovano]\r\nvyr4port=65536\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"[Ovano]\r\nvyr4port=70000\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"[Ovano]\r\nvyr4port=0x1F90\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 8080); }},
      {"[Ovano]\r\nvyr4port=70x\r\n", [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"[ovano]\r\nVYR4PORT=7000\r\nCustomer=Klinik Süd\r\ntechnician=TRUE\r\nredundancy=2\r\n"
       "IPsibling=10.0.0.2\r\nVyrnr=258\r\n",
       [](auto& p) {
         EXPECT_EQ(p.vyr4port, 7000);
         EXPECT_EQ(p.Customer, u"Klinik Süd");
         EXPECT_EQ(p.technician, 1);
         EXPECT_EQ(p.redundancy, 1);
         EXPECT_EQ(p.IPsibling, u"10.0.0.2");
         EXPECT_EQ(p.Vyrnr, 2);
       }},
      {"[Ovano]\r\ntechnician=yes\r\n", [](auto& p) { EXPECT_EQ(p.technician, 0); }},
      {"[Ovano]\r\nPassword=\r\n", [](auto& p) { EXPECT_EQ(p.Password, u""); }},
      {"[Ovano]\r\nPassword= geheim ä\r\n", [](auto& p) { EXPECT_EQ(p.Password, u" geheim ä"); }},
      {"[Other]\r\nPassword=x\r\n", [](auto& p) { EXPECT_EQ(p.Password, u"dflt"); }},
  };
  TempFolder folder;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    int asked = 0;
    const OvanoProperties p = ReadOvano(folder, c.file, &asked);
    c.check(p);
    EXPECT_EQ(asked, p.Password == u"dflt" ? 1 : 0);  // the default is read only when needed
  }
}

// Same as ReadOvano, but for Vyr4xCustomer.ini, whose reader takes no default source.
OvanoProperties ReadCustomer(const TempFolder& folder, const char* file_text) {
  const auto path = folder.path() / "Vyr4xCustomer.ini";
  std::filesystem::remove(path);
  if (file_text) WriteBytes(path, file_text);
  TVyr4xIni ini(utf2uni(path.string()));
  OvanoProperties p;
  ReadCustomerSection(ini, p);
  return p;
}

TEST(SettingsFiles, ReadsCustomerSectionWithDefaultsAndLimits) {
  OvanoProperties defaults;
  SetCustomerDefaults(defaults);
  // A missing file and an empty section both give exactly the SetCustomerDefaults record. Ports
  // out of range return to 6161, 6160 and 25. Masks are stored as signed decimals: -1062731776 +
  // 2^32 = 3232235520 = 0xC0A80000, and -256 becomes 0xFFFFFF00. CCwlist256 has no slot and is
  // dropped. smtppwd is stored encoded: the literal none is kept, while text that is too short or
  // empty reads as empty.
  const ReadCase cases[] = {
      {nullptr, [&](const OvanoProperties& p) { EXPECT_EQ(p, defaults); }},
      {"[Customer]\r\n", [&](auto& p) { EXPECT_EQ(p, defaults); }},
      {"[Customer]\r\nautoconnect=0\r\nsetclock=0\r\nsetTAN=false\r\nsmtptls=1\r\n",
       [](auto& p) {
         EXPECT_EQ(p.autoconnect, 0);
         EXPECT_EQ(p.setclock, 0);
         EXPECT_EQ(p.setTAN, 0);
         EXPECT_EQ(p.smtptls, 1);
       }},
      {"[Customer]\r\ncanport=7000\r\nudpport=7001\r\nsmtpport=587\r\n",
       [](auto& p) {
         EXPECT_EQ(p.canport, 7000);
         EXPECT_EQ(p.udpport, 7001);
         EXPECT_EQ(p.smtpport, 587);
       }},
      {"[Customer]\r\ncanport=0\r\nudpport=-1\r\nsmtpport=65536\r\n",
       [](auto& p) {
         EXPECT_EQ(p.canport, 6161);
         EXPECT_EQ(p.udpport, 6160);
         EXPECT_EQ(p.smtpport, 25);
       }},
      {"[Customer]\r\nudpmask0=-1062731776\r\nudpmask1=-256\r\n",
       [](auto& p) {
         EXPECT_EQ(p.udpmask0, 0xC0A80000u);
         EXPECT_EQ(p.udpmask1, 0xFFFFFF00u);
       }},
      {"[Customer]\r\nCCwlist12=2\r\nCCwlist13=258\r\nCCwlist014=1\r\nCCwlist255=1\r\n"
       "CCwlist256=1\r\n",
       [](auto& p) {
         EXPECT_EQ(p.CCwlist[12], 2);
         EXPECT_EQ(p.CCwlist[13], 2);
         EXPECT_EQ(p.CCwlist[14], 0);  // the key has no leading zeros
         EXPECT_EQ(p.CCwlist[255], 1);
       }},
      {"[Customer]\r\nsmtppwd=none\r\n", [](auto& p) { EXPECT_EQ(p.smtppwd, u"none"); }},
      {"[Customer]\r\nsmtppwd=AB\r\n", [](auto& p) { EXPECT_EQ(p.smtppwd, u""); }},
      {"[Customer]\r\nsmtppwd=\r\n", [](auto& p) { EXPECT_EQ(p.smtppwd, u""); }},
      {"[Customer]\r\nsmtppwd=00C21289FE1B\r\n", [](auto& p) { EXPECT_EQ(p.smtppwd, u"abc"); }},
      {"[Customer]\r\nsmtpserver=mail.example\r\nsmtpusername=ü\r\nsmtpsendname=Ovano\r\n"
       "smtpsendadr=a@b.c\r\n",
       [](auto& p) {
         EXPECT_EQ(p.smtpserver, u"mail.example");
         EXPECT_EQ(p.smtpusername, u"ü");
         EXPECT_EQ(p.smtpsendname, u"Ovano");
         EXPECT_EQ(p.smtpsendadr, u"a@b.c");
       }},
  };
  TempFolder folder;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    c.check(ReadCustomer(folder, c.file));
  }
}

// A filler source that always yields 0, so WriteCustomerSection writes the same smtppwd bytes on
// every run and the expected file text can be spelled out.
SmtpFillerSource ZeroFiller() {
  return [] { return 0u; };
}

// Without a file, the section is created with its keys in a fixed order. With an existing file,
// the other section stays intact and an unknown key such as keep survives. The key already present
// (Vyrnr) is updated where it stands, and the rest are appended after it. The \xC3\xBC bytes are ü
// in UTF-8.
TEST(SettingsFiles, WritesOvanoSectionInFileOrderKeepingOtherKeys) {
  OvanoProperties p;
  p.DBDir = u"/data/root/";
  p.vyr4port = 7000;
  p.Customer = u"Klinik Süd";
  p.Password = u"4736150374";
  p.technician = 1;
  p.IPsibling = u"none";
  p.Vyrnr = 3;
  const struct {
    const char* before;
    std::string after;
  } cases[] = {
      {nullptr,
       "[Ovano]\r\ndbdir=/data/root/\r\nvyr4port=7000\r\nCustomer=Klinik S\xC3\xBC"
       "d\r\nPassword=4736150374\r\ntechnician=1\r\nredundancy=0\r\nIPsibling=none\r\n"
       "Vyrnr=3\r\n"},
      {"[Other]\r\nx=1\r\n[Ovano]\r\nkeep=me\r\nVyrnr=9\r\n",
       "[Other]\r\nx=1\r\n[Ovano]\r\nkeep=me\r\nVyrnr=3\r\ndbdir=/data/root/\r\nvyr4port=7000\r\n"
       "Customer=Klinik S\xC3\xBC"
       "d\r\nPassword=4736150374\r\ntechnician=1\r\nredundancy=0\r\nIPsibling=none\r\n"},
  };
  TempFolder folder;
  const auto path = folder.path() / "Vyr4x.ini";
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.before) WriteBytes(path, c.before);
    TVyr4xIni ini(utf2uni(path.string()));
    EXPECT_TRUE(WriteOvanoSection(p, ini));
    // WriteOvanoSection changes only the in-memory ini; UpdateFile puts it on disk.
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadBytes(path), c.after);
  }
}

TEST(SettingsFiles, WritesCustomerSectionInFileOrder) {
  OvanoProperties p;
  SetCustomerDefaults(p);
  p.setTAN = 0;
  p.udpmask0 = 0xC0A80000;
  p.udpmask1 = 0xFFFFFF00;
  p.smtppwd = u"abc";
  p.smtptls = 1;
  p.CCwlist[1] = 2;
  std::string expected =
      "[Customer]\r\nautoconnect=1\r\nsetclock=1\r\nsetTAN=0\r\ncanport=6161\r\nudpport=6160\r\n"
      "udpmask0=-1062731776\r\nudpmask1=-256\r\nsmtpserver=none\r\nsmtpport=25\r\n"
      "smtpusername=none\r\nsmtppwd=00C2008900"
      "1B\r\nsmtpsendname=none\r\nsmtpsendadr=none\r\nsmtptls=1\r\n";
  // All 256 CCwlist keys are written in index order, zeros included; only slot 1 was set, to 2.
  for (int n = 0; n < 256; ++n)
    expected += "CCwlist" + std::to_string(n) + "=" + (n == 1 ? "2" : "0") + "\r\n";
  TempFolder folder;
  const auto path = folder.path() / "Vyr4xCustomer.ini";
  TVyr4xIni ini(utf2uni(path.string()));
  EXPECT_TRUE(WriteCustomerSection(p, ZeroFiller(), ini));
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadBytes(path), expected);
}

// With the real filler source the encoded password is not fixed, so correctness is checked by
// reading back. Every customer field must compare equal, including extreme ports and masks,
// non-ASCII names, and a password holding ; and = and a character outside the BMP.
TEST(SettingsFiles, CustomerFieldsRoundTrip) {
  OvanoProperties p;
  SetCustomerDefaults(p);
  p.autoconnect = 0;
  p.canport = 1;
  p.udpport = 65535;
  p.udpmask0 = 0xFFFFFFFF;
  p.udpmask1 = 0x80000000;
  p.smtpserver = u"smtp.example";
  p.smtpusername = u"Grüße € user";
  p.smtppwd = u"pä;ss=wört \U0001F600";
  p.smtpsendname = u"Ovano";
  p.smtpsendadr = u"ovano@example.org";
  p.smtpport = 465;
  p.smtptls = 1;
  for (int n = 0; n < 256; ++n) p.CCwlist[n] = static_cast<std::uint8_t>(n % 3);
  TempFolder folder;
  const std::u16string path = utf2uni((folder.path() / "Vyr4xCustomer.ini").string());
  {
    // The writing ini lives in its own scope, so the second TVyr4xIni sees only what reached the
    // file.
    TVyr4xIni ini(path);
    EXPECT_TRUE(WriteCustomerSection(p, MakeSmtpFillerSource(), ini));
    ASSERT_TRUE(ini.UpdateFile());
  }
  TVyr4xIni ini(path);
  OvanoProperties back;
  ReadCustomerSection(ini, back);
  EXPECT_EQ(back, p);
}

// A value with CR LF could plant a second key. WriteOvanoSection returns false and IPsibling is
// not stored. vyr4port reads 0, not the injected 1 and not the fallback -1.
TEST(SettingsFiles, ValueWithLineEndIsRefusedAndReported) {
  TempFolder folder;
  TVyr4xIni ini(utf2uni((folder.path() / "Vyr4x.ini").string()));
  OvanoProperties p;
  p.IPsibling = u"a\r\nvyr4port=1";
  EXPECT_FALSE(WriteOvanoSection(p, ini));
  EXPECT_EQ(ini.ReadRawString(u"Ovano", u"IPsibling", "missing"), "missing");
  EXPECT_EQ(ini.ReadInteger(u"Ovano", u"vyr4port", -1), 0);
}

// AsReadBack returns the record as the readers would deliver it. Ports out of range revert to
// their defaults, and Customer is kept only with technician set and only when it names no place
// outside the data root.
TEST(SettingsFiles, AsReadBackAppliesTheReadersLimits) {
  const struct {
    const char* name;
    std::function<void(OvanoProperties&)> set;
    std::function<void(const OvanoProperties&)> check;
  } cases[] = {
      {"hub port 80", [](auto& p) { p.vyr4port = 80; },
       [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"hub port 70000", [](auto& p) { p.vyr4port = 70000; },
       [](auto& p) { EXPECT_EQ(p.vyr4port, 6162); }},
      {"hub port 7000", [](auto& p) { p.vyr4port = 7000; },
       [](auto& p) { EXPECT_EQ(p.vyr4port, 7000); }},
      {"ports 0", [](auto& p) { p.canport = p.udpport = p.smtpport = 0; },
       [](auto& p) {
         EXPECT_EQ(p.canport, 6161);
         EXPECT_EQ(p.udpport, 6160);
         EXPECT_EQ(p.smtpport, 25);
       }},
      {"customer without technician", [](auto& p) { p.Customer = u"north"; },
       [](auto& p) { EXPECT_EQ(p.Customer, u"default"); }},
      {"customer with technician",
       [](auto& p) {
         p.technician = 1;
         p.Customer = u"north";
       },
       [](auto& p) { EXPECT_EQ(p.Customer, u"north"); }},
      {"unsafe customer",
       [](auto& p) {
         p.technician = 1;
         p.Customer = u"../north";
       },
       [](auto& p) { EXPECT_EQ(p.Customer, u"default"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OvanoProperties p;
    c.set(p);
    c.check(AsReadBack(p));
  }
}

}  // namespace
}  // namespace vyr4
