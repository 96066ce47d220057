// The exception base every layer raises, and the few platform exceptions the
// serial and terminal code expect to exist (I/O error, out of memory, conversion).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace velmora {

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string m) { message_ = std::move(m); }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// A file or device failure; ErrorCode is the positive system error number.
class EInOutError : public Exception {
  public:
    EInOutError(std::string message, std::int32_t errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    std::int32_t ErrorCode;
};

class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception("Mémoire insuffisante") {}
};

// Raised by StrToInt on text that is not exactly a decimal integer.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// Strict integer conversion: optional sign, decimal digits (or $hex), nothing else
// but surrounding blanks; the value must fit in 32 bits. Raises EConvertError with
// the text "'<s>' n'est pas une valeur entière correcte" otherwise.
std::int32_t StrToInt(std::string_view s);

}  // namespace velmora
