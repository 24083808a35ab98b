#pragma once
// A stand-in X client of the tests (a clipboard owner, a clipboard manager): a display connection of its
// own and a thread that serves it until the owner stops it.

#include <functional>
#include <thread>

struct _XDisplay;
union _XEvent;

namespace pendra::test {

class XClientThread {
 public:
  // `who` names the stand-in in the failures it reports.
  explicit XClientThread(const char* who);
  ~XClientThread();
  XClientThread(const XClientThread&) = delete;
  XClientThread& operator=(const XClientThread&) = delete;

  _XDisplay* display() const { return display_; }
  bool opened() const { return display_ != nullptr; }

  // A window of its own that owns the selection (CLIPBOARD, say); a failure of the test when another
  // client keeps it.
  unsigned long take_selection(const char* selection);
  // Runs `serve` on the thread; it calls wait() between its rounds of events.
  void start(std::function<void()> serve);
  // Until events are there to read (true), the timeout passes (-1: none; true as well) or stop() is
  // called (false). Events that Xlib has already read in count, as the connection's poll would miss them.
  bool wait(int timeout_ms = -1);
  // Ends the thread and closes the display; the owner calls it before the state its serve uses goes.
  void stop();

 private:
  const char* who_;
  _XDisplay* display_;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

// Answers a selection request: the text (or targets) is in the property, or None for a refusal.
void answer_selection_request(_XDisplay* display, const union _XEvent& request, unsigned long property);

}  // namespace pendra::test
