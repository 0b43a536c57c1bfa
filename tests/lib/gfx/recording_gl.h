// RecordingGl: a GlApi that records compiled display lists and replays them without GL,
// tracking the current matrix, colour, texture and lighting, so tests can assert facts in
// world space (where a quad lies, which colour a part has, which texture it shows).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/gfx/gfx_geometry.h"
#include "lib/gfx/gl_api.h"

namespace vyr4::test {

using Mat4 = std::array<double, 16>;  // column-major, as OpenGL
Mat4 Identity();
Mat4 Multiply(const Mat4& a, const Mat4& b);
Mat4 Rotation(double angle, double x, double y, double z);
dVektorTAG Apply(const Mat4& m, const dVektorTAG& p);

struct Op {
  std::string name;
  std::array<double, 7> a{};
  std::uint32_t u = 0;
  GluQuadricHandle q = nullptr;
};

// One thing drawn, in world space, with the state it was drawn in.
struct Drawn {
  enum Kind { kPrimitive, kSphere, kCylinder } kind = kPrimitive;
  std::uint32_t mode = 0;             // primitive mode
  std::vector<dVektorTAG> vertices;   // world space (primitive)
  std::vector<dVektorTAG> texCoords;  // per vertex (x = s, y = t)
  Mat4 matrix{};                      // quadrics: the matrix they were drawn with
  double radius = 0, base = 0, top = 0, height = 0;
  GlColour colour;
  bool textured = false;
  std::uint32_t texture = 0;
  bool lighting = false;
  std::vector<std::uint32_t> lists;  // list call chain that drew it

  // Quadric helpers: world points of the cylinder's ends / the sphere's centre.
  dVektorTAG Start() const { return Apply(matrix, {0, 0, 0}); }
  dVektorTAG EndPoint() const { return Apply(matrix, {0, 0, height}); }
  // World radius of a sphere or cylinder along the local x axis.
  double WorldRadius() const;
};

class RecordingGl final : public GlApi {
 public:
  // --- GlApi ---
  void NewList(std::uint32_t list, std::uint32_t mode) override;
  void EndList() override;
  void CallList(std::uint32_t list) override { Add({"CallList", {}, list}); }
  void Enable(std::uint32_t cap) override { Add({"Enable", {}, cap}); }
  void Disable(std::uint32_t cap) override { Add({"Disable", {}, cap}); }
  void LoadIdentity() override { Add({"LoadIdentity"}); }
  void PushMatrix() override { Add({"PushMatrix"}); }
  void PopMatrix() override { Add({"PopMatrix"}); }
  void Translated(double x, double y, double z) override { Add({"Translated", {x, y, z}}); }
  void Rotated(double an, double x, double y, double z) override {
    Add({"Rotated", {an, x, y, z}});
  }
  void Scaled(double x, double y, double z) override { Add({"Scaled", {x, y, z}}); }
  void Color4d(double r, double g, double b, double a) override { Add({"Color", {r, g, b, a}}); }
  void Begin(std::uint32_t mode) override { Add({"Begin", {}, mode}); }
  void End() override { Add({"End"}); }
  void Vertex3d(double x, double y, double z) override { Add({"Vertex", {x, y, z}}); }
  void Normal3d(double x, double y, double z) override { Add({"Normal", {x, y, z}}); }
  void TexCoord2d(double s, double t) override { Add({"TexCoord", {s, t}}); }
  void PolygonMode(std::uint32_t, std::uint32_t) override { Add({"PolygonMode"}); }
  void ShadeModel(std::uint32_t) override { Add({"ShadeModel"}); }
  std::uint32_t GenTexture() override { return ++lastTexture_; }
  void BindTexture(std::uint32_t, std::uint32_t texture) override {
    Add({"BindTexture", {}, texture});
  }
  void PixelStorei(std::uint32_t, int) override {}
  void TexParameteri(std::uint32_t, std::uint32_t, int) override {}
  void TexEnvf(std::uint32_t, std::uint32_t, float) override {}
  GluQuadricHandle NewQuadric() override;
  void DeleteQuadric(GluQuadricHandle quadric) override;
  void QuadricTexture(GluQuadricHandle, bool) override {}
  void QuadricOrientation(GluQuadricHandle, std::uint32_t) override {}
  void QuadricDrawStyle(GluQuadricHandle, std::uint32_t) override {}
  void QuadricNormals(GluQuadricHandle, std::uint32_t) override {}
  void Sphere(GluQuadricHandle q, double radius, int, int) override {
    Add({"Sphere", {radius}, 0, q});
  }
  void Cylinder(GluQuadricHandle q, double base, double top, double height, int, int) override {
    Add({"Cylinder", {base, top, height}, 0, q});
  }
  int Build2DMipmaps(std::uint32_t, int, int width, int height, std::uint32_t, std::uint32_t,
                     const void*) override;

  // --- inspection ---
  bool HasList(std::uint32_t list) const { return lists_.count(list) != 0; }
  const std::vector<Op>& List(std::uint32_t list) const { return lists_.at(list); }
  // Replays a list from the identity matrix and default state.
  std::vector<Drawn> Run(std::uint32_t list) const;
  // Lists called directly by a list, in order.
  std::vector<std::uint32_t> CallsOf(std::uint32_t list) const;
  int compiles(std::uint32_t list) const;
  int quadricsMade = 0;
  int quadricsDeleted = 0;
  int uploads = 0;
  std::vector<std::uint32_t> uploadedTextures;
  // Problems seen while replaying (rotation about a zero axis, unbalanced matrix stack,
  // call of a list that was never compiled, primitives outside Begin/End).
  mutable std::vector<std::string> problems;

 private:
  void Add(Op op);
  struct State;
  void Replay(std::uint32_t list, State& state, std::vector<Drawn>& out) const;

  std::map<std::uint32_t, std::vector<Op>> lists_;
  std::map<std::uint32_t, int> compileCount_;
  std::uint32_t open_ = 0;
  bool compiling_ = false;
  std::uint32_t lastTexture_ = 1000;
  std::uintptr_t lastQuadric_ = 0x100;
};

// Drawn items filtered by kind.
std::vector<Drawn> Quadrics(const std::vector<Drawn>& all, Drawn::Kind kind);
std::vector<Drawn> Primitives(const std::vector<Drawn>& all, std::uint32_t mode);

}  // namespace vyr4::test
