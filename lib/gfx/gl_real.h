// RealGl: GlApi over the system's OpenGL and GLU libraries (Mesa on Linux).
// Thread: the thread whose GL context is current; the object itself holds no state.
#pragma once

#include "lib/gfx/gl_api.h"

namespace vyr4 {

// Has no data members; every override acts on whatever GL context is current on the calling
// thread, so one instance can serve any number of callers on that thread.
class RealGl final : public GlApi {
 public:
  // Display-list bracket; EndList must follow every NewList.
  void NewList(std::uint32_t list, std::uint32_t mode) override;
  void EndList() override;
  void CallList(std::uint32_t list) override;
  void Enable(std::uint32_t cap) override;
  void Disable(std::uint32_t cap) override;
  void LoadIdentity() override;
  // Balanced pairs, as the interface requires inside every list.
  void PushMatrix() override;
  void PopMatrix() override;
  void Translated(double x, double y, double z) override;
  void Rotated(double angle, double x, double y, double z) override;
  void Scaled(double x, double y, double z) override;
  void Color4d(double r, double g, double b, double a) override;
  void Begin(std::uint32_t mode) override;
  void End() override;
  void Vertex3d(double x, double y, double z) override;
  void Normal3d(double x, double y, double z) override;
  void TexCoord2d(double s, double t) override;
  void PolygonMode(std::uint32_t face, std::uint32_t mode) override;
  void ShadeModel(std::uint32_t mode) override;
  // Each call returns a fresh texture name.
  std::uint32_t GenTexture() override;
  void BindTexture(std::uint32_t target, std::uint32_t texture) override;
  void PixelStorei(std::uint32_t name, int value) override;
  void TexParameteri(std::uint32_t target, std::uint32_t name, int value) override;
  void TexEnvf(std::uint32_t target, std::uint32_t name, float value) override;

  // The caller owns the returned handle and releases it through DeleteQuadric.
  GluQuadricHandle NewQuadric() override;
  void DeleteQuadric(GluQuadricHandle quadric) override;
  void QuadricTexture(GluQuadricHandle quadric, bool on) override;
  void QuadricOrientation(GluQuadricHandle quadric, std::uint32_t orientation) override;
  void QuadricDrawStyle(GluQuadricHandle quadric, std::uint32_t style) override;
  void QuadricNormals(GluQuadricHandle quadric, std::uint32_t normals) override;
  // Draws with the settings last given to the same quadric.
  void Sphere(GluQuadricHandle quadric, double radius, int slices, int stacks) override;
  void Cylinder(GluQuadricHandle quadric, double base, double top, double height, int slices,
                int stacks) override;
  // Takes pixel data laid out as the unpack settings describe.
  int Build2DMipmaps(std::uint32_t target, int components, int width, int height,
                     std::uint32_t format, std::uint32_t type, const void* data) override;
};

}  // namespace vyr4
