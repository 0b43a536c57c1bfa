// The display lists of one device and the primitives all devices share.
//
// GfxDevState is the state a device's lists are built from (owned by TVyr4xGfxDev); the
// functions here compile lists from it through GlApi. List numbers: shared primitives have
// fixed numbers below 1000; a device with address A owns A + 100000 (device list, calls the
// four below), A + 200000 (drive), A + 300000 (route), A + 400000 (front), A + 500000
// (housing, calls the name plate), A + 600000 (name plate).
// Thread: the thread whose GL context is current.
#pragma once

#include <array>
#include <cstdint>

#include "lib/gfx/gfx_data.h"
#include "lib/gfx/gfx_geometry.h"
#include "lib/gfx/gfx_rules.h"
#include "lib/gfx/gl_api.h"

namespace vyr4 {

inline constexpr std::uint32_t kDeviceListBase = 100000;
inline constexpr std::uint32_t kDriveListBase = 200000;
inline constexpr std::uint32_t kRouteListBase = 300000;
inline constexpr std::uint32_t kFrontListBase = 400000;
inline constexpr std::uint32_t kHousingListBase = 500000;
inline constexpr std::uint32_t kPlateListBase = 600000;

// Shared lists.
namespace lst {
inline constexpr std::uint32_t kTube = 30;
inline constexpr std::uint32_t kCone = 31;
inline constexpr std::uint32_t kSphere = 40;
inline constexpr std::uint32_t kCarrier = 60;
inline constexpr std::uint32_t kCube = 70;
inline constexpr std::uint32_t kEdges = 80;
inline constexpr std::uint32_t kPlate = 90;
inline constexpr std::uint32_t kLabel = 95;
inline constexpr std::uint32_t kBox = 100;
inline constexpr std::uint32_t kPanel = 101;
inline constexpr std::uint32_t kPanel2 = 102;
inline constexpr std::uint32_t kPointer = 201;
inline constexpr std::uint32_t kTwoTubes = 202;
inline constexpr std::uint32_t kTurner = 203;
inline constexpr std::uint32_t kSlot = 300;
inline constexpr std::uint32_t kStand = 301;
inline constexpr std::uint32_t kSideOutline = 302;
inline constexpr std::uint32_t kTrough = 400;
}  // namespace lst

// Texture slots with a fixed meaning.
namespace tex {
inline constexpr int kPlate = 10;
inline constexpr int kPlateSelected = 11;
inline constexpr int kLabel = 12;
inline constexpr int kAirWheel = 19;
inline constexpr int kZoneFirst = 20;
inline constexpr int kRouteAir = 30;
inline constexpr int kFloor = 31;
}  // namespace tex

// Most lines of an area's grid per axis (the size comes from the description record).
inline constexpr std::uint32_t kMaxGridLines = 4096;

struct GfxQuadrics {
  GluQuadricHandle sphere = nullptr;
  GluQuadricHandle cylinder = nullptr;
  GluQuadricHandle cone = nullptr;
};

struct GfxDevState {
  StatusBytes status{};
  SlotBytes slot{};
  vyr4xgfxdata data;
  std::array<std::uint32_t, 32> textures{};
  GfxQuadrics quadrics;
  dVektorTAG pos;
  GlColour colour;  // device colour from `farbe`
  std::array<std::uint16_t, 16> links{};
  bool ready = false;
  bool floorAvailable = false;
  bool useFloor = false;
  bool selected = false;
  bool editMode = false;
  std::uint8_t luft = 0;
};

// Makes the three quadric objects when `quadrics` has none yet (they are reused after),
// sets them up and compiles the shared lists; polygon fill on both faces, smooth shading.
void makebasics(GlApi& gl, GfxQuadrics& quadrics, const std::array<std::uint32_t, 32>& textures);
// Deletes the quadric objects (no GL context needed) and clears the handles.
void DeleteQuadrics(GlApi& gl, GfxQuadrics& quadrics);

// Rebuilds name plate, housing, front, drive and route lists, then the device list.
void makedevlist(GlApi& gl, const GfxDevState& s);
// Rebuilds only the route list.
void drawrohr(GlApi& gl, const GfxDevState& s);

// The lists one by one (makedevlist runs them all).
void drawTAG(GlApi& gl, const GfxDevState& s);
void makegehlist(GlApi& gl, const GfxDevState& s);
void drawfront(GlApi& gl, const GfxDevState& s);
void drawantrieb(GlApi& gl, const GfxDevState& s);

}  // namespace vyr4
