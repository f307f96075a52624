/* Times a program's start on an X screen: grabs the screen as it is, starts the program, grabs the
 * screen every 100 ms from the moment of exec and stops once the screen has stood still for a while.
 * The last screen is what the program shows once started. It prints, in milliseconds after exec:
 *   paint    the first screen that differs from the screen before the start,
 *   content  the first screen from which on every screen looks like the last one (its content is on
 *            screen),
 *   settled  the screen after which nothing changed any more,
 * and then ends the program with SIGTERM. Screens are compared on every second pixel of every second
 * row; a pixel differs when a colour channel moves by more than 40, a screen when more than a
 * fraction of its pixels differ (0.5% from the empty screen, 0.3% from the last one), so a cursor,
 * a blinking caret or a rounding difference of a layer never count.
 *
 *   screen_clock [--steady S] [--least S] [--most S] [--frames FOLDER] -- program [arguments]
 *
 * --steady: seconds the screen must stand still to count as settled (3); --least: seconds it waits
 * in any case (10: a window may stand empty for seconds before its page draws, which must not pass
 * for the end of the start); --most: seconds after which it stops waiting (30); --frames: writes
 * the empty, first-paint, content and last screens there as PPM pictures.
 *
 *   cc screen_clock.c -o screen_clock $(pkg-config --cflags --libs x11)
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kStep = 2, kChannelMove = 40, kIntervalMs = 100 };

typedef struct {
  double at;  // ms after exec
  unsigned char* rgb;
} Frame;

static Display* display;
static Window root;
static int width, height, samplesWide, samplesHigh;

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static void sleepUntil(double ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000.0) * 1e6)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
  }
}

static unsigned char* grab(void) {
  XImage* image = XGetImage(display, root, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "screen_clock: the screen could not be read\n");
    exit(2);
  }
  unsigned char* rgb = malloc((size_t)samplesWide * samplesHigh * 3);
  unsigned char* out = rgb;
  for (int y = 0; y < height; y += kStep) {
    for (int x = 0; x < width; x += kStep) {
      const unsigned long pixel = XGetPixel(image, x, y);
      *out++ = (unsigned char)((pixel & image->red_mask) >> 16);
      *out++ = (unsigned char)((pixel & image->green_mask) >> 8);
      *out++ = (unsigned char)(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return rgb;
}

static double differing(const unsigned char* a, const unsigned char* b) {
  const size_t samples = (size_t)samplesWide * samplesHigh;
  size_t count = 0;
  for (size_t i = 0; i < samples; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (abs((int)a[3 * i + c] - (int)b[3 * i + c]) > kChannelMove) {
        ++count;
        break;
      }
    }
  }
  return (double)count / (double)samples;
}

static void save(const char* folder, const char* name, const unsigned char* rgb) {
  if (!folder) return;
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.ppm", folder, name);
  FILE* file = fopen(path, "wb");
  if (!file) return;
  fprintf(file, "P6\n%d %d\n255\n", samplesWide, samplesHigh);
  fwrite(rgb, 3, (size_t)samplesWide * samplesHigh, file);
  fclose(file);
}

int main(int argc, char** argv) {
  double steadyMs = 3000, leastMs = 10000, mostMs = 30000;
  const char* frames = NULL;
  int first = 1;
  for (; first < argc && strcmp(argv[first], "--") != 0; first += 2) {
    if (first + 1 >= argc) break;
    if (strcmp(argv[first], "--steady") == 0) steadyMs = atof(argv[first + 1]) * 1000;
    else if (strcmp(argv[first], "--least") == 0) leastMs = atof(argv[first + 1]) * 1000;
    else if (strcmp(argv[first], "--most") == 0) mostMs = atof(argv[first + 1]) * 1000;
    else if (strcmp(argv[first], "--frames") == 0) frames = argv[first + 1];
  }
  if (first >= argc - 1) {
    fprintf(stderr, "usage: screen_clock [--steady S] [--least S] [--most S] [--frames FOLDER] -- program [arguments]\n");
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "screen_clock: no X display\n");
    return 2;
  }
  root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  width = attributes.width;
  height = attributes.height;
  samplesWide = (width + kStep - 1) / kStep;
  samplesHigh = (height + kStep - 1) / kStep;

  unsigned char* empty = grab();
  const size_t most = (size_t)(mostMs / kIntervalMs) + 2;
  Frame* shots = calloc(most, sizeof(Frame));
  size_t count = 0;

  const double start = nowMs();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[first + 1], argv + first + 1);
    perror("screen_clock: exec");
    _exit(127);
  }

  double lastChange = -1;
  for (size_t k = 1; count < most; ++k) {
    sleepUntil(start + (double)k * kIntervalMs);
    const double at = nowMs() - start;
    shots[count].at = at;
    shots[count].rgb = grab();
    const unsigned char* previous = count > 0 ? shots[count - 1].rgb : empty;
    if (differing(shots[count].rgb, previous) > 0) lastChange = at;
    ++count;
    if (waitpid(child, NULL, WNOHANG) == child) {
      fprintf(stderr, "screen_clock: the program ended during its start\n");
      return 1;
    }
    const int painted = differing(shots[count - 1].rgb, empty) > 0.005;
    if (painted && at >= leastMs && lastChange >= 0 && at - lastChange >= steadyMs) break;
    if (at >= mostMs) break;
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);

  const unsigned char* last = shots[count - 1].rgb;
  double paint = -1, content = -1, settled = lastChange;
  for (size_t i = 0; i < count; ++i) {
    if (paint < 0 && differing(shots[i].rgb, empty) > 0.005) {
      paint = shots[i].at;
      save(frames, "paint", shots[i].rgb);
    }
  }
  // The content is there from the first screen after which every screen looks like the last.
  size_t from = count;
  while (from > 0 && differing(shots[from - 1].rgb, last) <= 0.003) --from;
  if (from < count) {
    content = shots[from].at;
    save(frames, "content", shots[from].rgb);
  }
  save(frames, "empty", empty);
  save(frames, "last", last);
  const int changedAtAll = differing(last, empty) > 0.005;
  printf("paint %.0f content %.0f settled %.0f steady %s\n", paint, changedAtAll ? content : -1.0, settled,
         shots[count - 1].at >= mostMs ? "no" : "yes");
  return changedAtAll ? 0 : 1;
}
