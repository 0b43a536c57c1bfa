// Writes RGBA pixels (rows from the top) as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr4 {

[[nodiscard]] bool WritePng(const std::string& path, int width, int height,
                            const std::vector<std::uint8_t>& rgba);

}  // namespace vyr4
