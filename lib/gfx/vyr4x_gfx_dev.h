// TVyr4xGfxDev: the 3-D model of one device of the installation for an OpenGL scene.
//
// The owner (a graphics program) makes one object per device, hands it the device's
// description, feeds it status and slot records and zone values, and draws the device by
// calling its device list (DeviceList). Every update returns a change mask and rebuilds the
// device's display lists when something visible changed. Display lists and textures live in
// the GL context and are never deleted by the object; its three GLU quadric objects are made
// at the first Init, reused after and deleted by the destructor.
//
// The GL facade and the plate font are the owner's and must outlive the object.
// Thread: every method on the thread whose GL context is current; no locks.
#pragma once

#include <cstdint>

#include "lib/basic/vyr4x_basic.h"
#include "lib/gfx/gfx_lists.h"
#include "lib/gfx/name_plate.h"
#include "lib/protocol/device_records.h"

namespace vyr4 {

class TVyr4xGfxDev : public TVyr4xBasic {
 public:
  TVyr4xGfxDev(GlApi& gl, const PlateFont& font);
  ~TVyr4xGfxDev() override;

  // Takes the description and builds the shared lists, the name plates and the device's
  // lists; selection, edit mode, air value and marked waypoint are reset first. True.
  bool Init(const vyr4xgfxdata& d);
  // Replaces the description; remakes the plates and lists and the pick box.
  void setgfx(const vyr4xgfxdata& d);
  vyr4xgfxdata readgfx() const { return s_.data; }

  // Zone value into status bytes 6..9; 0 when byte 6 stayed, else 0x0001 (0x8001 for 3).
  int setzonestatus(std::uint32_t v);
  // Change mask of the status record (0: equal in its first 132 bytes, not taken over).
  // For types 10 to 19 reporting element 1, element 1 is copied over element 0 of `s`.
  int setstatus(vyr4xstatus_stuct& s);
  vyr4xstatus_stuct getstatus() const;
  // 0 when the first 394 bytes equal the stored record's; else stores it, rebuilds, 1.
  int setslotinfo(const vyr4xslotinfo_stuct& s);
  vyr4xslotinfo_stuct getslotinfo() const;

  // Whether the point lies in the name plate's pick box (bounds included).
  bool click(const dVektorTAG& p) const { return PickBoxHolds(pick_, p); }
  const PickBox& pickbox() const { return pick_; }

  // Texture name for slot 0..31 (other slots: 0); slot 31 also sets whether a floor picture
  // is available. No rebuild.
  void SetTexture(int slot, std::uint32_t texture, bool flag);
  std::uint32_t texture(int slot) const { return s_.textures[slot & 31]; }
  void setusefloorpic(bool use);
  void setselected(bool selected);
  bool getselected() const { return s_.selected; }
  // Edit mode and marked waypoint rebuild the route list only.
  void seteditmode(bool on);
  void setlastwp(std::uint8_t waypoint);

  std::uint8_t gettyp() const { return s_.data.typ; }
  // Link 0..15 to the device after this one; larger links are ignored.
  void setdevafter(std::uint16_t adr, std::uint8_t link);
  // Link 0..15, or -1: the device the current state leads to (0xFFFF none); others 0.
  std::uint16_t getdevafter(int link) const;
  std::uint16_t getdevbefore() const;
  bool checkluft(std::uint8_t dir) const { return AirPasses(s_.data.typ, s_.status, dir); }
  void setluft(std::uint8_t luft);
  std::uint8_t getluft() const { return s_.luft; }
  // Types 11 and 14: element 0's state byte becomes pos when it is 0 or 1, else 0.
  void setmotpos(std::uint8_t unused, std::uint16_t pos);
  dVektorTAG getpos() const { return s_.pos; }
  bool ready() const { return s_.ready; }

  // Display list that draws the device (address + 100000).
  std::uint32_t DeviceList() const { return s_.data.adr + kDeviceListBase; }
  const GfxDevState& state() const { return s_; }

 private:
  void setlokaletextur();
  void calcclickpos() { pick_ = CalcPickBox(s_.data); }
  void TakeDescription(const vyr4xgfxdata& d);
  void Rebuild() { makedevlist(gl_, s_); }

  GlApi& gl_;
  const PlateFont& font_;
  GfxDevState s_;
  PickBox pick_;
};

}  // namespace vyr4
