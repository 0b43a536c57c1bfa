/*
 * Geometry rules for top-level windows. monitorOf picks the monitor a rectangle belongs to.
 * keepOnMonitor, keepTitleBarOnScreen and maximizeOnMonitor correct or fill bounds relative to
 * that monitor, using a 1920x1080 screen at the origin when the list is empty. Edge sums are taken
 * in 64 bits and return through clampToInt, and MoveSizeTracker keeps the drag state between mouse
 * moves.
 */
#include "lib/window/placement.h"

#include <algorithm>
#include <limits>

namespace vyr4::window {

namespace {

// Edges in 64 bits: a saved placement may hold any 32-bit values.
long long rightOf(const Bounds& b) {
  return static_cast<long long>(b.left) + b.width;
}
long long bottomOf(const Bounds& b) {
  return static_cast<long long>(b.top) + b.height;
}

// Saturates at the int limits instead of wrapping when a 64-bit edge goes back into Bounds.
int clampToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

long long overlapArea(const Bounds& a, const Bounds& b) {
  const long long w = std::min(rightOf(a), rightOf(b)) - std::max(a.left, b.left);
  const long long h = std::min(bottomOf(a), bottomOf(b)) - std::max(a.top, b.top);
  // Saturates where the product would not fit (only a damaged size gets there).
  if (w <= 0 || h <= 0) return 0;
  return w > std::numeric_limits<long long>::max() / h ? std::numeric_limits<long long>::max()
                                                       : w * h;
}

// Squared gap between two rectangles (0 when they touch or overlap).
long long gapSquared(const Bounds& a, const Bounds& b) {
  auto axisGap = [](long long lo1, long long hi1, long long lo2, long long hi2) -> long long {
    if (hi1 < lo2) return lo2 - hi1;
    if (hi2 < lo1) return lo1 - hi2;
    return 0;
  };
  const long long dx = axisGap(a.left, rightOf(a), b.left, rightOf(b));
  const long long dy = axisGap(a.top, bottomOf(a), b.top, bottomOf(b));
  return dx * dx + dy * dy;
}

const Bounds kFallbackMonitor{0, 0, 1920, 1080};

const Bounds& monitorBounds(const std::vector<Monitor>& monitors, std::size_t index) {
  // monitorOf returns 0 for an empty list, so the empty case never reads the vector.
  return monitors.empty() ? kFallbackMonitor : monitors[index].bounds;
}

}  // namespace

std::size_t monitorOf(const Bounds& form, const std::vector<Monitor>& monitors) {
  std::size_t best = 0;
  long long bestArea = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const long long area = overlapArea(form, monitors[i].bounds);
    // Strict comparison: when two monitors overlap the form equally, the earlier one wins.
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  if (bestArea > 0) return best;
  // Reached only when no monitor overlaps the form; the nearest one by squared gap wins, and the
  // first one on a tie.
  long long bestGap = std::numeric_limits<long long>::max();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const long long gap = gapSquared(form, monitors[i].bounds);
    if (gap < bestGap) {
      bestGap = gap;
      best = i;
    }
  }
  return best;
}

Bounds keepOnMonitor(const Bounds& form, const std::vector<Monitor>& monitors) {
  Bounds result = form;
  const int top = form.top;
  const int left = form.left;
  // A zero size becomes 1, so an empty window still has an area that can overlap a monitor.
  const int w = form.width == 0 ? 1 : form.width;
  const int h = form.height == 0 ? 1 : form.height;
  const Bounds probe{left, top, w, h};
  const Bounds& m = monitorBounds(monitors, monitorOf(probe, monitors));

  // Example on a 0,0,1920,1080 monitor with top 1200 and height 300: moved up by half its height
  // to 1050, the probe still overlaps that monitor, so the top stays 1200. Because that lies below
  // the bottom, it then becomes max(0, 1080 - 300) = 780.
  if (top < m.top || top > bottomOf(m)) {
    Bounds moved = probe;
    moved.top = clampToInt(static_cast<long long>(top) - h / 2);
    const Bounds& now = monitorBounds(monitors, monitorOf(moved, monitors));
    result.top = moved.top < now.top ? m.top : top;
    // A window whose top still lies below the monitor would stay out of sight: bring it back.
    if (result.top > bottomOf(m))
      result.top = clampToInt(std::max(static_cast<long long>(m.top), bottomOf(m) - h));
  }
  // The window counts as off to the left when fewer than 5 of its pixels reach past the monitor's
  // left edge, and off to the right when it starts past the right edge; either way its left moves
  // to the monitor's left.
  if (static_cast<long long>(left) + w - 5 < m.left || left > rightOf(m)) result.left = m.left;
  return keepTitleBarOnScreen(result, monitors);
}

