#pragma once

#include <QString>
#include <optional>

namespace pendra {

// What a shared operation gives back: its error (None on success), what it produced or worked on,
// and for a store failure the store's own message. Operations never show anything; each front end
// words the error its own way.
template <class Value, class Error> struct OpResult {
    Error error = Error::None;
    std::optional<Value> value;
    QString detail;

    bool ok() const { return error == Error::None; }
    static OpResult done(Value v) { return {Error::None, std::move(v), {}}; }
    static OpResult failed(Error e, QString detail = {}) {
        return {e, std::nullopt, std::move(detail)};
    }
};

} // namespace pendra
