/*
 * Implements CredentialStore on the Secret Service through libsecret, keyed by the service and
 * account attributes. Each call first checks that a session bus is configured. run_bounded then
 * runs the blocking libsecret call on a detached helper thread, waiting at most timeout_ and
 * cancelling when time runs out. to_app_error turns every GError into a validation AppError and
 * frees it.
 */
#include "core/secrets/secret_service_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

namespace quorvelline::secrets {
namespace {

const SecretSchema* schema() {
  // Static so the schema keeps one address for libsecret calls from any helper thread; the entry
  // with a null name ends the attribute list.
  static const SecretSchema kSchema = {kSchemaName,
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// GLib would otherwise try to autolaunch a session bus of its own (and leave it running) when
// none is configured.
bool session_bus_configured() {
  if (const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS"); addr && *addr) return true;
  // Without an explicit address, the bus is looked for as a socket named bus inside the runtime
  // directory.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return false;
}

bool means_no_store(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NO_SERVER ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_DISCONNECTED;
  }
  // Connecting to a bus address that has nobody behind it.
  return error->domain == G_IO_ERROR;
}

// Takes ownership of error and frees it, so callers must not touch it afterwards; the message is
// copied first.
AppError to_app_error(GError* error) {
  std::string text = error->message ? error->message : "unknown error";
  const bool no_store = means_no_store(error);
  g_error_free(error);
  if (no_store) return AppError::validation(std::string(kNoCredentialStore) + " (" + text + ")");
  return AppError::validation("Credential store error: " + text);
}

// Runs `work` on a helper thread and waits at most `timeout` for it. On a timeout the call is
// cancelled and left to finish on its own; its result is dropped.
template <typename T, typename Work>
Result<T> run_bounded(std::chrono::milliseconds timeout, Work work) {
  if (!session_bus_configured()) {
    return fail(AppError::validation(std::string(kNoCredentialStore) + " (no session bus)"));
  }
  // Shared by the waiter and the helper thread, and whichever drops it last unrefs the
  // cancellable. So a timed-out thread still has a live promise and cancellable to use.
  struct Shared {
    GCancellable* cancellable = g_cancellable_new();
    std::promise<Result<T>> done;
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  auto answer = shared->done.get_future();
  std::thread([shared, work = std::move(work)]() mutable {
    shared->done.set_value(work(shared->cancellable));
  }).detach();
  // After a timeout, the helper's later set_value goes into a promise nobody reads.
  if (answer.wait_for(timeout) == std::future_status::ready) return answer.get();
  g_cancellable_cancel(shared->cancellable);
  return fail(AppError::validation("Credential store did not answer in time (is the keyring locked?)"));
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string account, std::chrono::milliseconds timeout)
    : account_(std::move(account)), timeout_(timeout) {}

// account_ is captured by value, so a helper thread still running after a timeout never reads this
// object.
Result<std::optional<std::string>> SecretServiceStore::get_key() {
  return run_bounded<std::optional<std::string>>(
      timeout_, [account = account_](GCancellable* cancel) -> Result<std::optional<std::string>> {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), cancel, &error, "service", kService, "account",
                                                    account.c_str(), nullptr);
        if (error) return fail(to_app_error(error));
        // No error and no secret means there is no entry, which is an empty optional rather than a
        // failure.
        if (!secret) return std::optional<std::string>{};
        std::string key(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(key));
      });
}

// The key is copied into the lambda because the caller's string_view need not outlive this call,
// while the helper thread may.
Result<void> SecretServiceStore::set_key(std::string_view key) {
  return run_bounded<void>(
      timeout_, [account = account_, key = std::string(key)](GCancellable* cancel) mutable {
        GError* error = nullptr;
        if (key.empty()) {
          secret_password_clear_sync(schema(), cancel, &error, "service", kService, "account",
                                     account.c_str(), nullptr);
        } else {
          secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quorvelline AI service key",
                                     key.c_str(), cancel, &error, "service", kService, "account",
                                     account.c_str(), nullptr);
        }
        // Do not leave a copy of the key in freed memory.
        std::fill(key.begin(), key.end(), '\0');
        // Both returns name Result<void>, so the lambda's deduced return type is the same for
        // each.
        if (error) return Result<void>(fail(to_app_error(error)));
        return Result<void>{};
      });
}

}  // namespace quorvelline::secrets
