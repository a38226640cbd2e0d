#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace channel {

enum class ErrorKind {
    MalformedMessage,  // codec bytes that do not decode to exactly one value
    MalformedEnvelope, // a reply envelope with a wrong status byte, field type or trailing bytes
    Unsupported,       // a value the codec cannot carry (encoding only)
    ProtocolError,     // a broken frame stream
};

struct Error {
    ErrorKind kind;
    QString detail;
};

// A value or the reason there is none; decoders return this and never a partial value.
template <typename T> class Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const Error &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

} // namespace channel
