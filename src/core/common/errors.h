#pragma once
// Failure types raised at the model, file and property boundaries.
// Every message is meant for the user and is shown as it stands.

#include <optional>
#include <stdexcept>
#include <string>

namespace corvale {

// Base of every failure this program raises on purpose. `cause()` carries the
// message of the lower-level failure that led to this one, when there was one.
class CorvaleError : public std::runtime_error {
public:
    explicit CorvaleError(const std::string& message,
                          std::optional<std::string> cause = std::nullopt)
        : std::runtime_error(message), cause_(std::move(cause)) {}
    const std::optional<std::string>& cause() const noexcept { return cause_; }

private:
    std::optional<std::string> cause_;
};

// A value, or a combination of values, that the operation refuses.
class InvalidValueError : public CorvaleError {
public:
    using CorvaleError::CorvaleError;
};

// A stream whose two ends belong to different fluid loops.
class CrossLoopConnectionError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
};

// An id or key that names nothing.
class LookupError : public CorvaleError {
public:
    using CorvaleError::CorvaleError;
};

// A project file written by a newer build (a failure of its own kind, not an
// invalid value, so its message can be shown alone).
class SchemaVersionError : public CorvaleError {
public:
    using CorvaleError::CorvaleError;
};

// A file that cannot be read or written.
class FileError : public CorvaleError {
public:
    using CorvaleError::CorvaleError;
};

// Raised by a long calculation when its control has been cancelled. It must
// pass unchanged through every generic failure handler of a calculation, so it
// derives from nothing: `catch (const std::exception&)` never takes it, and
// only the handlers that end a calculation catch it, by its own type.
class CalculationCancelled {
public:
    const char* what() const noexcept { return "Calculation cancelled."; }
};

}  // namespace corvale
