// Result<T> and Error: the one way expected failures travel through Wrendle's C++ code.
// Shaped like std::expected (C++23), which this C++20 build does not have.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace wrendle {

// What kind of failure an Error is. Callers branch on the kind, never on the message.
enum class ErrorKind {
  Invalid,   // bad input from a caller or a peer: malformed, missing, out of range
  NotFound,  // the thing asked for does not exist
  Refused,   // a peer or a rule said no (access control, scope, HTTP status from the service)
  Offline,   // no network: connection refused, name not resolved, host unreachable
  Tls,       // the TLS handshake or certificate check failed
  Timeout,   // a connect, low-speed or overall deadline passed
  Cancelled, // the work was cancelled by its owner
  Http,      // the peer answered with an HTTP error status (see Error::status)
  Io,        // local I/O: files, sockets, databases
  Internal,  // a broken invariant or an exception captured at a boundary
};

// Stable lower-case name of a kind, for logs and wire answers ("offline", "tls", ...).
const char* errorKindName(ErrorKind kind) noexcept;

struct Error {
  ErrorKind kind = ErrorKind::Internal;
  std::string message; // readable; texts the user sees are exact
  int status = 0;      // HTTP status for ErrorKind::Http (and Refused answers), else 0

  static Error invalid(std::string m) { return {ErrorKind::Invalid, std::move(m), 0}; }
  static Error notFound(std::string m) { return {ErrorKind::NotFound, std::move(m), 0}; }
  static Error refused(std::string m) { return {ErrorKind::Refused, std::move(m), 0}; }
  static Error offline(std::string m) { return {ErrorKind::Offline, std::move(m), 0}; }
  static Error tls(std::string m) { return {ErrorKind::Tls, std::move(m), 0}; }
  static Error timeout(std::string m) { return {ErrorKind::Timeout, std::move(m), 0}; }
  static Error cancelled(std::string m = "cancelled") {
    return {ErrorKind::Cancelled, std::move(m), 0};
  }
  static Error http(int s, std::string m) { return {ErrorKind::Http, std::move(m), s}; }
  static Error io(std::string m) { return {ErrorKind::Io, std::move(m), 0}; }
  static Error internal(std::string m) { return {ErrorKind::Internal, std::move(m), 0}; }

  bool operator==(const Error&) const = default;
};

// Wraps an Error so that `return fail(err);` converts into any Result<T>.
struct Unexpected {
  Error error;
};
inline Unexpected fail(Error e) {
  return Unexpected{std::move(e)};
}

template <typename T> class [[nodiscard]] Result {
public:
  using value_type = T;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Unexpected u) : v_(std::in_place_index<1>, std::move(u.error)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error> &&
           !std::is_same_v<std::decay_t<U>, Unexpected> && !std::is_same_v<std::decay_t<U>, Result>)
      Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  bool has_value() const noexcept { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  template <typename U> T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

private:
  std::variant<T, Error> v_;
};

// Result<void>: success carries nothing.
template <> class [[nodiscard]] Result<void> {
public:
  using value_type = void;

  Result() = default;
  Result(Unexpected u) : error_(std::move(u.error)), ok_(false) {}
  Result(Error e) : error_(std::move(e)), ok_(false) {}

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  bool has_value() const noexcept { return ok_; }
  void value() const { assert(ok_); }

  const Error& error() const& {
    assert(!ok_);
    return error_;
  }
  Error&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

private:
  Error error_;
  bool ok_ = true;
};

inline Result<void> okResult() {
  return {};
}

} // namespace wrendle
