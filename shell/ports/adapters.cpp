#include "shell/ports/adapters.hpp"

#include "base/log.hpp"
#include "base/runtime/async_value.hpp"
#include "shell/signin/sign_in_channel.hpp"

#include <cstdlib>
#include <glib.h>
#include <memory>
#include <utility>

namespace wrendle::shell::ports {

// The relay's and the vault's texts are the ports' texts: the core may compare them.
static_assert(signin::kNotCompleted == cp::kNotCompleted);
static_assert(signin::kNothingWaiting == cp::kNothingWaiting);
static_assert(vault::kReadPrefix == cp::kReadFailed);
static_assert(vault::kStorePrefix == cp::kWriteFailed);
static_assert(vault::kClearPrefix == cp::kClearFailed);

namespace {

// One body in CurlHttpClient, read on demand; dropped before its end, the transfer is cancelled.
class CurlBody final : public cp::HttpBody::Source {
public:
  CurlBody(runtime::EventLoop& loop, http::CurlHttpClient& http, http::RequestId id)
      : loop_(loop), http_(http), id_(id) {}
  ~CurlBody() override {
    if (!ended_) {
      http_.cancel(id_);
    }
  }

private:
  runtime::Task<std::optional<std::string>> nextImpl(runtime::CancellationToken token) override {
    runtime::AsyncValue<http::BodyChunk> value(loop_);
    http_.read(id_, [value](Result<http::BodyChunk> chunk) { value.complete(std::move(chunk)); });
    Result<http::BodyChunk> chunk = co_await value.wait(token);
    if (!chunk.ok()) {
      // A cancelled wait leaves the read pending in the client; cancelling closes the request.
      ended_ = true;
      http_.cancel(id_);
      co_return fail(std::move(chunk).error());
    }
    if (chunk->end) {
      ended_ = true;
      co_return std::nullopt;
    }
    co_return std::move(chunk->bytes);
  }

  runtime::EventLoop& loop_;
  http::CurlHttpClient& http_;
  http::RequestId id_;
  bool ended_ = false;
};

} // namespace

runtime::Task<cp::HttpResponse> CurlHttpPort::sendImpl(cp::HttpRequest request,
                                                       runtime::CancellationToken token) {
  http::HttpRequest out;
  out.method = std::move(request.method);
  out.url = std::move(request.url);
  out.headers = std::move(request.headers);
  out.body = std::move(request.body);
  runtime::AsyncValue<http::HttpResponseHead> value(loop_);
  const http::RequestId id =
      http_.start(std::move(out), [value](Result<http::HttpResponseHead> head) {
        value.complete(std::move(head));
      });
  Result<http::HttpResponseHead> head = co_await value.wait(token);
  if (!head.ok()) {
    http_.cancel(id); // closed already unless the wait was cancelled
    co_return fail(std::move(head).error());
  }
  cp::HttpResponse response;
  response.head.status = head->status;
  response.head.statusText = std::move(head->statusText);
  response.head.url = std::move(head->url);
  response.head.headers = std::move(head->headers);
  response.body = cp::HttpBody(std::make_unique<CurlBody>(loop_, http_, id));
  co_return response;
}

runtime::Task<std::optional<std::string>>
VaultCredentialStore::readImpl(std::string account, runtime::CancellationToken token) {
  Result<std::optional<std::string>> secret = co_await vault_.read(std::move(account), token);
  co_return secret;
}

runtime::Task<void> VaultCredentialStore::writeImpl(std::string account, std::string secret) {
  Result<void> stored = co_await vault_.store(std::move(account), std::move(secret));
  co_await runtime::orReturn(std::move(stored));
}

runtime::Task<void> VaultCredentialStore::clearImpl(std::string account) {
  Result<void> cleared = co_await vault_.clear(std::move(account));
  co_await runtime::orReturn(std::move(cleared));
}

Result<std::uint16_t> RelaySignIn::beginImpl() {
  return signin::beginSignIn(pending_);
}

runtime::Task<std::string> RelaySignIn::awaitImpl(runtime::CancellationToken token) {
  runtime::AsyncValue<std::string> query = signin::awaitSignIn(pending_, loop_);
  Result<std::string> answer = co_await query.wait(token);
  co_return answer;
}

std::optional<std::string> SystemBrowser::commandFromEnvironment() {
  const char* value = std::getenv("WRENDLE_BROWSER");
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

Result<void> SystemBrowser::openImpl(std::string url) {
  if (!command_) {
    return openDefault_ ? openDefault_(url) : Error::io("no browser to open addresses with");
  }
  // The command is split into words once; the address is one more word, never parsed by a
  // shell, so nothing in it can run.
  gint argc = 0;
  gchar** words = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(command_->c_str(), &argc, &words, &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Error::invalid("WRENDLE_BROWSER is not a command: " + why);
  }
  std::vector<gchar*> argv(words, words + argc);
  argv.push_back(url.data());
  argv.push_back(nullptr);
  const bool started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                     nullptr, nullptr, &error);
  g_strfreev(words);
  if (!started) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Error::io("could not start the browser command: " + why);
  }
  return {};
}

namespace {
// The records the core keeps; anything else in the folder is not read.
constexpr std::string_view kRecordKeys[] = {"wrendle:theme:v1", "wrendle:workspace-layout:v3",
                                            "wrendle:writing-preferences:v1", "wrendle-locale"};
// A record file larger than this is not a record of ours: it is read as missing.
constexpr gsize kMaxRecordFileBytes = 64 * 1024;
} // namespace

std::string FileDeviceRecords::pathOf(std::string_view key) const {
  std::string name;
  for (char c : key) {
    const bool plain = g_ascii_isalnum(c) || c == '.' || c == '-';
    name += plain ? c : '_';
  }
  return dir_ + "/" + name + ".json";
}

Result<std::map<std::string, std::string>> FileDeviceRecords::readAllImpl() {
  std::map<std::string, std::string> records;
  for (std::string_view key : kRecordKeys) {
    const std::string path = pathOf(key);
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
      const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      if (!missing) {
        log::warn("device", "could not read " + path + ": " + why);
      }
      continue;
    }
    if (length <= kMaxRecordFileBytes) {
      records.emplace(std::string(key), std::string(contents, length));
    } else {
      log::warn("device", path + " is too large to be a record; ignored");
    }
    g_free(contents);
  }
  return records;
}

runtime::Task<void> FileDeviceRecords::writeImpl(std::string key, std::string text) {
  const std::string dir = dir_;
  const std::string path = pathOf(key);
  auto write = [dir, path, text = std::move(text)]() -> Result<void> {
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return Error::io("could not create " + dir);
    }
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      return Error::io("could not write " + path + ": " + why);
    }
    return {};
  };
  Result<void> written = co_await lane_.run(std::move(write));
  co_await runtime::orReturn(std::move(written));
}

} // namespace wrendle::shell::ports
