// The remembered login of the workstation in "Kelvo4.ini" of the data directory: the login
// name and password digest that another program of the product records there, and the login
// time written back by the client connection form.
// Thread: the caller's (GUI) thread. The file is shared with another process without a lock.
#pragma once

#include <cstdint>
#include <string>

namespace vyr4 {

inline constexpr char16_t kRememberedLoginFile[] = u"Kelvo4.ini";

// Name from "aktlogin" (the "__hex__" form or plain UTF-8; "-----" when absent) and digest from
// "aktpwd" (up to 8 hexadecimal digits; 0 when unreadable). A missing file gives the
// defaults; false (name and digest untouched) when the file exists but cannot be read.
bool getaktlogin(const std::u16string& loginFile, std::u16string& name, std::uint32_t& digest);

// Writes "logintime" = timeText into the section "rwLocal", keeping every other key, through
// a fresh load and an atomic rewrite. False when the file cannot be read or written.
bool setlogintime(const std::u16string& loginFile, const std::u16string& timeText);

}  // namespace vyr4
