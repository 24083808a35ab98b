// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Items carry exactly the attributes service and account and no schema name, as `secret-tool store` makes
// them: lookups then find items that tool stored, and storing replaces such an item (the service matches
// the new item's attributes) instead of adding a second one next to it.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/unicode.h"
#include "platform/desktop.h"
#include "platform/glib_wait.h"
#include "platform/secret_answer_limit.h"
#include "platform/shared_secret_reads.h"

namespace pendra {
namespace {

// A service that does not answer, or a session bus that is being autolaunched, would otherwise block the
// caller for good; that limit is secret_service_answer_limit(). An unlock prompt on screen is not such a
// silence: it is the user's to answer or dismiss, however long that takes, and cancelling a call while its
// prompt is up makes gnome-keyring abort.

// After a cancel the call ends promptly; this long is waited for it, so its memory goes with it.
constexpr auto CANCEL_GRACE = std::chrono::seconds(1);
// The bus itself answers at once; this long is a bus that has stopped.
constexpr auto BUS_QUESTION_TIME_LIMIT = std::chrono::seconds(5);

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AsyncResultPtr = std::unique_ptr<GAsyncResult, GObjectDeleter>;

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// What one call has come to: its result, and the unlock prompts the service showed for it. Shared with the
// callbacks, so a call abandoned after its grace keeps only this small record alive.
struct CallSlot : std::enable_shared_from_this<CallSlot> {
  AsyncResultPtr result;
  int prompts_showing = 0;  // begun and not yet ended
  bool prompt_dismissed = false;
  std::vector<std::pair<GDBusConnection*, guint>> prompt_watches;  // each prompt's signal subscription
};

// The call running on this thread. A call's callbacks all run on its thread (its private main context),
// so the prompt hook below finds the call it belongs to here.
thread_local CallSlot* current_call = nullptr;

// One asynchronous libsecret call made blocking. It runs on a main context private to this call and this
// thread, so it never depends on the GTK main loop (nor blocks it when the caller is the main thread),
// and it is cancelled when the service has not answered in time, unless an unlock prompt is up.
class BlockingCall {
 public:
  BlockingCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    outer_call_ = std::exchange(current_call, slot_.get());
  }
  ~BlockingCall() {
    current_call = outer_call_;
    for (auto [bus, subscription] : slot_->prompt_watches) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  GAsyncReadyCallback callback() const { return &BlockingCall::finished; }
  gpointer callback_data() const { return new std::shared_ptr<CallSlot>(slot_); }

  // The call's result, or null when the service did not answer in time. The time limit starts again
  // after each unlock prompt: the service is answering while the user is.
  AsyncResultPtr wait() {
    while (!iterate_for(secret_service_answer_limit())) {
      if (slot_->prompts_showing == 0) {
        g_cancellable_cancel(cancellable_);
        iterate_for(CANCEL_GRACE);
        return nullptr;
      }
      while (!slot_->result && slot_->prompts_showing > 0) g_main_context_iteration(context_, TRUE);
    }
    // What the prompts' own signals still have to tell (a dismissal) arrives before the call ends.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    return std::move(slot_->result);
  }

  // Whether the user dismissed an unlock prompt of this call.
  bool prompt_dismissed() const { return slot_->prompt_dismissed; }

 private:
  static void finished(GObject*, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<std::shared_ptr<CallSlot>*>(data);
    (*slot)->result.reset(static_cast<GAsyncResult*>(g_object_ref(result)));
    delete slot;
  }

  bool iterate_for(std::chrono::milliseconds limit) {
    return iterate_until(context_, limit, [this] { return slot_->result != nullptr; });
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  std::shared_ptr<CallSlot> slot_ = std::make_shared<CallSlot>();
  CallSlot* outer_call_ = nullptr;
};

// The service proxy's prompt step, watched: libsecret runs every prompt of a call (an unlock of a locked
// collection) through this class function, so the call knows while one is up and whether the user
// dismissed it; a dismissed unlock otherwise looks like a search that found nothing.
using PromptAsync = void (*)(SecretService*, SecretPrompt*, const GVariantType*, GCancellable*, GAsyncReadyCallback,
                             gpointer);
PromptAsync libsecret_prompt_async = nullptr;

struct PromptInProgress {
  std::shared_ptr<CallSlot> call;
  GAsyncReadyCallback callback;
  gpointer user_data;
};

void prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  gboolean dismissed = FALSE;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) g_variant_get(parameters, "(bv)", &dismissed, nullptr);
  if (dismissed) static_cast<CallSlot*>(data)->prompt_dismissed = true;
}

void prompt_ended(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PromptInProgress> ended(static_cast<PromptInProgress*>(data));
  --ended->call->prompts_showing;
  ended->callback(source, result, ended->user_data);
}

void watched_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                          GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  if (current_call == nullptr) {
    libsecret_prompt_async(self, prompt, return_type, cancellable, callback, user_data);
    return;
  }
  std::shared_ptr<CallSlot> call = current_call->shared_from_this();
  ++call->prompts_showing;
  // Subscribed before libsecret's own subscription, so the dismissal is known before the call ends. The
  // call ends the subscription before its record goes.
  GDBusProxy* proxy = G_DBUS_PROXY(prompt);
  gchar* owner = g_dbus_proxy_get_name_owner(proxy);
  GDBusConnection* bus = g_dbus_proxy_get_connection(proxy);
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, owner, "org.freedesktop.Secret.Prompt", "Completed", g_dbus_proxy_get_object_path(proxy), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, prompt_completed, call.get(), nullptr);
  g_free(owner);
  call->prompt_watches.emplace_back(static_cast<GDBusConnection*>(g_object_ref(bus)), subscription);
  libsecret_prompt_async(self, prompt, return_type, cancellable, prompt_ended,
                         new PromptInProgress{std::move(call), callback, user_data});
}

