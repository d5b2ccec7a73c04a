// map_timer RUNS COMMAND [ARGS...]: starts the command RUNS times on the X display in $DISPLAY and
// prints, for each start, the milliseconds from the fork to the moment its first top-level window
// is mapped (the MapNotify the X server sends for it), then the median. The command is ended after
// each run. Used by bench/ratios.sh to compare the program's start with an empty Qt window.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Milliseconds until a window of the started program is mapped on the root; -1 on failure.
double TimeOneStart(xcb_connection_t* connection, char** command) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  double elapsed = -1;
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                        !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
    std::free(event);
    if (mapped) {
      elapsed =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      break;
    }
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  // Whatever the program unmapped and destroyed on its way out is not the next run's.
  xcb_flush(connection);
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
    std::free(event);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: map_timer RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "map_timer: no X display\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const double ms = TimeOneStart(connection, argv + 2);
    if (ms < 0)
      return 1;
    std::printf("%.1f\n", ms);
    times.push_back(ms);
    usleep(100000);  // the server settles before the next start
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.1f\n", times[times.size() / 2]);
  xcb_disconnect(connection);
  return 0;
}
