#pragma once
// The core's one way to say that a step could not be done: a value, or the user's message with
// the exit code a command line gives for it. The window shows the message; the command line
// prints it and exits with the code.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sorivanta {

// Exit code of a run that was refused or failed on its way.
inline constexpr int kFailureExitCode = 1;
// Exit code of a command line (or a setting given on it) that cannot be used as given.
inline constexpr int kUnusableInputExitCode = 2;

// The setting of the user's a refusal is about, where it is one: the window puts the cursor in
// the field that holds it.
enum class RefusedField { None, MinLength, Bpm, Gap, FirstCode, Prefix, MaxKeysounds, ChartChoice };

struct Refusal {
    std::string message;  // whole, in the user's words
    int exitCode = kFailureExitCode;
    RefusedField field = RefusedField::None;
};

template <class T>
class Outcome {
  public:
    Outcome(T value) : m_result(std::in_place_index<0>, std::move(value)) {}
    Outcome(Refusal refusal) : m_result(std::in_place_index<1>, std::move(refusal)) {}

    bool hasValue() const { return m_result.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Only when hasValue().
    const T& value() const& { return std::get<0>(m_result); }
    T& value() & { return std::get<0>(m_result); }
    T&& value() && { return std::get<0>(std::move(m_result)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    // Only when !hasValue().
    const Refusal& refusal() const { return std::get<1>(m_result); }
    const std::string& message() const { return refusal().message; }
    int exitCode() const { return refusal().exitCode; }

  private:
    std::variant<T, Refusal> m_result;
};

}  // namespace sorivanta
