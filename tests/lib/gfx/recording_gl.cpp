/*
 * A fake GL for tests: calls made while a list is compiled are kept as named Ops per list, and Run
 * replays a list, follows CallList into nested lists, tracks matrix, push stack, colour, texture
 * and enable flags, and turns each Begin/End block or quadric into a Drawn record stamped with
 * that state. Mistakes such as unbalanced stacks, missing lists or zero rotation axes are
 * collected in problems instead of stopping the replay. Mat4 is column-major like GL, so
 * Multiply(a, b) applies b first and Apply adds entries 12 to 14 as translation.
 */
#include "recording_gl.h"

#include <cmath>
#include <numbers>

namespace vyr4::test {

Mat4 Identity() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Element (row, c) of r is row of a times column c of b, so r transforms a point by b and then by
// a.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = v;
    }
  }
  return r;
}

// Angle in degrees, as in glRotated. The axis is normalised, so its length does not matter, but a
// zero axis would divide by zero; Replay rejects that before calling.
Mat4 Rotation(double angle, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  x /= len;
  y /= len;
  z /= len;
  const double rad = angle * std::numbers::pi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad), t = 1 - c;
  return {t * x * x + c,
          t * x * y + s * z,
          t * x * z - s * y,
          0,
          t * x * y - s * z,
          t * y * y + c,
          t * y * z + s * x,
          0,
          t * x * z + s * y,
          t * y * z - s * x,
          t * z * z + c,
          0,
          0,
          0,
          0,
          1};
}

// Treats p as a point with w = 1, so the translation column is added; the fourth row is not used.
dVektorTAG Apply(const Mat4& m, const dVektorTAG& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Maps the local origin and (r, 0, 0) and measures between them, so a uniform scale of 2 doubles
// the radius; for kinds other than spheres, base is used.
double Drawn::WorldRadius() const {
  const double r = kind == kSphere ? radius : base;
  const dVektorTAG a = Apply(matrix, {0, 0, 0});
  const dVektorTAG b = Apply(matrix, {r, 0, 0});
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                   (b.z - a.z) * (b.z - a.z));
}

// Ops are kept only between NewList and EndList; calls outside a compilation are dropped.
void RecordingGl::Add(Op op) {
  if (compiling_) {
    lists_[open_].push_back(std::move(op));
  }
}

// Recompiling a list replaces its ops and raises compiles(list), so tests can count rebuilds; the
// mode argument is ignored.
void RecordingGl::NewList(std::uint32_t list, std::uint32_t) {
  open_ = list;
  compiling_ = true;
  lists_[list].clear();
  ++compileCount_[list];
}

void RecordingGl::EndList() {
  compiling_ = false;
}

int RecordingGl::compiles(std::uint32_t list) const {
  auto it = compileCount_.find(list);
  return it == compileCount_.end() ? 0 : it->second;
}

// Each handle is 0x10 past the previous one and is never dereferenced here; the two counters show
// whether quadrics are made and deleted in pairs.
GluQuadricHandle RecordingGl::NewQuadric() {
  ++quadricsMade;
  lastQuadric_ += 0x10;
  return reinterpret_cast<GluQuadricHandle>(lastQuadric_);
}

void RecordingGl::DeleteQuadric(GluQuadricHandle) {
  ++quadricsDeleted;
}

// Counts uploads only; 0 is gluBuild2DMipmaps' success value.
int RecordingGl::Build2DMipmaps(std::uint32_t, int, int, int, std::uint32_t, std::uint32_t,
                                const void*) {
  ++uploads;
  return 0;
}

// Replay state shared by all nested lists of one Run; chain holds the lists being replayed,
// outermost first.
struct RecordingGl::State {
  Mat4 m = Identity();
  std::vector<Mat4> stack;
  GlColour colour{1, 1, 1, 1};
  bool textured = false;
  bool lighting = false;
  std::uint32_t texture = 0;
  dVektorTAG texCoord;
  bool inBegin = false;
  Drawn current;
  std::vector<std::uint32_t> chain;
};

// A fresh State per Run, so each run starts at the identity matrix, white and with nothing
// enabled.
std::vector<Drawn> RecordingGl::Run(std::uint32_t list) const {
  State state;
  std::vector<Drawn> out;
  Replay(list, state, out);
  if (!state.stack.empty()) problems.push_back("matrix stack not balanced");
  return out;
}

// Direct calls only; nested lists are not searched.
std::vector<std::uint32_t> RecordingGl::CallsOf(std::uint32_t list) const {
  std::vector<std::uint32_t> calls;
  for (const Op& op : List(list)) {
    if (op.name == "CallList") calls.push_back(op.u);
  }
  return calls;
}

