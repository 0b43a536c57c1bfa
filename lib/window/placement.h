// Window placement rules: keeping a restored window on a monitor, filling a monitor,
// dragging and resizing borderless windows, window regions from images, caption tool bars
// and centred labels. Pure functions over geometry so they can be checked without a display.
// Thread: any (no shared state).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/form.h"

namespace vyr4::window {

using forms::Bounds;

struct Monitor {
  Bounds bounds;    // the whole monitor, screen pixels
  Bounds workArea;  // less the task bars
};

// The monitor that holds `form`: the one with the largest part of it, else the nearest one.
// Index into `monitors`; 0 when the list is empty.
std::size_t monitorOf(const Bounds& form, const std::vector<Monitor>& monitors);

// The correction applied after a saved placement was restored: a window whose top lies
// above its monitor moves to the monitor's top, one whose top lies below the monitor's
// bottom moves back onto it, and one whose left part misses the monitor moves to its left.
// Last, a title bar that would still lie outside every screen is brought onto its monitor
// (keepTitleBarOnScreen).
Bounds keepOnMonitor(const Bounds& form, const std::vector<Monitor>& monitors);

// The title bar: the window's top 30 pixels. It is on a screen when one monitor holds its whole
// height and at least 5 pixels of its width, so the user can always take hold of it.
inline constexpr int kTitleBarHeight = 30;
inline constexpr int kTitleBarGrip = 5;
bool titleBarOnScreen(const Bounds& form, const std::vector<Monitor>& monitors);
// The form unchanged when its title bar is on a screen; otherwise moved onto the monitor that
// holds it: its top within the monitor, and its left to the monitor's left when too little of
// the title bar would show.
Bounds keepTitleBarOnScreen(const Bounds& form, const std::vector<Monitor>& monitors);

struct Maximized {
  Bounds bounds;
  bool setMaximized = false;  // the window state becomes maximised
};
// Fills the monitor that holds the form: a monitor after the first one of the list maximises
// the window there; the first one gets its work-area height and its width less 76 pixels.
Maximized maximizeOnMonitor(const Bounds& form, const std::vector<Monitor>& monitors);

using forms::Cursor;

// Dragging and resizing of a borderless window, fed with every mouse move over the window or
// its controls. Coordinates are relative to the control that saw the move.
class MoveSizeTracker {
 public:
  enum Edge : std::uint8_t { kRight = 1, kBottom = 2, kLeft = 4, kTop = 8 };

  struct Result {
    bool dragging = false;
    Cursor cursor = Cursor::kDefault;
  };

  // `form` is changed in place. Returns whether a drag or resize is in progress.
  Result mouseMove(Bounds& form, bool senderIsForm, bool leftButton, int x, int y);

  std::uint8_t edges() const { return edges_; }

 private:
  bool dragging_ = false;
  bool reported_ = false;
  std::int16_t lastX_ = 0;
  std::int16_t lastY_ = 0;
  std::uint8_t edges_ = 0;
  Cursor cursor_ = Cursor::kDefault;
};

struct Rect {
  int left, top, right, bottom;  // right and bottom exclusive
  bool operator==(const Rect&) const = default;
};

// A window region made of rectangles (their union).
struct Region {
  std::vector<Rect> rects;
  bool contains(int x, int y) const;
};

// Pixels as 32-bit colours, row by row.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The region of every pixel whose colour differs from the corner pixel (0, 0), in column
// runs; scaled to the control's size when `scale` is set.
Region bitmapToRegion(const Bitmap& bitmap, int controlWidth, int controlHeight, bool scale);

struct ToolBarPlacement {
  int top = 0;
  int left = 0;
  int imageIndex = 0;
};
// A caption tool bar at the top right; its maximise button shows image 2 when maximised, else 3.
ToolBarPlacement placeCaptionToolBar(int toolBarWidth, int formWidth, bool maximized);

// The left edge that centres a label on a form; the label's own left when it is wider.
int centredLabelLeft(int labelLeft, int labelWidth, int formWidth);

}  // namespace vyr4::window
