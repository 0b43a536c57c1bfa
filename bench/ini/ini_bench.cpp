// INI engine: parsing a settings-sized file, lookups, and writes into a large store.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/ini/ini_file.h"
#include "lib/ini/ini_format.h"

namespace {

// Builds CRLF-terminated INI text with one entry per key; for example, section 2, key 3 becomes
// "key3=value 2003", so values stay distinct while keysPerSection is under 1000.
std::string settingsFile(int sections, int keysPerSection) {
  std::string bytes;
  for (int s = 0; s < sections; ++s) {
    bytes += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < keysPerSection; ++k) {
      bytes += "key" + std::to_string(k) + "=value " + std::to_string(s * 1000 + k) + "\r\n";
    }
  }
  return bytes;
}

void ParseAndFormat(benchmark::State& state) {
  // Fifty keys per section, so Arg(4) parses 200 entries and Arg(400) parses 20,000.
  const std::string bytes = settingsFile(static_cast<int>(state.range(0)), 50);
  std::int64_t lost = 0;
  for (auto _ : state) {
    vyr4::IniStore store;
    vyr4::parseIni(bytes, store);
    const std::string out = vyr4::formatIni(store);
    // Read back: every entry parsed and the file formatted back to its bytes.
    lost += state.range(0) * 50 - store.entryCount() + (out == bytes ? 0 : 1);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["entries_lost"] = static_cast<double>(lost);
}
BENCHMARK(ParseAndFormat)->Arg(4)->Arg(400);

void LookupInLargeStore(benchmark::State& state) {
  vyr4::IniStore store;
  vyr4::parseIni(settingsFile(1000, 200), store);  // 200,000 entries
  // The names looked up differ in case from the written "Section999" and "key199", the last key of
  // the last section.
  const int section = store.findSection("SECTION999");
  std::int64_t lost = 0;
  for (auto _ : state) {
    const auto found = store.findEntry(section, "KEY199");
    benchmark::DoNotOptimize(found);
    // A negative index from findEntry counts as a lost lookup.
    if (found < 0) ++lost;
  }
  state.counters["lookups_lost"] = static_cast<double>(lost);
}
BENCHMARK(LookupInLargeStore);

void WriteManyKeys(benchmark::State& state) {
  std::int64_t lost = 0;
  for (auto _ : state) {
    vyr4::TVyr4xIni ini;
    for (int i = 0; i < state.range(0); ++i) {
      // The key is a letter from i % 26 plus i / 26 + 1 'x's, for example i = 27 gives "keyBxx",
      // so every i names a distinct key.
      ini.WriteInteger(u"Ovano",
                       u"key" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                           std::u16string(i / 26 + 1, u'x'),
                       i);
    }
    // Any shortfall of stored entries against the keys written counts as lost.
    lost += state.range(0) - ini.store().entryCount();
  }
  state.counters["entries_lost"] = static_cast<double>(lost);
}
BENCHMARK(WriteManyKeys)->Arg(100)->Arg(2000);

}  // namespace
BENCHMARK_MAIN();
