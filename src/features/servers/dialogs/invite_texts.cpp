#include "features/servers/dialogs/invite_texts.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <array>
#include <utility>

#include "core/net/gateway/gateway_exception.h"
#include "shared/widgets/refusal_texts.h"

namespace talemo::servers::dialogs {

namespace {

bool validCode(const QString& code) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,30}[A-Za-z0-9])?$"));
    return shape.match(code).hasMatch();
}

std::optional<QString> codeAfterInvite(const QString& path) {
    const int at = path.indexOf(QLatin1String("invite/"));
    if (at < 0) return std::nullopt;
    if (at > 0 && path.at(at - 1) != QLatin1Char('/')) return std::nullopt;
    QString rest = path.mid(at + 7);
    while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    if (!validCode(rest)) return std::nullopt;
    return rest;
}

}  // namespace

std::optional<QString> inviteCodeFrom(const QString& text) {
    QString t = text.trimmed();
    if (t.size() > 512) return std::nullopt;
    if (t.startsWith(QLatin1Char('<')) && t.endsWith(QLatin1Char('>')) && t.size() >= 2)
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (validCode(t)) return t;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    const QString query = QUrlQuery(url).queryItemValue(QStringLiteral("invite"));
    if (!query.isEmpty()) {
        if (validCode(query)) return query;
        return std::nullopt;
    }
    if (url.scheme() == QLatin1String("talemo")) return codeAfterInvite(url.host() + url.path());
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        return codeAfterInvite(url.path());
    }
    return std::nullopt;
}

QString inviteErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const net::GatewayNotConnected&) {
        return tr.t(i18n::trKey("invite.error.connection"));
    } catch (const net::GatewayAckLost&) {
        return tr.t(i18n::trKey("invite.error.connection"));
    } catch (const net::GatewayException& e) {
        if (auto quarantine = ui::quarantineErrorText(tr, e)) return *quarantine;
        static const std::array<std::pair<const char*, const char*>, 9> codes{{
            {"invite_unknown", i18n::trKey("invite.error.unknown")},
            {"invite_paused", i18n::trKey("invite.error.paused")},
            {"invite_banned", i18n::trKey("invite.error.banned")},
            {"invite_limit_reached", i18n::trKey("invite.error.limit")},
            {"vanity_taken", i18n::trKey("invite.error.vanityTaken")},
            {"vanity_invalid", i18n::trKey("invite.error.vanityInvalid")},
            {"vanity_disabled", i18n::trKey("invite.error.vanityDisabled")},
            {"invite_role_elevated", i18n::trKey("invite.error.roleElevated")},
            {"Missing permission", i18n::trKey("invite.error.forbidden")},
        }};
        for (const auto& [code, key] : codes) {
            if (e.message() == QLatin1String(code)) return tr.t(key);
        }
        return e.message();
    } catch (...) {
        return tr.t(i18n::trKey("member.actionFailed"));
    }
}

}  // namespace talemo::servers::dialogs
