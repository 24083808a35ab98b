/*
 * Runs AppleScript through osascript and builds the keystroke sender on it, so each copy or paste
 * is one osascript run that tells System Events to press a key with Command held.
 */
#include "platform/applescript.h"

#include "core/unicode.h"

namespace pendra {
namespace {

class AppleScriptKeystrokes final : public KeystrokeSender {
 public:
  explicit AppleScriptKeystrokes(ProcessRunner& processes) : processes_(processes) {}

  Status send(Keystroke keystroke) override {
    // Any keystroke other than copy, that is paste, takes key code 9.
    const char* key_code = keystroke == Keystroke::copy ? "8" : "9";
    return run_applescript(processes_, std::string("tell application \"System Events\" to key code ") + key_code +
                                           " using {command down}");
  }

 private:
  ProcessRunner& processes_;
};

}  // namespace

Status run_applescript(ProcessRunner& processes, const std::string& script) {
  auto exit = processes.run("osascript", {"-e", script});
  if (!exit) return fail(exit.error());
  // A nonzero exit is a failure even when standard error is empty.
  if (exit.value().succeeded()) return done();
  return fail(valid_utf8(exit.value().standard_error));
}

std::unique_ptr<KeystrokeSender> make_applescript_keystrokes(ProcessRunner& processes) {
  return std::make_unique<AppleScriptKeystrokes>(processes);
}

}  // namespace pendra
