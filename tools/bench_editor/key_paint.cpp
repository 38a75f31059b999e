// wrendle-keypaint: key press to paint, as the X server sees it. Presses keys through XTEST and
// times each press from the moment the server has it to the first changed pixel of a screen
// rectangle (around the caret), read back from the server: no page timer takes part.
//
//   wrendle-keypaint X Y WIDTH HEIGHT PRESSES [INTERVAL_MS]
//
// Presses alternate a letter and BackSpace, so the text keeps its length. Each press waits for
// the rectangle to settle (unchanged for INTERVAL_MS, default 120) before the next, and a press
// that paints nothing within 2 s counts as a miss. The caret must not blink (gtk-cursor-blink
// off), or a blink would pass for a paint.
//
// Prints one line per figure: "presses N", "missed N", "p50 ms", "p90 ms", "p99 ms", "max ms".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Rect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// The rectangle's pixels as the server has them now.
std::vector<char> grab(Display* display, Window root, const Rect& r) {
  XImage* image = XGetImage(display, root, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return {};
  }
  std::vector<char> pixels(image->data,
                           image->data + static_cast<std::size_t>(image->bytes_per_line) *
                                             static_cast<std::size_t>(image->height));
  XDestroyImage(image);
  return pixels;
}

// Waits until the rectangle stays the same for `quiet`; answers its pixels then.
std::vector<char> settle(Display* display, Window root, const Rect& r,
                         std::chrono::milliseconds quiet) {
  std::vector<char> last = grab(display, root, r);
  auto since = Clock::now();
  const auto giveUp = since + std::chrono::seconds(5);
  while (Clock::now() - since < quiet && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<char> now = grab(display, root, r);
    if (now != last) {
      last = std::move(now);
      since = Clock::now();
    }
  }
  return last;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(index, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT PRESSES [INTERVAL_MS]\n", argv[0]);
    return 2;
  }
  Rect rect{std::atoi(argv[1]), std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])),
            static_cast<unsigned>(std::atoi(argv[4]))};
  const int presses = std::atoi(argv[5]);
  const std::chrono::milliseconds quiet(argc > 6 ? std::atoi(argv[6]) : 120);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "the X server has no XTEST\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const KeyCode keys[] = {XKeysymToKeycode(display, XK_e), XKeysymToKeycode(display, XK_BackSpace)};

  std::vector<double> latencies;
  int missed = 0;
  for (int i = 0; i < presses; ++i) {
    const std::vector<char> before = settle(display, root, rect, quiet);
    const KeyCode key = keys[i % 2];
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False); // the server has the press from here on
    const auto pressed = Clock::now();
    bool painted = false;
    while (Clock::now() - pressed < std::chrono::seconds(2)) {
      if (grab(display, root, rect) != before) {
        painted = true;
        break;
      }
    }
    if (painted) {
      latencies.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    } else {
      ++missed;
    }
  }
  XCloseDisplay(display);
  std::printf("presses %d\nmissed %d\n", presses, missed);
  if (!latencies.empty()) {
    std::printf("p50 %.1f\np90 %.1f\np99 %.1f\nmax %.1f\n", percentile(latencies, 0.5),
                percentile(latencies, 0.9), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
  }
  return latencies.empty() ? 1 : 0;
}
