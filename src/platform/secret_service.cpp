// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Items carry exactly the attributes service and account and no schema name, as `secret-tool store` makes
// them: lookups then find items that tool stored, and storing replaces such an item (the service matches
// the new item's attributes) instead of adding a second one next to it.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>

#include "core/unicode.h"
#include "platform/desktop.h"

namespace pendra {
namespace {

// A keyring prompt nobody answers, or a session bus that is being autolaunched, would otherwise block the
// caller for good.
constexpr auto ANSWER_TIME_LIMIT = std::chrono::seconds(30);
// After a cancel the call ends promptly; this long is waited for it, so its memory goes with it.
constexpr auto CANCEL_GRACE = std::chrono::seconds(1);

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AsyncResultPtr = std::unique_ptr<GAsyncResult, GObjectDeleter>;

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

gboolean set_flag(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// One asynchronous libsecret call made blocking. It runs on a main context private to this call and this
// thread, so it never depends on the GTK main loop (nor blocks it when the caller is the main thread),
// and it is cancelled when the service has not answered in time.
class BlockingCall {
 public:
  BlockingCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~BlockingCall() {
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  GAsyncReadyCallback callback() const { return &BlockingCall::finished; }
  // The callback's data: a share of the slot the result lands in, released by the callback. A call
  // abandoned after its grace keeps only this small slot alive.
  gpointer callback_data() const { return new std::shared_ptr<Slot>(slot_); }

  // The call's result, or null when it did not finish in time.
  AsyncResultPtr wait() {
    if (iterate_for(ANSWER_TIME_LIMIT)) return std::move(slot_->result);
    g_cancellable_cancel(cancellable_);
    iterate_for(CANCEL_GRACE);
    return nullptr;
  }

 private:
  struct Slot {
    AsyncResultPtr result;
  };

  static void finished(GObject*, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<std::shared_ptr<Slot>*>(data);
    (*slot)->result.reset(static_cast<GAsyncResult*>(g_object_ref(result)));
    delete slot;
  }

  bool iterate_for(std::chrono::milliseconds limit) {
    bool timed_out = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer, set_flag, &timed_out, nullptr);
    g_source_attach(timer, context_);
    while (!slot_->result && !timed_out) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return slot_->result != nullptr;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

SecretError no_answer() {
  return {SecretErrorKind::platform_failure,
          fmt::format("The Secret Service did not answer within {} seconds", ANSWER_TIME_LIMIT.count())};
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

class SecretServiceStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view service, std::string_view account) override {
    Attributes attributes(service, account);
    BlockingCall call;
    secret_service_lookup(nullptr, nullptr, attributes.get(), call.cancellable(), call.callback(),
                          call.callback_data());
    AsyncResultPtr result = call.wait();
    if (!result) return fail_with(no_answer());
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_finish(nullptr, result.get(), &error);
    if (error != nullptr) return fail_with(secret_error(ErrorPtr(error)));
    if (value == nullptr) return fail_with(SecretError{SecretErrorKind::no_entry, {}});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    if (!is_valid_utf8(secret)) return fail_with(SecretError{SecretErrorKind::bad_encoding, {}});
    return secret;
  }

  SecretResult<Done> write(std::string_view service, std::string_view account, std::string_view secret) override {
    Attributes attributes(service, account);
    const std::string label = fmt::format("{}: {}", service, account);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    BlockingCall call;
    secret_service_store(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                         call.cancellable(), call.callback(), call.callback_data());
    secret_value_unref(value);
    AsyncResultPtr result = call.wait();
    if (!result) return fail_with(no_answer());
    GError* error = nullptr;
    if (!secret_service_store_finish(nullptr, result.get(), &error)) return fail_with(secret_error(ErrorPtr(error)));
    return Done{};
  }

  SecretResult<Done> remove(std::string_view service, std::string_view account) override {
    Attributes attributes(service, account);
    BlockingCall call;
    secret_service_clear(nullptr, nullptr, attributes.get(), call.cancellable(), call.callback(), call.callback_data());
    AsyncResultPtr result = call.wait();
    if (!result) return fail_with(no_answer());
    GError* error = nullptr;
    const bool removed = secret_service_clear_finish(nullptr, result.get(), &error);
    if (error != nullptr) return fail_with(secret_error(ErrorPtr(error)));
    if (!removed) return fail_with(SecretError{SecretErrorKind::no_entry, {}});
    return Done{};
  }
};

}  // namespace

std::unique_ptr<SecretStore> make_desktop_secret_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace pendra
