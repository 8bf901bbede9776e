#pragma once

#include <QString>
#include <exception>

namespace talemo::state {

// The text of a caught exception: what() of a std::exception, `fallback` for anything else and for none.
QString errorText(const std::exception_ptr& error, const QString& fallback = QStringLiteral("unknown error"));

// Whether a caught exception is an `E` or of a class derived from it; false for none.
template <class E>
bool caughtAs(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace talemo::state