void watching_class_init(gpointer klass, gpointer) {
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  libsecret_prompt_async = service_class->prompt_async;
  service_class->prompt_async = watched_prompt_async;
}

GType prompt_watching_service_type() {
  static const GType type =
      g_type_register_static_simple(SECRET_TYPE_SERVICE, "PendraPromptWatchingService", sizeof(SecretServiceClass),
                                    watching_class_init, sizeof(SecretService), nullptr, GTypeFlags{});
  return type;
}

SecretError dismissed_prompt_error() {
  return {SecretErrorKind::access_denied, "The unlock prompt was dismissed"};
}

SecretError no_answer() {
  return {SecretErrorKind::platform_failure,
          fmt::format("The Secret Service did not answer within {} seconds", secret_service_answer_limit().count())};
}

// Errors that say the service we talked to has left the bus, or the bus connection has closed.
bool service_gone(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// A locked collection and a dismissed prompt are refusals of access; everything else, no Secret Service
// on the bus included, is a failure of the platform.
SecretError secret_error(ErrorPtr error) {
  if (!error) return {SecretErrorKind::platform_failure, "The Secret Service gave no reason"};
  const bool refused = g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                       g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
                       g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
                       g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_dbus_error_strip_remote_error(error.get());
  return {refused ? SecretErrorKind::access_denied : SecretErrorKind::platform_failure, error->message};
}

// The attributes that name one item.
class Attributes {
 public:
  Attributes(std::string_view service, std::string_view account)
      : service_(service), account_(account), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
    g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  std::string service_;
  std::string account_;
  GHashTable* table_;
};

// A connection to the service: the proxy with its session, and the unique bus name of the service process
// it was made with.
struct Connection {
  std::shared_ptr<SecretService> service;
  std::string owner;

  static Connection adopt(SecretService* opened) {
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened));
    Connection made{std::shared_ptr<SecretService>(opened, [](SecretService* gone) { g_object_unref(gone); }),
                    owner != nullptr ? owner : ""};
    g_free(owner);
    return made;
  }

  // Whether that process still owns the service's name. A keyring that was restarted is another process
  // under the same name, which knows nothing of our session (its errors do not say so in a form we can
  // tell apart), so after a failure the bus is asked.
  bool still_serves() const {
    GDBusProxy* proxy = G_DBUS_PROXY(service.get());
    GDBusConnection* bus = g_dbus_proxy_get_connection(proxy);
    if (g_dbus_connection_is_closed(bus)) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", g_dbus_proxy_get_name(proxy)), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(std::chrono::milliseconds(BUS_QUESTION_TIME_LIMIT).count()), nullptr, nullptr);
    if (reply == nullptr) return false;  // nobody owns the name now
    const gchar* now = nullptr;
    g_variant_get(reply, "(&s)", &now);
    const bool same = owner == now;
    g_variant_unref(reply);
    return same;
  }
};

// What one call into the service ends with: its result, or the error that ended it.
template <class T>
struct CallEnd {
  std::optional<T> value;
  ErrorPtr error;
  bool answered = true;           // false: the service did not answer in time
  bool stale = false;             // the connection it ran on had lost its service, and has been dropped
  bool prompt_dismissed = false;  // the user dismissed the unlock prompt the call raised
};

class SecretServiceStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view service, std::string_view account) override {
    Attributes attributes(service, account);
    auto end = with_service<std::optional<std::string>>([&](SecretService* proxy, BlockingCall& call) {
      secret_service_lookup(proxy, nullptr, attributes.get(), call.cancellable(), call.callback(),
                            call.callback_data());
      return [proxy](GAsyncResult* result, GError** error) -> std::optional<std::string> {
        SecretValue* value = secret_service_lookup_finish(proxy, result, error);
        if (value == nullptr) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string secret(bytes, length);
        secret_value_unref(value);
        return secret;
      };
    });
    if (!end.answered) return fail_with(no_answer());
    const bool found = end.value && *end.value;
    if (end.prompt_dismissed && !found) return fail_with(dismissed_prompt_error());
    if (end.error) return fail_with(secret_error(std::move(end.error)));
    if (!found) return fail_with(SecretError{SecretErrorKind::no_entry, {}});
    if (!is_valid_utf8(**end.value)) return fail_with(SecretError{SecretErrorKind::bad_encoding, {}});
    return std::move(**end.value);
  }

  SecretResult<Done> write(std::string_view service, std::string_view account, std::string_view secret) override {
    Attributes attributes(service, account);
    const std::string label = fmt::format("{}: {}", service, account);
    auto end = with_service<bool>([&](SecretService* proxy, BlockingCall& call) {
      SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
      secret_service_store(proxy, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                           call.cancellable(), call.callback(), call.callback_data());
      secret_value_unref(value);
      return [proxy](GAsyncResult* result, GError** error) {
        return secret_service_store_finish(proxy, result, error) != FALSE;
      };
    });
    if (!end.answered) return fail_with(no_answer());
    const bool stored = !end.error && end.value && *end.value;
    if (end.prompt_dismissed && !stored) return fail_with(dismissed_prompt_error());
    if (!stored) return fail_with(secret_error(std::move(end.error)));
    return Done{};
  }

  SecretResult<Done> remove(std::string_view service, std::string_view account) override {
    Attributes attributes(service, account);
    auto end = with_service<bool>([&](SecretService* proxy, BlockingCall& call) {
      secret_service_clear(proxy, nullptr, attributes.get(), call.cancellable(), call.callback(), call.callback_data());
      return [proxy](GAsyncResult* result, GError** error) {
        return secret_service_clear_finish(proxy, result, error) != FALSE;
      };
    });
    if (!end.answered) return fail_with(no_answer());
    const bool cleared = !end.error && end.value && *end.value;
    if (end.prompt_dismissed && !cleared) return fail_with(dismissed_prompt_error());
    if (end.error) return fail_with(secret_error(std::move(end.error)));
    if (!cleared) return fail_with(SecretError{SecretErrorKind::no_entry, {}});
    return Done{};
  }

 private:
  // Runs one call: `start` begins it on the connection and returns how to finish it. A call that finds the
  // service gone drops the connection and runs once more on a fresh one, so the caller meets the service
  // that is there now rather than an error from the one that left.
  template <class T, class Start>
  CallEnd<T> with_service(Start start) {
    CallEnd<T> end = attempt<T>(start);
    if (end.stale) end = attempt<T>(start);
    return end;
  }

  template <class T, class Start>
  CallEnd<T> attempt(Start& start) {
    CallEnd<Connection> connected = connection();
    if (!connected.answered || connected.error) return {std::nullopt, std::move(connected.error), connected.answered};
    const Connection& kept = *connected.value;
    BlockingCall call;
    auto finish = start(kept.service.get(), call);
    AsyncResultPtr result = call.wait();
    if (!result) return {std::nullopt, nullptr, false};
    GError* error = nullptr;
    T value = finish(result.get(), &error);
    CallEnd<T> end{std::move(value), ErrorPtr(error)};
    end.prompt_dismissed = call.prompt_dismissed();
    if (end.error && (service_gone(end.error.get()) || !kept.still_serves())) {
      forget(kept);
      end.stale = true;
    }
    return end;
  }

  // The kept connection, or a new one with its session open.
  CallEnd<Connection> connection() {
    {
      std::lock_guard lock(mutex_);
      if (kept_) return {kept_, nullptr};
    }
    BlockingCall call;
    secret_service_open(prompt_watching_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, call.cancellable(),
                        call.callback(), call.callback_data());
    AsyncResultPtr result = call.wait();
    if (!result) return {std::nullopt, nullptr, false};
    GError* error = nullptr;
    SecretService* opened = secret_service_open_finish(result.get(), &error);
    if (opened == nullptr) return {std::nullopt, ErrorPtr(error)};
    Connection made = Connection::adopt(opened);
    std::lock_guard lock(mutex_);
    if (!kept_) kept_ = std::move(made);  // else another thread's connection came first, and ours goes
    return {kept_, nullptr};
  }

  void forget(const Connection& gone) {
    std::lock_guard lock(mutex_);
    if (kept_ && kept_->service == gone.service) kept_.reset();
  }

  std::mutex mutex_;
  std::optional<Connection> kept_;  // under mutex_
};

}  // namespace

std::unique_ptr<SecretStore> make_desktop_secret_store() {
  return std::make_unique<SharedSecretReads>(std::make_unique<SecretServiceStore>());
}

}  // namespace pendra
