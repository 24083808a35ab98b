// The asynchronous runtime: an asio thread pool (its default number of worker threads).
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <cstdio>
#include <exception>

#include "platform/desktop.h"

namespace pendra {
namespace {

class AsioRuntime final : public Runtime {
 public:
  ~AsioRuntime() override { pool_.join(); }

  void spawn(std::function<void()> task) override {
    asio::post(pool_, [task = std::move(task)] {
      // A task that throws must not take its worker, and with it the process, down.
      try {
        task();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "Pendra: a task on the runtime ended with an exception: %s\n", error.what());
      }
    });
  }

 private:
  asio::thread_pool pool_;
};

class AsioRuntimeFactory final : public RuntimeFactory {
 public:
  Result<std::unique_ptr<Runtime>> create() override {
    try {
      return std::unique_ptr<Runtime>(std::make_unique<AsioRuntime>());
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }
};

}  // namespace

std::unique_ptr<RuntimeFactory> make_runtime_factory() {
  return std::make_unique<AsioRuntimeFactory>();
}

}  // namespace pendra
