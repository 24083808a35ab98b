#pragma once
// The asynchronous runtime on which rewrite tasks run (a pool of worker threads).

#include <functional>
#include <memory>

#include "core/result.h"

namespace pendra {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Starts the task on a worker and returns at once; nobody waits for it.
  virtual void spawn(std::function<void()> task) = 0;
};

class RuntimeFactory {
 public:
  virtual ~RuntimeFactory() = default;
  virtual Result<std::unique_ptr<Runtime>> create() = 0;
};

}  // namespace pendra
