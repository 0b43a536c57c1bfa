// The workstation identifier: a stable, non-zero number per PC, shown as 16 upper-case
// hexadecimal digits. Profiles carry only its low 32 bits (sign-extended when read back), so
// every identifier made here lies in 1..0x7FFFFFFF and survives that round trip unchanged.
// Thread: any thread; the stored file is written atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vyr4 {

inline constexpr char kMachineIdFile[] = "/etc/machine-id";
inline constexpr char kStoredWorkstationIdFile[] = "Vyr4xWorkstation.id";

// The identifier derived from a machine id text (a keyed hash, so the machine id itself is
// not shown); 0 for an empty text.
std::uint64_t workstationIdFromMachineId(std::string_view machineId);

// From the machine id file when it holds one; otherwise the identifier stored in
// storedIdFile, made at random and stored there on first use.
std::uint64_t workstationId(const std::filesystem::path& machineIdFile,
                            const std::filesystem::path& storedIdFile);

// 16 upper-case hexadecimal digits.
std::string workstationIdText(std::uint64_t id);

}  // namespace vyr4