bool titleBarOnScreen(const Bounds& form, const std::vector<Monitor>& monitors) {
  const auto shows = [&form](const Bounds& m) {
    const long long visible = std::min(rightOf(form), rightOf(m)) - std::max(form.left, m.left);
    return form.top >= m.top && static_cast<long long>(form.top) + kTitleBarHeight <= bottomOf(m) &&
           visible >= kTitleBarGrip;
  };
  if (monitors.empty()) return shows(kFallbackMonitor);
  return std::any_of(monitors.begin(), monitors.end(),
                     [&shows](const Monitor& m) { return shows(m.bounds); });
}

Bounds keepTitleBarOnScreen(const Bounds& form, const std::vector<Monitor>& monitors) {
  if (titleBarOnScreen(form, monitors)) return form;
  const Bounds& m = monitorBounds(monitors, monitorOf(form, monitors));
  Bounds result = form;
  result.top = clampToInt(std::clamp<long long>(
      form.top, m.top, std::max<long long>(m.top, bottomOf(m) - kTitleBarHeight)));
  const long long visible = std::min(rightOf(form), rightOf(m)) - std::max(form.left, m.left);
  if (visible < kTitleBarGrip) result.left = m.left;
  return result;
}

Maximized maximizeOnMonitor(const Bounds& form, const std::vector<Monitor>& monitors) {
  const std::size_t index = monitorOf(form, monitors);
  const Bounds& m = monitorBounds(monitors, index);
  Maximized result{form, false};
  result.bounds.top = m.top;
  result.bounds.left = m.left;
  // Only a monitor after the first gets the maximised state, and the form's width and height then
  // stay as they were; a 1920-pixel-wide first monitor gives a width of 1844.
  if (index > 0) {
    result.setMaximized = true;
  } else {
    result.bounds.height = monitors.empty() ? m.height : monitors[0].workArea.height;
    result.bounds.width = m.width - 76;
  }
  return result;
}

