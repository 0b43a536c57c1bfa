// Settings files: any bytes of Vyr4x.ini or a customer file read without a crash into a record
// within its limits; what the writers make of that record reads back as the same record. Any
// text decodes as a scrambled mail password.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "lib/ini/ini_file.h"
#include "lib/ini/ini_format.h"
#include "lib/text/convert.h"
#include "server/core/settings/settings_files.h"
#include "server/core/settings/smtp_password.h"

namespace {

std::u16string TempName(const char* what) {
  return vyr4::utf2uni("/tmp/settings_files_fuzz_" + std::to_string(::getpid()) + "_" + what);
}

vyr4::OvanoProperties ReadBoth(const std::u16string& file) {
  vyr4::TVyr4xIni ini(file);
  vyr4::OvanoProperties p;
  vyr4::ReadOvanoSection(
      ini, [] { return std::u16string(u"default"); }, p);
  vyr4::ReadCustomerSection(ini, p);
  return p;
}

void WriteFile(const std::u16string& file, std::string_view bytes) {
  std::ofstream(vyr4::uni2utf(file), std::ios::binary | std::ios::trunc) << bytes;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vyr4::DecodeSmtpPassword(bytes);

  const std::u16string input = TempName("in.ini");
  const std::u16string output = TempName("out.ini");
  WriteFile(input, bytes);
  const vyr4::OvanoProperties first = ReadBoth(input);
  Check(first.vyr4port >= 1024 && first.vyr4port <= 65535);
  Check(first.canport >= 1 && first.canport <= 65535);
  Check(first.udpport >= 1 && first.udpport <= 65535);
  Check(first.smtpport >= 1 && first.smtpport <= 65535);

  {
    vyr4::TVyr4xIni ini;  // unbound: the writers fill the store, the bytes are saved below
    const vyr4::SmtpFillerSource filler = [] { return 7u; };
    Check(vyr4::WriteOvanoSection(first, ini));
    Check(vyr4::WriteCustomerSection(first, filler, ini));
    WriteFile(output, vyr4::formatIni(ini.store()));
  }
  Check(ReadBoth(output) == first);
  return 0;
}
