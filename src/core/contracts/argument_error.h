#pragma once

#include <QString>
#include <stdexcept>

namespace talemo::contracts {

// An argument out of its range: the argument's name, the message, and the rejected value.
// Its text: "Invalid argument (name): message: value".
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(QString name, QString message, QString value)
        : std::invalid_argument((QStringLiteral("Invalid argument (") + name + QStringLiteral("): ") +
                                 message + QStringLiteral(": ") + value)
                                    .toStdString()),
          name_(std::move(name)),
          message_(std::move(message)),
          value_(std::move(value)) {}

    const QString& name() const { return name_; }
    const QString& message() const { return message_; }
    const QString& value() const { return value_; }

private:
    QString name_;
    QString message_;
    QString value_;
};

}  // namespace talemo::contracts
