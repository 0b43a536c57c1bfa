// The thin facade over fixed-function OpenGL 1.x and GLU that the device graphics use.
//
// Every GL and GLU call of lib/gfx goes through GlApi, so the drawing decisions can be
// recorded and checked without a rendering context (tests use a recording facade), and a
// real context is only needed by RealGl (gl_real.h). The constants keep the numeric values
// of the GL and GLU enumerations, so RealGl passes them straight through.
// Thread: a GlApi is used by the thread whose GL context is current.
#pragma once

#include <cstdint>

namespace vyr4 {

namespace gl {
// Capabilities (glEnable / glDisable).
inline constexpr std::uint32_t kLighting = 0x0B50;
inline constexpr std::uint32_t kTexture2D = 0x0DE1;
// Primitive modes (glBegin).
inline constexpr std::uint32_t kLines = 0x0001;
inline constexpr std::uint32_t kLineLoop = 0x0002;
inline constexpr std::uint32_t kLineStrip = 0x0003;
inline constexpr std::uint32_t kQuads = 0x0007;
inline constexpr std::uint32_t kQuadStrip = 0x0008;
// Display lists, polygons, shading.
inline constexpr std::uint32_t kCompile = 0x1300;
inline constexpr std::uint32_t kFrontAndBack = 0x0408;
inline constexpr std::uint32_t kFill = 0x1B02;
inline constexpr std::uint32_t kSmooth = 0x1D01;
// Textures and pixel transfer.
inline constexpr std::uint32_t kUnpackAlignment = 0x0CF5;
inline constexpr std::uint32_t kUnpackRowLength = 0x0CF2;
inline constexpr std::uint32_t kUnpackSkipRows = 0x0CF3;
inline constexpr std::uint32_t kUnpackSkipPixels = 0x0CF4;
inline constexpr std::uint32_t kTextureMinFilter = 0x2801;
inline constexpr std::uint32_t kTextureMagFilter = 0x2800;
inline constexpr std::uint32_t kTextureWrapS = 0x2802;
inline constexpr std::uint32_t kTextureWrapT = 0x2803;
inline constexpr std::uint32_t kLinear = 0x2601;
inline constexpr std::uint32_t kRepeat = 0x2901;
inline constexpr std::uint32_t kTextureEnv = 0x2300;
inline constexpr std::uint32_t kTextureEnvMode = 0x2200;
inline constexpr std::uint32_t kModulate = 0x2100;
inline constexpr std::uint32_t kBgr = 0x80E0;
inline constexpr std::uint32_t kUnsignedByte = 0x1401;
// GLU quadric settings.
inline constexpr std::uint32_t kGluOutside = 100020;
inline constexpr std::uint32_t kGluFill = 100012;
inline constexpr std::uint32_t kGluSmooth = 100000;
inline constexpr std::uint32_t kGluFlat = 100001;
}  // namespace gl

// An opaque GLU quadric object; null is "none".
using GluQuadricHandle = void*;

class GlApi {
 public:
  virtual ~GlApi() = default;

  virtual void NewList(std::uint32_t list, std::uint32_t mode) = 0;
  virtual void EndList() = 0;
  virtual void CallList(std::uint32_t list) = 0;
  virtual void Enable(std::uint32_t cap) = 0;
  virtual void Disable(std::uint32_t cap) = 0;
  virtual void LoadIdentity() = 0;
  // Balanced inside every list: the current matrix after a list is the one it set up.
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  virtual void Translated(double x, double y, double z) = 0;
  virtual void Rotated(double angle, double x, double y, double z) = 0;
  virtual void Scaled(double x, double y, double z) = 0;
  virtual void Color4d(double r, double g, double b, double a) = 0;
  virtual void Begin(std::uint32_t mode) = 0;
  virtual void End() = 0;
  virtual void Vertex3d(double x, double y, double z) = 0;
  virtual void Normal3d(double x, double y, double z) = 0;
  virtual void TexCoord2d(double s, double t) = 0;
  virtual void PolygonMode(std::uint32_t face, std::uint32_t mode) = 0;
  virtual void ShadeModel(std::uint32_t mode) = 0;
  // A new texture name (glGenTextures of one name).
  virtual std::uint32_t GenTexture() = 0;
  virtual void BindTexture(std::uint32_t target, std::uint32_t texture) = 0;
  virtual void PixelStorei(std::uint32_t name, int value) = 0;
  virtual void TexParameteri(std::uint32_t target, std::uint32_t name, int value) = 0;
  virtual void TexEnvf(std::uint32_t target, std::uint32_t name, float value) = 0;

  virtual GluQuadricHandle NewQuadric() = 0;
  virtual void DeleteQuadric(GluQuadricHandle quadric) = 0;
  virtual void QuadricTexture(GluQuadricHandle quadric, bool on) = 0;
  virtual void QuadricOrientation(GluQuadricHandle quadric, std::uint32_t orientation) = 0;
  virtual void QuadricDrawStyle(GluQuadricHandle quadric, std::uint32_t style) = 0;
  virtual void QuadricNormals(GluQuadricHandle quadric, std::uint32_t normals) = 0;
  virtual void Sphere(GluQuadricHandle quadric, double radius, int slices, int stacks) = 0;
  virtual void Cylinder(GluQuadricHandle quadric, double base, double top, double height,
                        int slices, int stacks) = 0;
  // gluBuild2DMipmaps; returns GLU's result (0 on success).
  virtual int Build2DMipmaps(std::uint32_t target, int components, int width, int height,
                             std::uint32_t format, std::uint32_t type, const void* data) = 0;
};

}  // namespace vyr4
