// Key press to the captured key's name on screen: presses keys through XTest
// (as xdotool does) and watches a screen rectangle, the capture edit of the
// key assignment panel, until its pixels change. Prints each time and the
// median.
//   capture_latency X Y WIDTH HEIGHT [PRESSES]
// The program must be showing the panel with the capture edit focused (see
// key_capture.sh). Keys alternate between A and B so that every press
// changes the name shown.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned long> Snapshot(Display* display, int x, int y, int w, int h) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) pixels.push_back(XGetPixel(image, col, row));
  }
  XDestroyImage(image);
  return pixels;
}

void Press(Display* display, KeyCode code) {
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: capture_latency X Y WIDTH HEIGHT [PRESSES]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]);
  const int h = std::atoi(argv[4]);
  const int presses = argc > 5 ? std::atoi(argv[5]) : 50;
  if (w <= 0 || h <= 0 || presses <= 0) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "no XTest extension\n");
    return 1;
  }
  const KeyCode keys[] = {XKeysymToKeycode(display, XK_a), XKeysymToKeycode(display, XK_b)};
  std::vector<double> times;
  for (int i = 0; i < presses; ++i) {
    const std::vector<unsigned long> before = Snapshot(display, x, y, w, h);
    const Clock::time_point start = Clock::now();
    Press(display, keys[i % 2]);
    bool changed = false;
    while (Clock::now() - start < std::chrono::seconds(2)) {
      if (Snapshot(display, x, y, w, h) != before) {
        changed = true;
        break;
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!changed) {
      std::fprintf(stderr, "press %d: the rectangle did not change within 2 s\n", i + 1);
      return 1;
    }
    times.push_back(ms);
    std::printf("press %d: %.2f ms\n", i + 1, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("median of %zu presses: %.2f ms (min %.2f, max %.2f)\n", n, median, sorted.front(),
              sorted.back());
  XCloseDisplay(display);
  return 0;
}
