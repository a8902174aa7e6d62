// Error values and Result<T>: how every fallible operation of the program reports its outcome.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace util {

// An error as the report prints it: its finished text, so that no caller derives it again.
struct Error {
  std::string text;
  // Set when the answer was cut short (an interrupted dump, a datagram too big for the buffer), so
  // that asking again may succeed.
  bool retryable = false;
};

// The text of a system error: strerror's description with its first letter lowered when the second
// is lower case ("no such file or directory", but "RFS specific error" stays), or "errno N". Wide,
// so that a kernel error code of INT_MIN, negated, still has a number.
std::string systemErrorText(long long code);

// An Error for errno `code` with the text above.
Error systemError(long long code);

// The value or the error; member names follow std::expected so the type can be swapped later.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  // Implicit, as std::expected's are, so that `return value;` and `return error;` both read plainly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

struct Ok {};
// The outcome of an operation that gives nothing back.
using Status = Result<Ok>;

}  // namespace util
