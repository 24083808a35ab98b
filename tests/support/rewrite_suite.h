#pragma once
// What the whole-program rewrite suites share, made once per suite: the test's own GTK thread (for its text
// fields) and the providers' stand-in on the port the end-to-end program calls.

#include <gtest/gtest.h>

#include "support/provider_stub.h"
#include "support/text_field.h"

namespace pendra::test {

template <class Base = ::testing::Test>
class RewriteSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    gtk_ = new GtkThread();
    stub_ = new ProviderStub(PENDRA_E2E_PROVIDER_PORT);
  }
  static void TearDownTestSuite() {
    delete stub_;
    stub_ = nullptr;
    delete gtk_;
    gtk_ = nullptr;
  }

  static inline GtkThread* gtk_ = nullptr;
  static inline ProviderStub* stub_ = nullptr;
};

}  // namespace pendra::test
