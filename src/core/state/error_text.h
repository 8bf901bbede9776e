#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <type_traits>

namespace talemo::state {

// What `read` makes of a caught exception when it is an `E` or of a class derived from it; none for any other
// and for none. The one place a caught error is opened: the readers below and those of the net layer are made
// of it.
template <class E, class Read>
auto readCaught(const std::exception_ptr& error, Read read)
    -> std::optional<std::invoke_result_t<Read, const E&>> {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return read(e);
    } catch (...) {
        return std::nullopt;
    }
}

// The text of a caught exception: what() of a std::exception, `fallback` for anything else and for none.
QString errorText(const std::exception_ptr& error, const QString& fallback = QStringLiteral("unknown error"));

// Logs "<prefix><error text>" as a warning of the application's root logger.
void warnCaught(const QString& prefix, const std::exception_ptr& error);

// Whether a caught exception is an `E` or of a class derived from it; false for none.
template <class E>
bool caughtAs(const std::exception_ptr& error) {
    return readCaught<E>(error, [](const E&) { return true; }).has_value();
}

}  // namespace talemo::state
