// Stand-in for one of the product's host programs, for end-to-end tests of the central
// server. Copied under a host's executable name ("Vyr4QuvHost"), it takes the host command
// line (127.0.0.1, hub port, 0, 0, customer folder, 0), writes its arguments to
// "<name>.args" in its working folder, connects to the hub, answers the identify request
// with its host type and stays connected until it is ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "lib/protocol/hub_frame.h"

namespace {

const std::map<std::string, int> kHostTypes = {
    {"Vyr4QuvHost", 152}, {"Vyr4HistoryHost", 132},   {"Vyr4DaxHost", 140},       {"Vyr4GfxHost", 135},
    {"Vyr4ScanHost", 156}, {"Vyr4SchedulerHost", 157}, {"Vyr4CommonDataHost", 159},
};

bool readExactly(int fd, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::read(fd, out, count);
    if (n <= 0) return false;
    out += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  {
    std::ofstream args(name + ".args", std::ios::trunc);
    for (int i = 1; i < argc; ++i) args << argv[i] << "\n";
  }
  const auto type = kHostTypes.find(name);
  if (type == kHostTypes.end() || argc < 3) return 2;

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in hub{};
  hub.sin_family = AF_INET;
  hub.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  ::inet_pton(AF_INET, argv[1], &hub.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&hub), sizeof hub) != 0) return 3;

  // Answer every identify request; ignore everything else.
  std::uint8_t header[8];
  while (readExactly(fd, header, sizeof header)) {
    const std::size_t length = header[6] | (header[7] << 8);
    std::string payload(length, '\0');
    if (!readExactly(fd, reinterpret_cast<std::uint8_t*>(payload.data()), length)) break;
    if (header[4] == 1) {
      const std::string answer = vyr4::identify_answer(vyr4::HubSender{type->second & 0x7F, true, 0});
      if (::write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
    }
  }
  ::close(fd);
  return 0;
}
