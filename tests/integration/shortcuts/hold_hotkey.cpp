// Another X client: holds a passive grab of Control+Shift+R (or of Control+Shift
// and the key named by the first argument, such as "k") on the root window until
// its standard input closes. Prints "held" once the server has it.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  XGrabKey(display, XKeysymToKeycode(display, argc > 1 ? XStringToKeysym(argv[1]) : XK_r), ControlMask | ShiftMask, DefaultRootWindow(display), False,
           GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::puts("held");
  std::fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