// CallList recurses depth-first with the same State, so a called list inherits the caller's
// matrix, colour and flags, and its changes stay after it returns.
void RecordingGl::Replay(std::uint32_t list, State& st, std::vector<Drawn>& out) const {
  auto found = lists_.find(list);
  if (found == lists_.end()) {
    problems.push_back("call of missing list " + std::to_string(list));
    return;
  }
  st.chain.push_back(list);
  // Stack size on entry, for the balance check after the last op.
  const std::size_t depth = st.stack.size();
  // Each Drawn takes the state at its Begin or quadric call, so a Color inside a Begin/End block
  // does not reach that block's record.
  auto stamp = [&](Drawn& d) {
    d.colour = st.colour;
    d.textured = st.textured;
    d.texture = st.texture;
    d.lighting = st.lighting;
    d.lists = st.chain;
    d.matrix = st.m;
  };
  for (const Op& op : found->second) {
    const auto& a = op.a;
    if (op.name == "CallList") {
      Replay(op.u, st, out);
    } else if (op.name == "Enable" || op.name == "Disable") {
      const bool on = op.name == "Enable";
      if (op.u == gl::kTexture2D) st.textured = on;
      if (op.u == gl::kLighting) st.lighting = on;
    } else if (op.name == "LoadIdentity") {
      st.m = Identity();
    } else if (op.name == "PushMatrix") {
      st.stack.push_back(st.m);
    } else if (op.name == "PopMatrix") {
      if (st.stack.empty()) {
        problems.push_back("pop of empty matrix stack");
      } else {
        st.m = st.stack.back();
        st.stack.pop_back();
      }
    } else if (op.name == "Translated") {
      Mat4 t = Identity();
      t[12] = a[0];
      t[13] = a[1];
      t[14] = a[2];
      st.m = Multiply(st.m, t);
    } else if (op.name == "Rotated") {
      // A zero axis or a non-finite angle is reported and the rotation skipped, leaving the matrix
      // unchanged.
      if (a[1] == 0 && a[2] == 0 && a[3] == 0) {
        problems.push_back("rotation about a zero axis in list " + std::to_string(list));
      } else if (!std::isfinite(a[0])) {
        problems.push_back("rotation by a non-finite angle");
      } else {
        st.m = Multiply(st.m, Rotation(a[0], a[1], a[2], a[3]));
      }
    } else if (op.name == "Scaled") {
      Mat4 s = Identity();
      s[0] = a[0];
      s[5] = a[1];
      s[10] = a[2];
      st.m = Multiply(st.m, s);
    } else if (op.name == "Color") {
      st.colour = {a[0], a[1], a[2], a[3]};
    } else if (op.name == "BindTexture") {
      st.texture = op.u;
    } else if (op.name == "Begin") {
      if (st.inBegin) problems.push_back("nested Begin");
      st.inBegin = true;
      // A nested Begin is reported but still restarts current, so the earlier block's vertices are
      // not output.
      st.current = Drawn{};
      st.current.mode = op.u;
      stamp(st.current);
    } else if (op.name == "TexCoord") {
      // The texture coordinate persists, so every later vertex gets it until the next TexCoord, as
      // in GL.
      st.texCoord = {a[0], a[1], 0};
    } else if (op.name == "Vertex") {
      if (!st.inBegin) problems.push_back("vertex outside Begin/End");
      // Vertices are stored after the current matrix, in world coordinates.
      st.current.vertices.push_back(Apply(st.m, {a[0], a[1], a[2]}));
      st.current.texCoords.push_back(st.texCoord);
    } else if (op.name == "End") {
      if (!st.inBegin) problems.push_back("End without Begin");
      st.inBegin = false;
      out.push_back(st.current);
    } else if (op.name == "Sphere") {
      Drawn d;
      d.kind = Drawn::kSphere;
      d.radius = a[0];
      stamp(d);
      out.push_back(d);
    } else if (op.name == "Cylinder") {
      Drawn d;
      d.kind = Drawn::kCylinder;
      d.base = a[0];
      d.top = a[1];
      d.height = a[2];
      stamp(d);
      out.push_back(d);
    }
  }
  // Shared lists must leave the matrix stack as they found it.
  if (st.stack.size() != depth) problems.push_back("list " + std::to_string(list) + " unbalanced");
  st.chain.pop_back();
}

// Keeps the replay order.
std::vector<Drawn> Quadrics(const std::vector<Drawn>& all, Drawn::Kind kind) {
  std::vector<Drawn> r;
  for (const auto& d : all) {
    if (d.kind == kind) r.push_back(d);
  }
  return r;
}

// Only Begin/End blocks, and only those of the given mode.
std::vector<Drawn> Primitives(const std::vector<Drawn>& all, std::uint32_t mode) {
  std::vector<Drawn> r;
  for (const auto& d : all) {
    if (d.kind == Drawn::kPrimitive && d.mode == mode) r.push_back(d);
  }
  return r;
}

}  // namespace vyr4::test
