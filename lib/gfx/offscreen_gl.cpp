/*
 * Builds a desktop OpenGL context with no window on the surfaceless EGL display, and renders into
 * a framebuffer object that has a colour and a depth renderbuffer of the requested size. The
 * constructor runs a fixed sequence: display, initialise, bind the API, choose a config, create
 * the context, make it current, load the framebuffer calls, then build and check the framebuffer.
 * At the first failing step it records the reason through Fail and returns with ready_ false. The
 * fields set before that step (display_, context_) tell the destructor how much to undo.
 */
#include "lib/gfx/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace vyr4 {

namespace {

// Framebuffer entry points of GL 3.0, looked up at run time (libGL exports only GL 1.x).
struct FboCalls {
  // Each pointer stays null until Load fills it. Every FboCalls instance looks the calls up anew,
  // so the constructor and the destructor each load their own.
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

  // True only when all nine entry points resolved; a single missing one makes the caller treat
  // framebuffer objects as unavailable.
  bool Load() {
    auto get = [](const char* name) { return eglGetProcAddress(name); };
    genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(get("glGenFramebuffers"));
    bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(get("glBindFramebuffer"));
    deleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(get("glDeleteFramebuffers"));
    genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(get("glGenRenderbuffers"));
    bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(get("glBindRenderbuffer"));
    deleteRenderbuffers =
        reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(get("glDeleteRenderbuffers"));
    renderbufferStorage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(get("glRenderbufferStorage"));
    framebufferRenderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(get("glFramebufferRenderbuffer"));
    checkFramebufferStatus =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(get("glCheckFramebufferStatus"));
    return genFramebuffers && bindFramebuffer && deleteFramebuffers && genRenderbuffers &&
           bindRenderbuffer && deleteRenderbuffers && renderbufferStorage &&
           framebufferRenderbuffer && checkFramebufferStatus;
  }
};

// eglGetPlatformDisplayEXT is itself an extension call, so it is fetched by name. Without it the
// surfaceless platform cannot be asked for, and EGL_NO_DISPLAY is returned.
EGLDisplay SurfacelessDisplay() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

// Always returns false, so a step can record its reason and fail in one expression; a later call
// overwrites the earlier reason.
bool OffscreenGl::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

OffscreenGl::OffscreenGl(int width, int height) : width_(width), height_(height) {
  EGLDisplay display = SurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) {
    Fail("no EGL display on the surfaceless platform (EGL_MESA_platform_surfaceless)");
    return;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    Fail("eglInitialize failed on the surfaceless platform");
    return;
  }
  // display_ is set only after eglInitialize succeeded, so the destructor does nothing at all for
  // an instance that never got this far.
  display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    Fail("EGL has no desktop OpenGL API");
    return;
  }
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Neither the result nor the count is checked; when count is 0 the context is requested with
  // EGL_NO_CONFIG_KHR instead of a config.
  eglChooseConfig(display, attributes, &config, 1, &count);
  EGLContext context =
      eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    Fail("eglCreateContext failed");
    return;
  }
  context_ = context;
  // With no surface there is no default framebuffer, so the framebuffer object built below is the
  // only render target.
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    Fail("eglMakeCurrent without a surface failed");
    return;
  }
  FboCalls fbo;
  if (!fbo.Load()) {
    Fail("no framebuffer objects");
    return;
  }
  // renderbuffers_[0] becomes the RGBA8 colour buffer and [1] the 24-bit depth buffer. Each
  // storage call applies to the renderbuffer bound just before it, so the bind and storage pairs
  // must stay in this order.
  fbo.genFramebuffers(1, &framebuffer_);
  fbo.genRenderbuffers(2, renderbuffers_);
  fbo.bindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
  fbo.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  fbo.bindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
  fbo.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  // The framebuffer stays bound after construction, so all later drawing and glReadPixels use it.
  fbo.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  fbo.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffers_[0]);
  fbo.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffers_[1]);
  if (fbo.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Fail("framebuffer incomplete");
    return;
  }
  // The viewport covers the whole renderbuffer, matching the storage sizes above.
  glViewport(0, 0, width, height);
  ready_ = true;
}

OffscreenGl::~OffscreenGl() {
  // A null display_ means initialisation failed, so there is no context to destroy.
  if (display_ == nullptr) return;
  if (context_ != nullptr) {
    FboCalls fbo;
    // Framebuffer and renderbuffers exist only when construction completed. The context is made
    // non-current before it is destroyed.
    if (ready_ && fbo.Load()) {
      fbo.bindFramebuffer(GL_FRAMEBUFFER, 0);
      fbo.deleteFramebuffers(1, &framebuffer_);
      fbo.deleteRenderbuffers(2, renderbuffers_);
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  // The display is not terminated: EGL hands the same surfaceless display to every caller
  // in the process, so terminating it would pull it from under other live contexts.
  eglReleaseThread();
}

std::vector<std::uint8_t> OffscreenGl::ReadPixels() const {
  // The vector is sized before the ready check, so a failed instance returns width*height*4 zero
  // bytes rather than an empty vector; 640×480 gives 1,228,800 bytes.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width_) * height_ * 4);
  if (!ready_) return rgba;
  std::vector<std::uint8_t> bottomUp(rgba.size());
  // Packing alignment 1 guarantees rows of exactly width*4 bytes, which the row copy below
  // assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  // GL returns rows bottom first, so output row y comes from source row height-1-y; with height 3
  // the source rows are taken as 2, 1, 0.
  for (int y = 0; y < height_; ++y) {
    std::copy_n(bottomUp.data() + (height_ - 1 - y) * row, row, rgba.data() + y * row);
  }
  return rgba;
}

std::uint32_t OffscreenGl::PixelAt(int x, int y) const {
  std::uint8_t px[4]{};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // There is no ready check: this reads from whatever framebuffer is bound in the current context.
  // px starts zeroed.
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // Red goes into the top byte; bytes 0x11, 0x22, 0x33, 0x44 give 0x11223344.
  return std::uint32_t{px[0]} << 24 | std::uint32_t{px[1]} << 16 | std::uint32_t{px[2]} << 8 |
         px[3];
}

}  // namespace vyr4
