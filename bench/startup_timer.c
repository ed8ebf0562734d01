/* Starts a program on the X display and times it, from just before the fork to:
 *   mapped: a top-level window with the given name is mapped;
 *   idle:   that window's client has answered two _NET_WM_PING requests sent one after the other.
 * The first answer shows the event loop runs; the second, sent after the first came back, shows it
 * went round again after the messages the first showing queued (expose, paint). Nothing is hooked
 * into the program: all of it is seen from outside, the same way for Wine and for Qt on xcb.
 *
 * usage: startup_timer [--keep] [--timeout SECONDS] NAME PROGRAM [ARGS...]
 * Prints "mapped_ms idle_ms pid" on one line. Without --keep the program is killed and reaped;
 * with --keep it is left running (the caller ends it). Exit code 0 when both were seen. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static Atom netWmName, wmProtocols, netWmPing;

/* True when the window's _NET_WM_NAME (or WM_NAME) is exactly name. */
static int NameIs(Display* display, Window window, const char* name) {
  const Atom tried[2] = {netWmName, XA_WM_NAME};
  for (int i = 0; i < 2; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = NULL;
    if (XGetWindowProperty(display, window, tried[i], 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &value) == Success &&
        value != NULL) {
      const int same = format == 8 && strlen(name) == count && memcmp(value, name, count) == 0;
      XFree(value);
      if (same) return 1;
    }
  }
  return 0;
}

static int Ignore(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error; /* windows may go away while we look at them */
  return 0;
}

static void Ping(Display* display, Window window, long serial) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)netWmPing;
  event.xclient.data.l[1] = serial; /* stands in for the timestamp; the answer echoes it */
  event.xclient.data.l[2] = (long)window;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

int main(int argc, char** argv) {
  int keep = 0;
  double timeout = 60;
  int arg = 1;
  for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (strcmp(argv[arg], "--keep") == 0) {
      keep = 1;
    } else if (strcmp(argv[arg], "--timeout") == 0 && arg + 1 < argc) {
      timeout = atof(argv[++arg]);
    } else {
      break;
    }
  }
  if (argc - arg < 2) {
    fprintf(stderr, "usage: startup_timer [--keep] [--timeout SECONDS] NAME PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* name = argv[arg];
  char** program = argv + arg + 1;

  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "startup_timer: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(Ignore);
  netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  const Window root = DefaultRootWindow(display);
  /* Maps of top-level windows, and the ping answers, which clients send to the root window with
   * one of the two masks (Qt: structure, Wine: substructure). */
  XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
  XSync(display, False);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("startup_timer: fork");
    return 2;
  }
  if (pid == 0) {
    close(ConnectionNumber(display));
    /* Helpers that Wine starts (services, the desktop process) outlive the program and would keep
     * any pipe of the caller's open. */
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    execvp(program[0], program);
    _exit(127);
  }

  double mapped = -1, idle = -1;
  Window target = None;
  Window candidates[64];
  int candidateCount = 0;
  int answers = 0;
  int exited = 0;
  const int fd = ConnectionNumber(display);
  while (idle < 0) {
    if (Now() - start > timeout * 1e3) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = 1;
      break;
    }
    if (XPending(display) == 0) {
      fd_set read;
      FD_ZERO(&read);
      FD_SET(fd, &read);
      struct timeval wait = {0, 20000};
      if (select(fd + 1, &read, NULL, NULL, &wait) < 0 && errno != EINTR) break;
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && target == None && event.xmap.event == root) {
      const Window window = event.xmap.window;
      if (NameIs(display, window, name)) {
        mapped = Now() - start;
        target = window;
        Ping(display, target, 1);
      } else if (candidateCount < 64) {
        /* The name may come after the map. */
        XSelectInput(display, window, PropertyChangeMask);
        candidates[candidateCount++] = window;
      }
    } else if (event.type == PropertyNotify && target == None) {
      for (int i = 0; i < candidateCount; ++i) {
        if (candidates[i] == event.xproperty.window && NameIs(display, event.xproperty.window, name)) {
          mapped = Now() - start;
          target = event.xproperty.window;
          Ping(display, target, 1);
          break;
        }
      }
    } else if (event.type == ClientMessage && target != None && event.xclient.message_type == wmProtocols &&
               (Atom)event.xclient.data.l[0] == netWmPing && (Window)event.xclient.data.l[2] == target) {
      if (event.xclient.data.l[1] == 1 && answers == 0) {
        answers = 1;
        Ping(display, target, 2);
      } else if (event.xclient.data.l[1] == 2 && answers == 1) {
        idle = Now() - start;
      }
    }
  }

  if (idle < 0) {
    fprintf(stderr, "startup_timer: %s\n",
            exited       ? "the program ended before its window was seen"
            : mapped < 0 ? "no window of that name was mapped in time"
                         : "the window was mapped but its client never answered a ping");
  }
  if (!keep || idle < 0) {
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, NULL, 0);
    }
  }
  printf("%.3f %.3f %d\n", mapped, idle, (int)pid);
  XCloseDisplay(display);
  return idle < 0 ? 1 : 0;
}
