/*
 * Carries either a value or a failure text as an ordinary return value. Both forms convert
 * implicitly from Failure, so a function can return one directly, and a caller can pass it on
 * through failure() even when its own value type differs. Test ok() before reading either side.
 */
#pragma once
// Errors as values at module boundaries. A failure carries exactly the text
// that crosses the command bridge, so no layer has to reword it.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorel {

struct Failure {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // On a failed result this throws std::bad_variant_access, as error() does on a successful one.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).text; }
    Failure failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    const std::string& error() const { return failure_.text; }
    Failure failure() const { return failure_; }

private:
    Failure failure_;
    // Kept apart from the text, so a failure with an empty text still counts as failed.
    bool failed_ = false;
};

}  // namespace vantorel
