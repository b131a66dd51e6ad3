// A value or a user-facing error message.
//
// Every command body returns Result<T>. The error text is what the page
// shows, so lower errors are wrapped as "<message>: <lower text>".
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qv {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// "<prefix>: <detail>", the house style for wrapping a lower error.
inline Error wrap_error(const std::string& prefix, const std::string& detail) {
    return Error{prefix + ": " + detail};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> state_;
};

// The result of a body that returns nothing on success.
struct Unit {};
using Status = Result<Unit>;

inline Status ok_status() { return Unit{}; }

}  // namespace qv
