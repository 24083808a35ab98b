#include "support/incr_owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pendra::test {
namespace {

struct Atoms {
  explicit Atoms(Display* display)
      : targets(XInternAtom(display, "TARGETS", False)),
        utf8(XInternAtom(display, "UTF8_STRING", False)),
        incr(XInternAtom(display, "INCR", False)) {}
  Atom targets, utf8, incr;
};

// One transfer under way: where its chunks go, the next chunk's place, and when it may be written (after
// the reader has taken the last one, and the pause).
struct Transfer {
  Window requestor;
  Atom property;
  std::size_t sent = 0;
  bool taken = false;  // the reader deleted the property
  std::chrono::steady_clock::time_point due;
};

}  // namespace

IncrOwner::IncrOwner(std::string text, std::size_t chunks, std::chrono::milliseconds pause)
    : text_(std::move(text)), chunk_size_((text_.size() + chunks - 1) / chunks), pause_(pause), x_("the INCR owner") {
  if (!x_.opened()) return;
  x_.take_selection("CLIPBOARD");
  x_.start([this] { serve(); });
}

IncrOwner::~IncrOwner() {
  x_.stop();
}

void IncrOwner::serve() {
  Display* const display = x_.display();
  const Atoms atoms(display);
  std::optional<Transfer> transfer;  // the latest request's; an earlier one is left where its reader left it
  while (true) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        const Atom property = request.property != None ? request.property : request.target;
        if (request.target == atoms.targets) {
          const Atom offered[] = {atoms.targets, atoms.utf8};
          XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 2);
          answer_selection_request(display, event, property);
        } else if (request.target == atoms.utf8) {
          // The reader's window tells us when it has taken each chunk.
          XSelectInput(display, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>(text_.size());
          XChangeProperty(display, request.requestor, property, atoms.incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          answer_selection_request(display, event, property);
          transfer = Transfer{request.requestor, property, 0, false, {}};
        } else {
          answer_selection_request(display, event, None);
        }
      } else if (event.type == PropertyNotify && transfer && event.xproperty.state == PropertyDelete &&
                 event.xproperty.window == transfer->requestor && event.xproperty.atom == transfer->property) {
        transfer->taken = true;
        transfer->due = std::chrono::steady_clock::now() + pause_;
      }
    }
    if (transfer && transfer->taken && std::chrono::steady_clock::now() >= transfer->due) {
      // The next chunk; after the last, an empty one ends the transfer.
      const std::size_t length = std::min(chunk_size_, text_.size() - transfer->sent);
      XChangeProperty(display, transfer->requestor, transfer->property, atoms.utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data() + transfer->sent), static_cast<int>(length));
      transfer->sent += length;
      transfer->taken = false;
      if (length == 0) {
        transfer.reset();
        ++finished_;
      }
    }
    int wait = -1;
    if (transfer && transfer->taken) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(transfer->due - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long>(0, left.count()));
    }
    if (!x_.wait(wait)) return;
  }
}

}  // namespace pendra::test
