#pragma once
// Helpers for the tests of the form engine and the shell: a callback that records what it sees,
// actions queued into a modal loop, and waiting for the window system.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "forms.h"
#include "forms_internal.h"

struct SeenMessage {
  WindowHandle dialog;
  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  bool visible;  // whether the dialog was on screen when the message came
};

// What RecordingCallback saw, and what it should do besides recording.
inline std::vector<SeenMessage> seenMessages;
inline std::function<void(const SeenMessage&)> onMessage;

inline int RecordingCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                             std::intptr_t lParam) {
  QWidget* widget = WidgetOf(dialog);
  const SeenMessage seen{dialog, message, wParam, lParam, widget && widget->isVisible()};
  seenMessages.push_back(seen);
  if (onMessage)
    onMessage(seen);
  return 0;
}

inline void ResetRecording() {
  seenMessages.clear();
  onMessage = nullptr;
}

inline int CountSeen(unsigned message) {
  int count = 0;
  for (const auto& seen : seenMessages)
    count += seen.message == message;
  return count;
}

// Processes events until the condition holds or two seconds have passed.
inline bool WaitUntil(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 10000)  // generous: a loaded CI machine starts windows slowly
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs an action inside the next modal loop that starts.
inline void WhenRunning(std::function<void()> action) {
  QTimer::singleShot(0, std::move(action));
}

inline WindowHandle NewTestDialog(WindowHandle owner = nullptr,
                                  const std::string& caption = "TOVRI Test",
                                  std::uint32_t style = 0x94C808D4) {
  return NewDialog(owner, caption, 10, 10, 200, 100, style, 0x00010000);
}
