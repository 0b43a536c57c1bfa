/*
 * Keeps one device's display state in s_ (description, status and slot records, links, textures,
 * flags) and turns visible changes into a rebuild of its display lists through makedevlist. Init
 * and setgfx take a description through TakeDescription, remake the name-plate textures and
 * recompute the pick box. The status, slot, selection, floor and air setters rebuild only when
 * their comparison reports a change. seteditmode and setlastwp redraw through drawrohr instead,
 * while SetTexture, setdevafter and setmotpos only store.
 */
#include "lib/gfx/vyr4x_gfx_dev.h"

#include <cstring>

#include "lib/lang/device_texts.h"

namespace vyr4 {

TVyr4xGfxDev::TVyr4xGfxDev(GlApi& gl, const PlateFont& font) : gl_(gl), font_(font) {}

TVyr4xGfxDev::~TVyr4xGfxDev() {
  // Frees the quadrics that makebasics made in Init.
  DeleteQuadrics(gl_, s_.quadrics);
}

// Position and colour are converted once here, and every later rebuild uses these stored values.
void TVyr4xGfxDev::TakeDescription(const vyr4xgfxdata& d) {
  s_.data = d;
  s_.pos = tenthstovector(d.x, d.y, d.z);
  s_.colour = colourtoGL(d.farbe);
}

bool TVyr4xGfxDev::Init(const vyr4xgfxdata& d) {
  // ready is cleared first and set again only after the lists, plates and pick box are all built.
  s_.ready = false;
  TakeDescription(d);
  s_.links.fill(0);
  // Both stored records get the description's address written at their address field.
  PutU16(s_.status, st::kAddress, d.adr);
  PutU16(s_.slot, sl::kAddress, d.adr);
  // Reset before building, so a repeated Init does not compile the old selection.
  s_.selected = false;
  s_.editMode = false;
  s_.luft = 0;
  s_.status[st::kWaypoint] = 255;
  makebasics(gl_, s_.quadrics, s_.textures);
  setlokaletextur();
  calcclickpos();
  s_.ready = true;
  return true;
}

void TVyr4xGfxDev::setgfx(const vyr4xgfxdata& d) {
  TakeDescription(d);
  setlokaletextur();
  calcclickpos();
}

// The plate text combines the description with the short device string built from the address's
// low byte and the type. The selected plate is made from the same bitmap with selection bands
// added, and only when the plain plate was uploaded. The lists are rebuilt either way.
void TVyr4xGfxDev::setlokaletextur() {
  const std::u16string text = NamePlateText(
      s_.data, shortdevstring(static_cast<std::uint8_t>(s_.data.adr & 0xFF), s_.data.typ, false));
  PlateBitmap bitmap = font_.RenderPlate(text);
  if (bitmaptotexture(gl_, bitmap, s_.textures[tex::kPlate])) {
    AddSelectionBands(bitmap);
    bitmaptotexture(gl_, bitmap, s_.textures[tex::kPlateSelected]);
  }
  Rebuild();
}

// The returned mask alone decides whether the lists are rebuilt.
int TVyr4xGfxDev::setzonestatus(std::uint32_t v) {
  const int mask = ZoneChangeMask(s_.status, v);
  if (mask != 0) Rebuild();
  return mask;
}

int TVyr4xGfxDev::setstatus(vyr4xstatus_stuct& s) {
  // The record is stored and the lists rebuilt only when the mask is non-zero; otherwise s_.status
  // keeps its old bytes.
  const int mask = StatusChangeMask(s_.data.typ, s_.status, s.bytes, s_.luft);
  if (mask == 0) return 0;
  s_.status = s.bytes;
  Rebuild();
  return mask;
}

vyr4xstatus_stuct TVyr4xGfxDev::getstatus() const {
  vyr4xstatus_stuct r;
  r.bytes = s_.status;
  return r;
}

int TVyr4xGfxDev::setslotinfo(const vyr4xslotinfo_stuct& s) {
  // Only the first sl::kCompared bytes are compared, so a record that differs only after them is
  // neither stored nor redrawn.
  if (std::memcmp(s.bytes.data(), s_.slot.data(), sl::kCompared) == 0) return 0;
  s_.slot = s.bytes;
  Rebuild();
  return 1;
}

vyr4xslotinfo_stuct TVyr4xGfxDev::getslotinfo() const {
  vyr4xslotinfo_stuct r;
  r.bytes = s_.slot;
  return r;
}

void TVyr4xGfxDev::SetTexture(int slot, std::uint32_t texture, bool flag) {
  // For type 4, every call, for any slot, first clears floorAvailable; only the floor slot then
  // sets it from flag.
  if (s_.data.typ == 4) s_.floorAvailable = false;
  // Slots outside 0..31 are redirected to slot 0 and overwrite it.
  if (slot < 0 || slot > 31) slot = 0;
  s_.textures[slot] = texture;
  if (slot == tex::kFloor) s_.floorAvailable = flag;
}

void TVyr4xGfxDev::setusefloorpic(bool use) {
  s_.useFloor = use;
  Rebuild();
}

void TVyr4xGfxDev::setselected(bool selected) {
  // An unchanged value returns early and does not rebuild.
  if (selected == s_.selected) return;
  s_.selected = selected;
  Rebuild();
}

void TVyr4xGfxDev::seteditmode(bool on) {
  s_.editMode = on;
  drawrohr(gl_, s_);
}

void TVyr4xGfxDev::setlastwp(std::uint8_t waypoint) {
  s_.status[st::kWaypoint] = waypoint;
  drawrohr(gl_, s_);
}

void TVyr4xGfxDev::setdevafter(std::uint16_t adr, std::uint8_t link) {
  // Links above 15 are dropped. Storing a link does not rebuild the lists.
  if (link <= 15) s_.links[link] = adr;
}

std::uint16_t TVyr4xGfxDev::getdevafter(int link) const {
  return DeviceAfter(s_.data.typ, s_.links, s_.status, link);
}

std::uint16_t TVyr4xGfxDev::getdevbefore() const {
  // The high byte comes from this device's address and the low byte from devbefore; adr 0x0312
  // with devbefore 0x07 gives 0x0307.
  return static_cast<std::uint16_t>((s_.data.adr & 0xFF00) | s_.data.devbefore);
}

void TVyr4xGfxDev::setluft(std::uint8_t luft) {
  if (luft == s_.luft) return;
  s_.luft = luft;
  Rebuild();
}

void TVyr4xGfxDev::setmotpos(std::uint8_t, std::uint16_t pos) {
  // Other types are ignored. pos 2 or higher stores 0, and nothing is rebuilt.
  if (s_.data.typ != 11 && s_.data.typ != 14) return;
  s_.status[st::kElements] = pos <= 1 ? static_cast<std::uint8_t>(pos) : 0;
}

}  // namespace vyr4
