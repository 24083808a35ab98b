#pragma once
// Rewrites of the whole program, timed from the outside: the press of its hotkey, the request and reply at
// the providers' stand-in, and the paste into a real GTK text field.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "harness/timed_program.h"
#include "support/provider_stub.h"
#include "support/text_field.h"

namespace pendra::bench {

struct RewriteTimes {
  Instant pressed;    // the press began (or the hand-written pipeline was started)
  Instant requested;  // the request's last byte had reached the stand-in
  Instant replied;    // the stand-in had written the reply whole
  Instant pasted;     // the reply had replaced the selection in the field
};

// One rewrite of a fresh sentence: it is selected in the field, the press runs (and tells when it began),
// and the reply the stand-in was given must come back into the field. nullopt (with the reason printed) when it did not
// carry exactly that sentence to the stand-in and its reply back.
std::optional<RewriteTimes> rewrite_once(test::ProviderStub& stub, test::TextField& field, int number,
                                         const std::function<Instant()>& press);

// Alt+P by the place of its key, sent through XTest on a connection of the bench's own once no key is down;
// the moment it was sent, with none of a helper program's start-up in the measured span.
Instant press_alt_p();

double ms_between(Instant from, Instant to);

struct Summary {
  double median, low, high;
};
Summary summary_of(std::vector<double> values);

}  // namespace pendra::bench
