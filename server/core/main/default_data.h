// The data files the server and the host programs expect, put in place before the services
// start: the message table, the user, alarm and Quv defaults, and the demo data set of a
// customer folder that never received it. Nothing that exists is ever overwritten; every
// copy goes to a temporary name first, so an interrupted copy never reads as "in place".
// Thread: any (works on files only).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vyr4 {

struct DefaultDataFolders {
  std::filesystem::path home;      // the program's folder (defaults and "demo")
  std::filesystem::path ini;       // the data directory
  std::filesystem::path customer;  // the selected customer's folder
};

// Runs every check in order and returns the operator lines ("Check MSG-Table...",
// "MSGTable = already in place", ..., "DemoData = Defaults copy ok", ...).
std::vector<std::u16string> PlaceDefaultData(const DefaultDataFolders& folders);

// Copies `source` to `target` unless `target` exists; the target appears whole or not at all,
// with the source's permission bits, or readable and writable by its owner only from its
// creation on when it holds secrets (the user file with its login digests). False when the
// copy failed (a target that already exists counts as done).
bool CopyIfMissing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vyr4