MoveSizeTracker::Result MoveSizeTracker::mouseMove(Bounds& bounds, bool senderIsForm,
                                                   bool leftButton, int x, int y) {
  // In 64 bits: the form's size may come from a damaged placement file.
  struct {
    long long left, top, width, height;
  } form{bounds.left, bounds.top, bounds.width, bounds.height};
  // Edges are chosen only while no drag is running, so a resize keeps its edges when the cursor
  // leaves the border. With a width of 400, any x above 395 picks the right edge.
  if (!dragging_) {
    cursor_ = Cursor::kMove;
    edges_ = 0;
    if (x > form.width - 5) {
      edges_ |= kRight;
      cursor_ = Cursor::kSizeWE;
    }
    if (y > form.height - 5) {
      edges_ |= kBottom;
      cursor_ = Cursor::kSizeNS;
    }
    if (x < 5) {
      edges_ |= kLeft;
      cursor_ = Cursor::kSizeWE;
    }
    if (y < 5) {
      edges_ |= kTop;
      cursor_ = Cursor::kSizeNS;
    }
    // 3 is right plus bottom and 12 is left plus top (the NW-SE diagonal); 6 is bottom plus left
    // and 9 is right plus top (the NE-SW diagonal).
    if (edges_ == 3 || edges_ == 12) cursor_ = Cursor::kSizeNWSE;
    if (edges_ == 6 || edges_ == 9) cursor_ = Cursor::kSizeNESW;
  }
  // A press on a child control moves the whole window and never resizes it.
  if (!senderIsForm) {
    edges_ = 0;
    cursor_ = Cursor::kDefault;
  }

  if (leftButton) {
    dragging_ = true;
    reported_ = true;
    if (edges_ != 0) {
      if (edges_ & kRight) form.width = x + form.width - lastX_;
      if (edges_ & kBottom) form.height = y + form.height - lastY_;
      if (edges_ & kLeft) {
        form.left = form.left + x - lastX_;
        form.width = form.width + lastX_ - x;
      }
      if (edges_ & kTop) {
        form.height = form.height + lastY_ - y;
        form.top = form.top + y - lastY_;
      }
    } else {
      if (x != lastX_) form.left = form.left + x - lastX_;
      if (y != lastY_) form.top = form.top + y - lastY_;
    }
    // A move, or a resize at the left or top edge, shifts the control's origin along with the
    // cursor, so the control-relative point stays at the press and the reference must stay too. A
    // right or bottom resize leaves the origin in place, so its reference follows the cursor.
    // Example: pressed at x=100, moving to 110 shifts the left edge by 10, and the next event
    // again sees about 100.
    if (edges_ & kRight) lastX_ = static_cast<std::int16_t>(x);
    if (edges_ & kBottom) lastY_ = static_cast<std::int16_t>(y);
    form.width = std::max(form.width, 200LL);
    form.height = std::max(form.height, 200LL);
    bounds = Bounds{clampToInt(form.left), clampToInt(form.top), clampToInt(form.width),
                    clampToInt(form.height)};
  } else {
    // While the button is up, each move records where the next press starts and ends any drag.
    lastX_ = static_cast<std::int16_t>(x);
    lastY_ = static_cast<std::int16_t>(y);
    dragging_ = false;
    reported_ = false;
  }
  return Result{reported_, cursor_};
}

bool Region::contains(int x, int y) const {
  return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  });
}

Region bitmapToRegion(const Bitmap& bitmap, int controlWidth, int controlHeight, bool scale) {
  Region region;
  const int w = bitmap.width;
  const int h = bitmap.height;
  // This check runs before at() reads any pixel.
  if (w <= 0 || h <= 0 || bitmap.pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    return region;
  }
  const double sx = scale ? static_cast<double>(controlWidth) / w : 1.0;
  const double sy = scale ? static_cast<double>(controlHeight) / h : 1.0;
  const std::uint32_t key = bitmap.at(0, 0);
  auto add = [&](int x, int start, int bottom) {
    const int left = static_cast<int>(x * sx);
    region.rects.push_back(Rect{left, static_cast<int>(start * sy), left + 1, bottom});
  };
  // Each run of non-key pixels in a column adds a one-pixel-wide rectangle at x*sx, from start*sy
  // to last*sy+1. Unscaled, pixels 3..7 that differ in column 2 give Rect{2,3,3,8}.
  for (int x = 0; x < w; ++x) {
    bool open = false;
    int start = 0;
    int last = 0;
    for (int y = 0; y < h; ++y) {
      if (bitmap.at(x, y) != key) {
        if (!open) {
          open = true;
          start = y;
        }
        last = y;
      } else if (open) {
        add(x, start, static_cast<int>(last * sy) + 1);
        open = false;
      }
    }
    if (open) add(x, start, static_cast<int>(h * sy) + 1);
  }
  return region;
}

ToolBarPlacement placeCaptionToolBar(int toolBarWidth, int formWidth, bool maximized) {
  // Example: a 120-wide bar on an 800-wide form gets left 679.
  return ToolBarPlacement{1, formWidth - toolBarWidth - 1, maximized ? 2 : 3};
}

int centredLabelLeft(int labelLeft, int labelWidth, int formWidth) {
  // Example: a 200-wide label on an 800-wide form gets left 300.
  return labelWidth <= formWidth ? (formWidth - labelWidth) / 2 : labelLeft;
}

}  // namespace vyr4::window
