// The CLIPBOARD owner's changes on X11: XFixes selection notifies, read on a display connection and
// thread of the watch's own, which sleeps in poll() between them.
#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/desktop.h"
#include "platform/polled_jobs.h"

// Xlib last: its macro Status would shadow ours.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#undef Status

namespace pendra {
namespace {

// A new owner, and the owner's window or connection going away (the clipboard is then empty).
constexpr unsigned long OWNER_EVENTS =
    XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask | XFixesSelectionClientCloseNotifyMask;

class XFixesClipboardWatch final : public ClipboardWatch {
 public:
  XFixesClipboardWatch(Display* display, int event_base, std::unique_ptr<PolledJobs> jobs)
      : display_(display), selection_notify_(event_base + XFixesSelectionNotify), jobs_(std::move(jobs)) {
    reader_ = std::thread([this] { read_events(); });
  }
  ~XFixesClipboardWatch() override {
    jobs_->post([this] { stopping_ = true; });
    reader_.join();
    XCloseDisplay(display_);
  }
  XFixesClipboardWatch(const XFixesClipboardWatch&) = delete;
  XFixesClipboardWatch& operator=(const XFixesClipboardWatch&) = delete;

  std::uint64_t changes() override {
    std::lock_guard lock(mutex_);
    return changes_;
  }

  void wait_for_change(std::uint64_t seen, std::chrono::nanoseconds limit) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return changes_ != seen; });
  }

 private:
  // The reader thread: the only user of the display once the watch is built.
  void read_events() {
    pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {jobs_->fd(), POLLIN, 0}};
    while (true) {
      jobs_->run_posted();
      if (stopping_) return;
      bool changed = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == selection_notify_) changed = true;
      }
      if (changed) {
        {
          std::lock_guard lock(mutex_);
          ++changes_;
        }
        changed_.notify_all();
      }
      poll(fds, 2, -1);  // an interrupted wait just goes round again
    }
  }

  Display* display_;
  const int selection_notify_;
  std::unique_ptr<PolledJobs> jobs_;
  bool stopping_ = false;  // the reader thread's
  std::thread reader_;

  std::mutex mutex_;  // guards changes_
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
};

}  // namespace

std::unique_ptr<ClipboardWatch> make_desktop_clipboard_watch() {
  auto jobs = PolledJobs::create();
  if (!jobs) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) {
    XCloseDisplay(display);
    return nullptr;
  }
  XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                             OWNER_EVENTS);
  XFlush(display);
  try {
    return std::make_unique<XFixesClipboardWatch>(display, event_base, std::move(jobs).value());
  } catch (const std::system_error&) {
    XCloseDisplay(display);
    return nullptr;
  }
}

}  // namespace pendra
