// The credential rules and the texts of server refusals, as tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/rest/api_exception.h"
#include "features/accounts/auth/auth_rules.h"
#include "log_capture.h"

using namespace talemo;
using namespace talemo::accounts;

namespace {

QString repeat(const QString& s, int n) {
    QString out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::exception_ptr refusal(int status, const QString& message, std::optional<QString> code = std::nullopt,
                           Json body = Json::object()) {
    return std::make_exception_ptr(
        net::ApiException(message, status, std::move(code), std::make_shared<const Json>(std::move(body))));
}

}  // namespace

TEST(PersonName, Table) {
    struct Case {
        QString in;
        std::optional<QString> out;
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const std::vector<Case> cases = {
        {QStringLiteral("  Anna   Maria  "), QStringLiteral("Anna Maria")},
        {QStringLiteral("Anna\tMaria\nK"), QStringLiteral("Anna Maria K")},
        {QStringLiteral("A"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(QChar(0x3164)) + QChar(0x3164) + QChar(0x115F), std::nullopt},
        {repeat(QStringLiteral("a"), 33), std::nullopt},
        {repeat(QStringLiteral("a"), 32), repeat(QStringLiteral("a"), 32)},
        {QStringLiteral("Anna") + QChar(0x202E) + QStringLiteral("x"), std::nullopt},
        {QStringLiteral("Anna") + QChar(0x0007), std::nullopt},
        {repeat(emoji, 32), repeat(emoji, 32)},
    };
    for (const auto& c : cases) EXPECT_EQ(personNameOf(c.in), c.out) << c.in.toStdString();
}

TEST(PasswordRules, StrengthAndLimits) {
    const std::vector<std::pair<QString, int>> strength = {
        {QString(), 0},
        {QStringLiteral("abcdefg"), 1},
        {QStringLiteral("Ab1!xyz"), 1},
        {QStringLiteral("abcdefgh"), 1},
        {QStringLiteral("abcDEF12"), 2},
        {QStringLiteral("abcdefghijkl"), 2},
        {QStringLiteral("abcdefghijK1"), 3},
    };
    for (const auto& [password, expected] : strength) {
        EXPECT_EQ(passwordStrength(password), expected) << password.toStdString();
    }
    EXPECT_EQ(newPasswordFault(QStringLiteral("1234567")), QStringLiteral("auth.error.passwordTooShort"));
    EXPECT_EQ(newPasswordFault(repeat(QStringLiteral("a"), 72)), std::nullopt);
    EXPECT_EQ(newPasswordFault(repeat(QStringLiteral("ж"), 37)),
              QStringLiteral("auth.error.passwordTooLong"));
}

TEST(MailHelpers, HoursMaskAndDomainFix) {
    const auto now = json::Instant::parse(u"2027-03-05T12:00:00Z");
    EXPECT_EQ(linkHoursLeft(QStringLiteral("2027-03-05T13:01:00Z"), now), 2);
    EXPECT_EQ(linkHoursLeft(QStringLiteral("2027-03-05T12:00:30Z"), now), 1);
    EXPECT_EQ(linkHoursLeft(QStringLiteral("2027-03-05T11:00:00Z"), now), 1);
    EXPECT_EQ(linkHoursLeft(QStringLiteral("soon"), now), 24);

    EXPECT_EQ(maskEmail(QStringLiteral("ab@x.ru")), QStringLiteral("ab***@x.ru"));
    EXPECT_EQ(maskEmail(QStringLiteral("abcdefg@x.ru")), QStringLiteral("abcd***@x.ru"));
    EXPECT_EQ(maskEmail(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(maskEmail(QStringLiteral("@x.ru")), QStringLiteral("@x.ru"));

    const std::vector<std::pair<QString, std::optional<QString>>> fixes = {
        {QStringLiteral("Ann@gmial.com"), QStringLiteral("Ann@gmail.com")},
        {QStringLiteral("a@yandex.rv"), QStringLiteral("a@yandex.ru")},
        {QStringLiteral("a@gmailcom"), QStringLiteral("a@gmail.com")},
        {QStringLiteral("a@GMAIL.COM"), std::nullopt},
        {QStringLiteral("a@gmai"), std::nullopt},
        {QStringLiteral("a@"), std::nullopt},
        {QStringLiteral("@gmial.com"), std::nullopt},
        // One slip from both "bk.ru" and "ya.ru": the earlier domain in the list wins.
        {QStringLiteral("a@yk.ru"), QStringLiteral("a@ya.ru")},
    };
    for (const auto& [typed, expected] : fixes)
        EXPECT_EQ(suggestEmailFix(typed), expected) << typed.toStdString();
}

TEST(AuthErrorText, RefusalsMapToKeys) {
    test::LogCapture log;
    struct Case {
        std::exception_ptr failure;
        QString key;
        std::optional<std::int64_t> count;
    };
    const std::vector<Case> cases = {
        {refusal(429, "Too many", QStringLiteral("login_throttled"), {{"retryAfter", 30}}),
         "auth.error.loginThrottled", 30},
        {refusal(429, "Too many", QStringLiteral("login_throttled"), {{"retryAfter", 91}}),
         "auth.error.loginThrottledMinutes", 2},
        {refusal(429, "Too many", QStringLiteral("login_throttled"), {{"retryAfter", 0}}),
         "auth.error.rateLimited", std::nullopt},
        {refusal(429, "Too many", QStringLiteral("mail_too_often"), {{"retryAfter", 12.2}}),
         "auth.error.mailTooOften", 13},
        {refusal(429, "Too many", QStringLiteral("login_throttled")), "auth.error.rateLimited", std::nullopt},
        {refusal(401, "  Invalid credentials  "), "auth.error.invalidCredentials", std::nullopt},
        {refusal(400, "whatever", QStringLiteral("password_too_short")), "auth.error.passwordTooShort",
         std::nullopt},
        {refusal(410, "Verification link expired"), "auth.register.verificationExpired", std::nullopt},
        {refusal(418, "Teapot"), "auth.error.generic", std::nullopt},
        {std::make_exception_ptr(std::runtime_error("socket closed")), "auth.error.network", std::nullopt},
    };
    for (const auto& c : cases) {
        const AuthErrorKey got = authErrorKey(c.failure);
        EXPECT_EQ(got.key, c.key);
        EXPECT_EQ(got.count, c.count) << c.key.toStdString();
    }
    EXPECT_EQ(authErrorKey(refusal(400, "Имя занято")).verbatim, QStringLiteral("Имя занято"));
    EXPECT_TRUE(log.has("auth.error 418 Teapot"));
}

TEST(AuthErrorText, TranslatesWithTheCount) {
    auto data = std::make_shared<const i18n::I18nData>(std::map<QString, i18n::I18nData::Table>{
        {QStringLiteral("en"),
         {{QStringLiteral("auth.error.loginThrottledMinutes"), QStringLiteral("wait {count} min")},
          {QStringLiteral("account.password.throttled"), QStringLiteral("password wait {count} s")}}}});
    const i18n::Translator tr(data, QStringLiteral("en"));
    EXPECT_EQ(authErrorText(tr, refusal(429, "x", QStringLiteral("login_throttled"), {{"retryAfter", 200}})),
              QStringLiteral("wait 4 min"));
    EXPECT_EQ(authErrorText(tr, refusal(400, "Имя занято")), QStringLiteral("Имя занято"));
    EXPECT_EQ(
        passwordGuardText(tr, refusal(429, "x", QStringLiteral("login_throttled"), {{"retryAfter", 5}})),
        QStringLiteral("password wait 5 s"));
    EXPECT_EQ(passwordGuardText(tr, refusal(403, "Invalid password")), std::nullopt);
}

TEST(WrongPasswordRefusal, IsA401OrTheWrongPasswordCode) {
    struct Case {
        std::exception_ptr failure;
        bool wrong;
    };
    const Case cases[] = {
        {refusal(401, "Unauthorized"), true},
        {refusal(403, "x", QStringLiteral("wrong_password")), true},
        {refusal(400, "x", QStringLiteral("password_too_short")), false},
        {refusal(429, "x", QStringLiteral("login_throttled")), false},
        {std::make_exception_ptr(net::ApiException(QStringLiteral("x"), std::nullopt)), false},
    };
    for (const Case& c : cases) {
        const auto read = net::apiRefusal(c.failure);
        ASSERT_TRUE(read);
        EXPECT_EQ(wrongPasswordRefusal(*read), c.wrong) << read->statusText().toStdString();
    }
}
