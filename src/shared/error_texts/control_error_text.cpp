#include "shared/error_texts/control_error_text.h"

#include <QRegularExpression>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"

namespace talemo::error_texts {

QString controlErrorCodeOf(const QString& message) {
    static const QRegularExpression codeShape(QStringLiteral("^[a-z_]+(:.*)?$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const qsizetype cut = message.lastIndexOf(QStringLiteral(": "));
    const QString tail = cut < 0 ? message : message.mid(cut + 2);
    if (codeShape.match(tail).hasMatch()) return tail;
    return message;
}

QString controlErrorCode(const std::exception_ptr& failure) {
    if (net::isLinkFailure(failure)) return QStringLiteral("control_link_lost");
    return controlErrorCodeOf(net::refusalCode(failure, QStringLiteral("control_error")));
}

QString controlErrorText(const i18n::Translator& tr, const QString& code) {
    const QString c = controlErrorCodeOf(code);
    const qsizetype colon = c.indexOf(u':');
    const QString head = colon < 0 ? c : c.left(colon);
    const QString name = colon < 0 ? QString() : c.mid(colon + 1);
    const QString key = QStringLiteral("control.error.") + head;
    const QString text = tr.t(key, {{QStringLiteral("name"), name}});
    // A key without a translation comes back unchanged: the code itself is shown.
    if (text == key) return c;
    return text;
}

QString controlErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    return controlErrorText(tr, controlErrorCode(failure));
}

std::optional<QString> failReason(const std::optional<QString>& lastError) {
    if (!lastError) return std::nullopt;
    const qsizetype cut = lastError->indexOf(QStringLiteral(" — "));
    return cut < 0 ? *lastError : lastError->left(cut);
}

}  // namespace talemo::error_texts
