// The fakes of the ports (see each fake_*.hpp).
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_device_records.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/ports/fake_sign_in_relay.hpp"

#include <utility>

namespace wrendle::client::ports {

namespace {

// A scripted body: the reply's pieces, then its end or failure. Dropped before that, it counts
// as abandoned.
class ScriptedBody final : public HttpBody::Source {
public:
  ScriptedBody(std::vector<std::string> chunks, std::optional<Error> failure,
               std::shared_ptr<int> abandoned)
      : chunks_(std::move(chunks)), failure_(std::move(failure)), abandoned_(std::move(abandoned)) {
  }
  ~ScriptedBody() override {
    if (!finished_) {
      ++*abandoned_;
    }
  }

private:
  runtime::Task<std::optional<std::string>> nextImpl(runtime::CancellationToken token) override {
    if (token.isCancelled()) {
      finished_ = true;
      co_return fail(Error::cancelled());
    }
    if (next_ < chunks_.size()) {
      co_return chunks_[next_++];
    }
    finished_ = true;
    if (failure_) {
      co_return fail(*failure_);
    }
    co_return std::nullopt;
  }

  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  std::optional<Error> failure_;
  std::shared_ptr<int> abandoned_;
  bool finished_ = false;
};

} // namespace

FakeHttpClient::Reply FakeHttpClient::json(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.chunks = {std::move(body)};
  return reply;
}

FakeHttpClient::FakeHttpClient(runtime::EventLoop& loop) : loop_(loop) {}

Result<FakeHttpClient::Reply> FakeHttpClient::answer(const HttpRequest& request) {
  if (!queued_.empty()) {
    Result<Reply> next = std::move(queued_.front());
    queued_.pop_front();
    return next;
  }
  if (route_) {
    return route_(request);
  }
  return Error::offline("no route to " + request.url);
}

void FakeHttpClient::release() {
  holding_ = false;
  auto held = std::exchange(held_, {});
  for (auto& h : held) {
    h.value.complete(answer(h.request));
  }
}

runtime::Task<HttpResponse> FakeHttpClient::sendImpl(HttpRequest request,
                                                     runtime::CancellationToken token) {
  requests_.push_back(request);
  runtime::AsyncValue<Reply> value(loop_);
  if (holding_) {
    held_.push_back(Held{request, value});
  } else {
    value.complete(answer(request));
  }
  Result<Reply> answered = co_await value.wait(token);
  Reply reply = co_await runtime::orReturn(std::move(answered));
  HttpResponse response;
  response.head.status = reply.status;
  response.head.statusText = reply.statusText;
  response.head.url = request.url;
  response.head.headers = std::move(reply.headers);
  response.body = HttpBody(std::make_unique<ScriptedBody>(std::move(reply.chunks),
                                                          std::move(reply.bodyError), abandoned_));
  co_return response;
}

runtime::Task<std::optional<std::string>>
FakeCredentialStore::readImpl(std::string account, runtime::CancellationToken token) {
  calls.push_back("read " + account);
  if (token.isCancelled()) {
    co_return fail(Error::cancelled());
  }
  if (readError) {
    co_return fail(*readError);
  }
  auto it = secrets.find(account);
  if (it == secrets.end()) {
    co_return std::nullopt;
  }
  co_return it->second;
}

runtime::Task<void> FakeCredentialStore::writeImpl(std::string account, std::string secret) {
  calls.push_back("write " + account);
  if (writeError) {
    co_await runtime::failWith(*writeError);
  }
  secrets[account] = std::move(secret);
}

runtime::Task<void> FakeCredentialStore::clearImpl(std::string account) {
  calls.push_back("clear " + account);
  if (clearError) {
    co_await runtime::failWith(*clearError);
  }
  secrets.erase(account);
}

Result<std::uint16_t> FakeSignInRelay::beginImpl() {
  if (beginError) {
    return *beginError;
  }
  if (current_) {
    current_->complete(Error::cancelled(std::string(kNotCompleted)));
  }
  current_.emplace(loop_);
  taken_ = false;
  ++begun;
  return port;
}

bool FakeSignInRelay::redirect(Result<std::string> query) {
  if (!current_) {
    return false;
  }
  return current_->complete(std::move(query));
}

runtime::Task<std::string> FakeSignInRelay::awaitImpl(runtime::CancellationToken token) {
  if (!current_ || taken_) {
    co_return fail(Error::notFound(std::string(kNothingWaiting)));
  }
  taken_ = true;
  runtime::AsyncValue<std::string> value = *current_;
  awaiting_ = true;
  Result<std::string> query = co_await value.wait(token);
  awaiting_ = false;
  co_return query;
}

} // namespace wrendle::client::ports

namespace wrendle::client::ports {

Result<std::map<std::string, std::string>> FakeDeviceRecords::readAllImpl() {
  if (readError) {
    return *readError;
  }
  return texts;
}

runtime::Task<void> FakeDeviceRecords::writeImpl(std::string key, std::string text) {
  writes.push_back(key);
  if (writeError) {
    co_await runtime::failWith(*writeError);
  }
  texts[std::move(key)] = std::move(text);
}

} // namespace wrendle::client::ports
