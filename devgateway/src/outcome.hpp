#pragma once
// Business failures travel as values carrying the HTTP status and the detail
// text the client shows or translates; only infrastructure faults throw.

#include <string>
#include <utility>
#include <variant>

namespace devgw {

struct ApiError {
    int status = 400;
    std::string detail;
};

template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(ApiError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const ApiError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, ApiError> state_;
};

struct Done {};

inline ApiError bad_request(std::string detail) { return {400, std::move(detail)}; }
inline ApiError not_found(std::string detail) { return {404, std::move(detail)}; }

}  // namespace devgw
