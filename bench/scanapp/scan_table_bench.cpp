// The scan station's table work against a real MariaDB server holding 100,000 rows: the time
// from a content scan's Enter on the check-out tab to the filled grid (find, mark, read again)
// for a carrier of 20 contents, and the data tab's view of all rows (count, the 2000 newest,
// the grid). Prints median and p99. Targets: p99 under 20 ms per scan and under 150 ms for
// the view. Runs as root of a network namespace of its own (scripts/bench).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "scanapp/main/scan_main.h"
#include "tests/fixtures/mariadb/mariadb_server.h"

namespace {

using namespace vyr4;
using Steady = std::chrono::steady_clock;

class MainProgramRuns : public ProcessList {
 public:
  std::vector<ProcessEntry> snapshot() const override { return {{1, "/opt/Kelvo4", "Kelvo4"}}; }
};

// `short`: runs whose grid did not show every row it should (the read-back).
void report(const char* what, std::vector<double>& millis, int shortRuns) {
  std::sort(millis.begin(), millis.end());
  const double median = millis[millis.size() / 2];
  const double p99 = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
  std::printf("%-44s median %7.2f ms   p99 %7.2f ms   (%zu runs, %d with rows lost)\n", what,
              median, p99, millis.size(), shortRuns);
}

bool fill(test::MariaDbServer& server) {
  constexpr int kRows = 100000;
  constexpr int kBatch = 2000;
  for (int first = 0; first < kRows; first += kBatch) {
    std::string sql =
        "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, SubCarrierID, Checkin, "
        "State) VALUES ";
    for (int n = first; n < first + kBatch; ++n) {
      const int carrier = n / 20 + 1;
      sql += (n == first ? "" : ", ");
      sql += "('R" + std::to_string(n) + "', " + std::to_string(carrier) + ", '', 'BAG', NOW(), " +
             (n % 7 == 0 ? "8" : "0") + ")";
    }
    if (!server.rootQuery(sql)) return false;
  }
  // The carrier the scans work on: 20 open contents.
  std::string sql = "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES ";
  for (int i = 0; i < 20; ++i)
    sql += std::string(i == 0 ? "" : ", ") + "('B" + std::to_string(i) + "', 48879, 'BEEF', 0)";
  return server.rootQuery(sql);
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "scan_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  ::setenv("PUBLIC", folder.c_str(), 1);
  test::MariaDbServer server("pw");
  if (!server.running() || !fill(server)) {
    std::fprintf(stderr, "scan_table_bench: no database: %s\n", server.error().c_str());
    return 1;
  }
  plat::EventLoop loop;
  MainProgramRuns processes;
  TMain station(ScanProgramDeps{loop,
                                systemClock(),
                                processes,
                                {},
                                [] {},
                                (folder / "home" / "Vyr4ScanApp").u16string(),
                                {}});
  {
    TVyr4xIni ini(station.basic().inifilename());
    ini.WriteRawString(u"Database", u"Password", "pw");
    (void)ini.UpdateFile();
  }
  station.hubHost = u"127.0.0.1";
  station.ApplyGlobalParameters(u"globalpar=1;Port=" + utf2uni(std::to_string(server.port())) +
                                u";");
  if (!station.SQL.IsConnected()) {
    std::fprintf(stderr, "scan_table_bench: not connected\n");
    return 1;
  }
  station.rights = TMain::kRightScan;
  station.form().PageControl1.setActiveSheet(TMainForm::kCheckoutTab);

  std::vector<double> scans;
  int shortScans = 0, shortViews = 0;
  for (int run = 0; run < 200; ++run) {
    if (run % 20 == 0)
      server.rootQuery("UPDATE vyr4mdb.carriercontent SET State = 0 WHERE CID_int = 48879");
    for (char16_t c : u"B" + utf2uni(std::to_string(run % 20)))
      station.keyboard().type(forms::charKey(c));
    const auto start = Steady::now();
    station.keyboard().type(forms::enterKey());
    scans.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    // The heading row and the carrier's 20 contents.
    if (station.form().AdvStringGrid2.rowCount() < 21) ++shortScans;
  }
  report("content scan to filled check-out grid", scans, shortScans);

  std::vector<double> views;
  for (int run = 0; run < 30; ++run) {
    const auto start = Steady::now();
    station.Button6Click();
    views.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    if (station.form().AdvStringGrid3.rowCount() < 2001) ++shortViews;  // heading and 2000 rows
  }
  report("view of all rows (2000 of 100,020) in the grid", views, shortViews);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
