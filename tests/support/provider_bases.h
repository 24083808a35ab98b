#pragma once
// The providers' base addresses as the test executables build them: one loopback address that a test
// points at its stand-in. Otherwise it names a loopback port where nothing listens, so that no test
// reaches a real provider.

#include <string>

namespace pendra::test {

// While it lives, both providers' base is this one ("http://127.0.0.1:PORT"); made before anything sends.
class ProvidersAt {
 public:
  explicit ProvidersAt(std::string base_url);
  ~ProvidersAt();
  ProvidersAt(const ProvidersAt&) = delete;
  ProvidersAt& operator=(const ProvidersAt&) = delete;

 private:
  std::string previous_;
};

}  // namespace pendra::test
