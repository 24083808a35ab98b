// Start-up of the settings window: time from process start until the page's script has run and
// until the page has loaded, and the resident memory of the program and its WebKit processes once
// loaded, for several web view settings. Each sample is a fresh process running the real shell.
//   startup_bench                   runs every variant several times and prints the medians
//   startup_bench --child V T0_NS   one sample of variant V; T0_NS is the parent's clock at fork
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk_shell.h"
#include "shell/shell_window.h"
#include "support/process_memory.h"

namespace {

using namespace pendra;

struct Variant {
  const char* name;
  WebViewTuning tuning;
};

const Variant variants[] = {
    {"WebKit defaults: compositing, acceleration always, web-browser cache",
     {true, HardwareAcceleration::always, CacheModel::web_browser}},
    {"compositing, acceleration on demand, document-viewer cache",
     {true, HardwareAcceleration::on_demand, CacheModel::document_viewer}},
    {"compositing, acceleration never, web-browser cache",
     {true, HardwareAcceleration::never, CacheModel::web_browser}},
    {"no compositing, acceleration never, web-browser cache",
     {false, HardwareAcceleration::never, CacheModel::web_browser}},
    {"no compositing, acceleration never, document-viewer cache (chosen)",
     {false, HardwareAcceleration::never, CacheModel::document_viewer}},
};
constexpr int RUNS = 11;

double realtime_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The resident memory of the direct children whose name starts with the prefix.
long children_kb(const std::string& prefix) {
  long total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    const std::string comm = text.substr(text.find('(') + 1, close - text.find('(') - 1);
    if (parent == getpid() && comm.starts_with(prefix)) total += pendra::test::status_kib(std::stoi(name), "VmRSS");
  }
  return total;
}

struct Sample {
  double script_ms = 0;    // DOMContentLoaded: the page's module script has run
  double rendered_ms = 0;  // the page's root component is in the document
  double loaded_ms = 0;    // the load has finished
  long program_kb = 0;
  long web_kb = 0;
  long network_kb = 0;
};

struct Child {
  double t0_ms = 0;
  Sample sample;
  GtkShell* shell = nullptr;
};

Child child;

// A probe of the bench's own beside the bridge: it reports when (on the web process's wall clock,
// the clock of the parent's start time) the page's script has run and the root component appeared.
constexpr const char* PROBE = R"(
  const report = (what) => webkit.messageHandlers.bench.postMessage([what, Date.now()]);
  document.addEventListener("DOMContentLoaded", () => report("script"));
  new MutationObserver((_, observer) => {
    const root = document.getElementById("root");
    if (root && root.firstChild) {
      observer.disconnect();
      report("rendered");
    }
  }).observe(document, {childList: true, subtree: true});)";

void measure_memory_when_done() {
  const Sample& s = child.sample;
  if (s.script_ms == 0 || s.rendered_ms == 0 || s.loaded_ms == 0) return;
  // Memory once the page has settled.
  g_timeout_add(
      500,
      [](gpointer) -> gboolean {
        Sample& sample = child.sample;
        sample.program_kb = pendra::test::status_kib(getpid(), "VmRSS");
        sample.web_kb = children_kb("WebKitWebProces");
        sample.network_kb = children_kb("WebKitNetworkP");
        std::printf("%.1f %.1f %.1f %ld %ld %ld\n", sample.script_ms, sample.rendered_ms, sample.loaded_ms,
                    sample.program_kb, sample.web_kb, sample.network_kb);
        std::fflush(stdout);
        child.shell->exit_now(0);
      },
      nullptr);
}

gboolean on_probe(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* what = jsc_value_object_get_property_at_index(message, 0);
  JSCValue* when = jsc_value_object_get_property_at_index(message, 1);
  char* name = jsc_value_to_string(what);
  (std::string(name) == "script" ? child.sample.script_ms : child.sample.rendered_ms) =
      jsc_value_to_double(when) - child.t0_ms;
  g_free(name);
  g_object_unref(what);
  g_object_unref(when);
  JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, nothing);
  g_object_unref(nothing);
  measure_memory_when_done();
  return TRUE;
}

