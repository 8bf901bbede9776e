#pragma once

#include <QString>
#include <stdexcept>

namespace talemo::net {

// A transport failure of an HTTP request: no connection, a time limit, cancellation, or the cookie jar
// failing to load or save. HTTP answers of any status are responses, not this.
class NetworkException : public std::runtime_error {
public:
    enum class Kind { connection, connectTimeout, receiveTimeout, cancelled, cookies, other };

    NetworkException(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }
    QString text() const { return QString::fromStdString(what()); }

private:
    Kind kind_;
};

}  // namespace talemo::net
