// Another client of the X server, for the input hook's end-to-end tests.
//   key_witness          maps a window, takes the keyboard focus, prints
//                        "ready", then "press CODE" (the X key code) for
//                        every key press it receives.
//   key_witness --grab   also grabs the keyboard and the pointer itself and
//                        prints "grabbed" (or "grab failed").
// Runs until it is killed; the server then ends its grabs.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool grab = argc > 1 && std::strcmp(argv[1], "--grab") == 0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::printf("no display\n");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 200, 200, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  if (grab) {
    const int keyboard =
        XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    const int pointer = XGrabPointer(display, window, False, ButtonPressMask | ButtonReleaseMask,
                                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    std::printf(keyboard == GrabSuccess && pointer == GrabSuccess ? "grabbed\n" : "grab failed\n");
  }
  XSync(display, False);
  std::printf("ready\n");
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == KeyPress) std::printf("press %u\n", event.xkey.keycode);
  }
}
