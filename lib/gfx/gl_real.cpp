/*
 * Forwards each GlApi call one to one to the matching OpenGL or GLU function, passing enumeration
 * values through unchanged. The static_asserts tie every constant of namespace gl to the system
 * header's value, so a mismatch stops the build rather than drawing wrongly. Quadric handles are
 * cast back to GLUquadric pointers. Beyond plain forwarding, GenTexture makes a single name,
 * DeleteQuadric skips null, and QuadricTexture maps bool to GL_TRUE or GL_FALSE.
 */
#include "lib/gfx/gl_real.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace vyr4 {

// Checked at compile time; every constant added to namespace gl needs its entry here.
static_assert(gl::kLighting == GL_LIGHTING && gl::kTexture2D == GL_TEXTURE_2D);
static_assert(gl::kLines == GL_LINES && gl::kLineLoop == GL_LINE_LOOP &&
              gl::kLineStrip == GL_LINE_STRIP && gl::kQuads == GL_QUADS &&
              gl::kQuadStrip == GL_QUAD_STRIP);
static_assert(gl::kCompile == GL_COMPILE && gl::kFrontAndBack == GL_FRONT_AND_BACK &&
              gl::kFill == GL_FILL && gl::kSmooth == GL_SMOOTH);
static_assert(gl::kUnpackAlignment == GL_UNPACK_ALIGNMENT &&
              gl::kUnpackRowLength == GL_UNPACK_ROW_LENGTH &&
              gl::kUnpackSkipRows == GL_UNPACK_SKIP_ROWS &&
              gl::kUnpackSkipPixels == GL_UNPACK_SKIP_PIXELS);
static_assert(gl::kTextureMinFilter == GL_TEXTURE_MIN_FILTER &&
              gl::kTextureMagFilter == GL_TEXTURE_MAG_FILTER &&
              gl::kTextureWrapS == GL_TEXTURE_WRAP_S && gl::kTextureWrapT == GL_TEXTURE_WRAP_T &&
              gl::kLinear == GL_LINEAR && gl::kRepeat == GL_REPEAT);
static_assert(gl::kTextureEnv == GL_TEXTURE_ENV && gl::kTextureEnvMode == GL_TEXTURE_ENV_MODE &&
              gl::kModulate == GL_MODULATE && gl::kBgr == GL_BGR &&
              gl::kUnsignedByte == GL_UNSIGNED_BYTE);
static_assert(gl::kGluOutside == GLU_OUTSIDE && gl::kGluFill == GLU_FILL &&
              gl::kGluSmooth == GLU_SMOOTH && gl::kGluFlat == GLU_FLAT);

namespace {
// The handle is the pointer gluNewQuadric returned, stored as void*; no check is made before use.
GLUquadric* Q(GluQuadricHandle quadric) {
  return static_cast<GLUquadric*>(quadric);
}
}  // namespace

// Calls between NewList and EndList are recorded into the list under kCompile rather than
// executed, so the two must pair.
void RealGl::NewList(std::uint32_t list, std::uint32_t mode) {
  glNewList(list, mode);
}
void RealGl::EndList() {
  glEndList();
}
void RealGl::CallList(std::uint32_t list) {
  glCallList(list);
}
void RealGl::Enable(std::uint32_t cap) {
  glEnable(cap);
}
void RealGl::Disable(std::uint32_t cap) {
  glDisable(cap);
}
void RealGl::LoadIdentity() {
  glLoadIdentity();
}
// Pushes and pops must balance, since the GL matrix stack has a limited depth.
void RealGl::PushMatrix() {
  glPushMatrix();
}
void RealGl::PopMatrix() {
  glPopMatrix();
}
void RealGl::Translated(double x, double y, double z) {
  glTranslated(x, y, z);
}
void RealGl::Rotated(double angle, double x, double y, double z) {
  glRotated(angle, x, y, z);
}
void RealGl::Scaled(double x, double y, double z) {
  glScaled(x, y, z);
}
void RealGl::Color4d(double r, double g, double b, double a) {
  glColor4d(r, g, b, a);
}
// Between glBegin and glEnd GL accepts only per-vertex calls such as vertex, normal, colour and
// texture coordinate.
void RealGl::Begin(std::uint32_t mode) {
  glBegin(mode);
}
void RealGl::End() {
  glEnd();
}
void RealGl::Vertex3d(double x, double y, double z) {
  glVertex3d(x, y, z);
}
void RealGl::Normal3d(double x, double y, double z) {
  glNormal3d(x, y, z);
}
void RealGl::TexCoord2d(double s, double t) {
  glTexCoord2d(s, t);
}
void RealGl::PolygonMode(std::uint32_t face, std::uint32_t mode) {
  glPolygonMode(face, mode);
}
void RealGl::ShadeModel(std::uint32_t mode) {
  glShadeModel(mode);
}

std::uint32_t RealGl::GenTexture() {
  // Starts at 0, so 0 is returned if glGenTextures writes no name.
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

void RealGl::BindTexture(std::uint32_t target, std::uint32_t texture) {
  glBindTexture(target, texture);
}
void RealGl::PixelStorei(std::uint32_t name, int value) {
  glPixelStorei(name, value);
}
void RealGl::TexParameteri(std::uint32_t target, std::uint32_t name, int value) {
  glTexParameteri(target, name, value);
}
void RealGl::TexEnvf(std::uint32_t target, std::uint32_t name, float value) {
  glTexEnvf(target, name, value);
}

// gluNewQuadric may return null; null means "none" to DeleteQuadric.
GluQuadricHandle RealGl::NewQuadric() {
  return gluNewQuadric();
}
void RealGl::DeleteQuadric(GluQuadricHandle quadric) {
  // Null is skipped, so deleting a handle that was never made is harmless.
  if (quadric != nullptr) gluDeleteQuadric(Q(quadric));
}
void RealGl::QuadricTexture(GluQuadricHandle quadric, bool on) {
  // GLU takes GLboolean, so bool is mapped explicitly.
  gluQuadricTexture(Q(quadric), on ? GL_TRUE : GL_FALSE);
}
void RealGl::QuadricOrientation(GluQuadricHandle quadric, std::uint32_t orientation) {
  gluQuadricOrientation(Q(quadric), orientation);
}
void RealGl::QuadricDrawStyle(GluQuadricHandle quadric, std::uint32_t style) {
  gluQuadricDrawStyle(Q(quadric), style);
}
void RealGl::QuadricNormals(GluQuadricHandle quadric, std::uint32_t normals) {
  gluQuadricNormals(Q(quadric), normals);
}
void RealGl::Sphere(GluQuadricHandle quadric, double radius, int slices, int stacks) {
  gluSphere(Q(quadric), radius, slices, stacks);
}
void RealGl::Cylinder(GluQuadricHandle quadric, double base, double top, double height, int slices,
                      int stacks) {
  gluCylinder(Q(quadric), base, top, height, slices, stacks);
}
int RealGl::Build2DMipmaps(std::uint32_t target, int components, int width, int height,
                           std::uint32_t format, std::uint32_t type, const void* data) {
  // GLU's result passes through: 0 on success, a GLU error code otherwise.
  return gluBuild2DMipmaps(target, components, width, height, format, type, data);
}

}  // namespace vyr4
