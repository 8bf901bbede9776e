#include "features/accounts/auth/auth_rules.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/api_exception.h"
#include "core/state/error_text.h"

namespace talemo::accounts {

namespace {

QRegularExpression unicode(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& seen() {
    static const QRegularExpression r = unicode(QStringLiteral("^[\\p{L}\\p{N}\\p{P}\\p{S}]$"));
    return r;
}

bool drawnBlank(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800;
}
bool controlCharacter(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}
bool turnsDirection(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Code points, an unpaired surrogate counting as one.
std::vector<char32_t> codePoints(const QString& text) {
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

QString collapseBlanks(const QString& text) {
    static const QRegularExpression blanks = unicode(QStringLiteral("[\\s\\x{FEFF}]+"));
    QString out = text;
    out.replace(blanks, QStringLiteral(" "));
    if (out.startsWith(QLatin1Char(' '))) out.remove(0, 1);
    if (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

// Optimal string alignment distance in UTF-16 units, 2 for anything beyond 1.
int slips(const QString& a, const QString& b) {
    if (std::abs(a.size() - b.size()) >= 2) return 2;
    const qsizetype n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (qsizetype i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (qsizetype j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return std::min(d[n][m], 2);
}

const std::array<const char*, 22> knownDomains = {
    "gmail.com",   "mail.ru",     "yandex.ru",  "ya.ru",      "bk.ru",          "inbox.ru",
    "list.ru",     "internet.ru", "rambler.ru", "icloud.com", "me.com",         "outlook.com",
    "hotmail.com", "live.com",    "yahoo.com",  "proton.me",  "protonmail.com", "yandex.com",
    "yandex.by",   "yandex.kz",   "ukr.net",    "tut.by",
};

struct Mapping {
    const char* from;
    const char* key;
};

const std::array<Mapping, 3> codeTable = {{
    {"username_invalid", i18n::trKey("auth.error.usernameInvalid")},
    {"password_too_short", i18n::trKey("auth.error.passwordTooShort")},
    {"password_too_long", i18n::trKey("auth.error.passwordTooLong")},
}};

const std::array<Mapping, 20> messageTable = {{
    {"Invalid credentials", i18n::trKey("auth.error.invalidCredentials")},
    {"email and password are required", i18n::trKey("auth.error.required")},
    {"username, email and password are required", i18n::trKey("auth.error.required")},
    {"token and password are required", i18n::trKey("auth.error.required")},
    {"password is required", i18n::trKey("auth.error.required")},
    {"User already exists", i18n::trKey("auth.error.userExists")},
    {"Email is already in use", i18n::trKey("auth.error.emailInUse")},
    {"Email is not verified", i18n::trKey("auth.error.notVerified")},
    {"Not an email address", i18n::trKey("auth.error.notEmail")},
    {"Could not send the email", i18n::trKey("auth.error.sendFailed")},
    {"Reset token expired", i18n::trKey("auth.error.linkExpired")},
    {"Invalid reset token", i18n::trKey("auth.error.linkExpired")},
    {"The link is no longer valid", i18n::trKey("auth.error.linkExpired")},
    {"Invalid link", i18n::trKey("auth.error.linkExpired")},
    {"Invalid token", i18n::trKey("auth.error.linkExpired")},
    {"Pending registration not found", i18n::trKey("auth.error.linkExpired")},
    {"Verification link expired", i18n::trKey("auth.register.verificationExpired")},
    {"Pending registration already completed", i18n::trKey("auth.error.alreadyDone")},
    {"The account is gone", i18n::trKey("auth.error.accountGone")},
    {"Invalid password", i18n::trKey("auth.error.invalidCredentials")},
}};

std::optional<double> retryAfterOf(const net::ApiRefusal& refusal) {
    const Json* wait = refusal.field("retryAfter");
    if (!wait || !wait->is_number()) return std::nullopt;
    return wait->get<double>();
}

// The key with "Minutes" appended past 90 seconds, and the count of seconds or minutes (rounded up).
AuthErrorKey waitKey(const char* key, double seconds) {
    std::int64_t n = static_cast<std::int64_t>(std::ceil(seconds));
    QString name = QString::fromLatin1(key);
    if (n > 90) {
        name += QStringLiteral("Minutes");
        n = (n + 59) / 60;
    }
    return AuthErrorKey{name, n, std::nullopt};
}

QString translate(const i18n::Translator& tr, const AuthErrorKey& key) {
    if (key.verbatim) return *key.verbatim;
    if (key.count) return tr.t(key.key, {{QStringLiteral("count"), *key.count}});
    return tr.t(key.key);
}

}  // namespace

std::optional<QString> personNameOf(const QString& text) {
    const QString name = collapseBlanks(text);
    const auto points = codePoints(name);
    if (points.size() > 32 || visibleLengthOf(name) < 2) return std::nullopt;
    for (const char32_t c : points) {
        if (controlCharacter(c) || turnsDirection(c)) return std::nullopt;
    }
    return name;
}

int visibleLengthOf(const QString& text) {
    int count = 0;
    for (const char32_t c : codePoints(text)) {
        if (drawnBlank(c)) continue;
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // an unpaired surrogate is no character
        if (seen().match(QString::fromUcs4(&c, 1)).hasMatch()) ++count;
    }
    return count;
}

int passwordStrength(const QString& password) {
    const auto points = codePoints(password);
    if (points.empty()) return 0;
    if (points.size() < 8) return 1;
    static const QRegularExpression lower = unicode(QStringLiteral("\\p{Ll}"));
    static const QRegularExpression upper = unicode(QStringLiteral("\\p{Lu}"));
    static const QRegularExpression number = unicode(QStringLiteral("\\p{N}"));
    static const QRegularExpression other = unicode(QStringLiteral("[^\\p{L}\\p{N}]"));
    int classes = 0;
    for (const auto* r : {&lower, &upper, &number, &other}) classes += r->match(password).hasMatch() ? 1 : 0;
    const int base = points.size() >= 12 ? 2 : 1;
    return classes >= 3 ? base + 1 : base;
}

std::optional<QString> newPasswordFault(const QString& password) {
    if (codePoints(password).size() < 8) return QStringLiteral("auth.error.passwordTooShort");
    if (password.toUtf8().size() > 72) return QStringLiteral("auth.error.passwordTooLong");
    return std::nullopt;
}

std::int64_t linkHoursLeft(const QString& expiresAt, json::Instant now) {
    const auto at = json::Instant::tryParse(expiresAt);
    if (!at) return 24;
    const std::int64_t minutes = (at->millisecondsSinceEpoch() - now.millisecondsSinceEpoch()) / 60000;
    if (minutes <= 0) return 1;
    return std::clamp<std::int64_t>((minutes + 59) / 60, 1, 1'048'576);
}

QString maskEmail(const QString& email) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0) return email;
    const auto local = codePoints(email.left(at));
    const auto shown = std::min<std::size_t>(local.size(), 4);
    return QString::fromUcs4(local.data(), static_cast<qsizetype>(shown)) + QStringLiteral("***") +
           email.mid(at);
}

std::optional<QString> suggestEmailFix(const QString& typed) {
    const QString s = typed.trimmed();
    const qsizetype at = s.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == s.size() - 1) return std::nullopt;
    const QString domain = s.mid(at + 1).toLower();
    if (!domain.contains(QLatin1Char('.')) && domain.size() < 6) return std::nullopt;
    for (const char* known : knownDomains) {
        if (domain == QLatin1String(known)) return std::nullopt;
    }
    for (const char* known : knownDomains) {
        if (slips(domain, QString::fromLatin1(known)) == 1)
            return s.left(at + 1) + QString::fromLatin1(known);
    }
    return std::nullopt;
}

AuthErrorKey authErrorKey(const std::exception_ptr& failure) {
    if (const auto refusal = net::apiRefusal(failure)) {
        const QString code = refusal->code.value_or(QString());
        if (refusal->statusCode == 429) {
            const auto wait = retryAfterOf(*refusal);
            if (code == QLatin1String("login_throttled") && wait && *wait > 0) {
                return waitKey(i18n::trKey("auth.error.loginThrottled"), *wait);
            }
            if (code == QLatin1String("mail_too_often") && wait && *wait > 0) {
                return waitKey(i18n::trKey("auth.error.mailTooOften"), *wait);
            }
            return AuthErrorKey{QStringLiteral("auth.error.rateLimited"), std::nullopt, std::nullopt};
        }
        for (const auto& row : codeTable) {
            if (code == QLatin1String(row.from)) return AuthErrorKey{QString::fromLatin1(row.key), {}, {}};
        }
        const QString message = refusal->message.trimmed();
        for (const auto& row : messageTable) {
            if (message == QLatin1String(row.from)) return AuthErrorKey{QString::fromLatin1(row.key), {}, {}};
        }
        static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
        if (cyrillic.match(refusal->message).hasMatch()) {
            return AuthErrorKey{QStringLiteral("auth.error.generic"), std::nullopt, refusal->message};
        }
        logging::AppLogger::root().warning(QStringLiteral("auth.error ") + refusal->statusText() +
                                           QLatin1Char(' ') + refusal->message);
        return AuthErrorKey{QStringLiteral("auth.error.generic"), std::nullopt, std::nullopt};
    }
    logging::AppLogger::root().warning(QStringLiteral("auth.error ") + state::errorText(failure));
    return AuthErrorKey{QStringLiteral("auth.error.network"), std::nullopt, std::nullopt};
}

QString authErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    return translate(tr, authErrorKey(failure));
}

std::optional<QString> passwordGuardText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    const auto refusal = net::apiRefusal(failure);
    if (!refusal || refusal->statusCode != 429 || refusal->code != QStringLiteral("login_throttled"))
        return std::nullopt;
    const auto wait = retryAfterOf(*refusal);
    if (wait && *wait > 0) return translate(tr, waitKey(i18n::trKey("account.password.throttled"), *wait));
    return tr.t("auth.error.rateLimited");
}

bool wrongPasswordRefusal(const net::ApiRefusal& refusal) {
    return refusal.statusCode == 401 || refusal.code == QStringLiteral("wrong_password");
}

}  // namespace talemo::accounts
