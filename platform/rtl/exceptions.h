#pragma once
// The base exceptions shared by the engine, the dataset framework and the
// program. Messages are UTF-8; engine code converts its CP932 texts before
// it builds one of these.

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

private:
  std::string FMessage;
};

// A text that does not hold a value of the wanted type, or a character that
// cannot be converted.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// The silent abort: unwinds an operation and is never shown to the user.
class EAbort : public Exception {
public:
  using Exception::Exception;
  EAbort() : Exception("Operation aborted") {}
};

// Base of every database failure, the engine's own included.
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace rtl
