// The sanitized unit tests' own options, so that every way of running them (each case under ctest, or the
// whole executable by hand) reports leaks and stops at the first error.

extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1";
}

extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1";
}