void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  child.sample.loaded_ms = realtime_ms() - child.t0_ms;
  measure_memory_when_done();
}

int run_child(const Variant& variant, double t0_ms) {
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");  // the shell sets it from the tuning
  child.t0_ms = t0_ms;
  auto context = build_context();
  if (!context) return 2;
  context.value().window.tuning = variant.tuning;
  static Desktop desktop;
  ShellBuilder builder;
  builder.on_setup([](const AppHandle& app) {
    auto window = std::static_pointer_cast<GtkShellWindow>(main_window(app));
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window->web_view());
    WebKitUserScript* probe = webkit_user_script_new(PROBE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_probe), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(on_loaded), nullptr);
    window->show();
    return done();
  });
  auto shell = builder.build(std::move(context).value(), desktop);
  if (!shell) return 2;
  child.shell = shell.value().get();
  // A sample that never completes ends the child rather than the whole bench hanging.
  g_timeout_add_seconds(
      20, [](gpointer) -> gboolean { child.shell->exit_now(3); }, nullptr);
  auto ran = shell.value()->run();
  return ran ? 0 : 2;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One fresh process of the variant; false when it did not report.
bool sample(const char* self, std::size_t variant, Sample& out) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  const double t0 = realtime_ms();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    const std::string index = std::to_string(variant);
    const std::string start = fmt::format("{:.3f}", t0);
    execl(self, self, "--child", index.c_str(), start.c_str(), nullptr);
    _exit(127);
  }
  close(pipe_fds[1]);
  FILE* from_child = fdopen(pipe_fds[0], "r");
  int fields = std::fscanf(from_child, "%lf %lf %lf %ld %ld %ld", &out.script_ms, &out.rendered_ms, &out.loaded_ms,
                           &out.program_kb, &out.web_kb, &out.network_kb);
  std::fclose(from_child);
  waitpid(pid, nullptr, 0);
  return fields == 6;
}

int run_parent(const char* self) {
  // The variants take turns, so a slow spell of the machine spreads over all of them.
  std::vector<std::vector<Sample>> samples(std::size(variants));
  for (int run = 0; run < RUNS; ++run) {
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      Sample s;
      if (!sample(self, v, s)) {
        std::fprintf(stderr, "a sample of '%s' failed\n", variants[v].name);
        return 1;
      }
      samples[v].push_back(s);
    }
  }
  std::printf(
      "Settings window start-up, median of %d fresh processes (software rendering under Xvfb);\n"
      "times from process start, resident memory 0.5 s after the load\n",
      RUNS);
  std::printf("%-68s %9s %9s %9s %8s %8s %8s\n", "web view settings", "script", "rendered", "loaded", "main", "web",
              "network");
  for (std::size_t v = 0; v < std::size(variants); ++v) {
    auto median_of = [&](auto field) {
      std::vector<double> values;
      for (const Sample& s : samples[v]) values.push_back(static_cast<double>(field(s)));
      return median(values);
    };
    std::printf("%-68s %6.0f ms %6.0f ms %6.0f ms %5.0f MB %5.0f MB %5.0f MB\n", variants[v].name,
                median_of([](const Sample& s) { return s.script_ms; }),
                median_of([](const Sample& s) { return s.rendered_ms; }),
                median_of([](const Sample& s) { return s.loaded_ms; }),
                median_of([](const Sample& s) { return s.program_kb; }) / 1024,
                median_of([](const Sample& s) { return s.web_kb; }) / 1024,
                median_of([](const Sample& s) { return s.network_kb; }) / 1024);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") {
    return run_child(variants[std::stoul(argv[2])], std::stod(argv[3]));
  }
  return run_parent(argv[0]);
}
