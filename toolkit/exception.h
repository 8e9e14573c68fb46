#pragma once
// The toolkit's exception class: every error that the program shows through the
// application's exception display derives from it.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Raised when a file cannot be read or written at the level of the runtime
// (the copier's "cannot open the source to take its size").
class EInOutError : public Exception {
public:
    EInOutError(const std::string& message, int code) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

// Raised by the registry class ("Invalid data type for '%s'").
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};
