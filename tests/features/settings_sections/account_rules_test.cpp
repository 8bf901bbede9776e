// The account and appearance sections' pure rules, table by table.
#include <gtest/gtest.h>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/api_exception.h"
#include "core/theme/color_schemes.h"
#include "core/theme/scheme_readability.h"
#include "features/accounts/auth/auth_rules.h"
#include "features/settings/kit/scheme_color_dialog.h"
#include "features/settings/sections/account_dialogs.h"
#include "features/settings/sections/account_rules.h"

using namespace talemo;
using namespace talemo::settings;

namespace {

i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

template <class E>
std::exception_ptr failure(E e) {
    return std::make_exception_ptr(std::move(e));
}

std::exception_ptr refusal(int status, const QString& code, Json details = Json::object()) {
    details["code"] = code.toStdString();
    return failure(net::ApiException(code, status, code, std::make_shared<const Json>(std::move(details))));
}

TEST(AccountRules, RenameErrorKeys) {
    const std::pair<std::exception_ptr, const char*> rows[] = {
        {failure(net::GatewayException(QStringLiteral("Username is TAKEN With Your Code"))),
         "settings.account.usernameTaken"},
        {failure(net::GatewayException(QStringLiteral("Username has no free codes left"))),
         "settings.account.usernameFull"},
        {failure(net::GatewayException(QStringLiteral("Имя должно быть от 2 до 32 символов"))),
         "auth.error.usernameInvalid"},
        {failure(std::runtime_error("no free codes left")), "settings.account.usernameFull"},
        {failure(net::GatewayException(QStringLiteral("boom"))), "settings.account.usernameFailed"},
    };
    for (const auto& [e, key] : rows) EXPECT_EQ(renameErrorKey(e), QLatin1String(key));
}

TEST(AccountRules, PersonNames) {
    const std::pair<QString, bool> rows[] = {
        {QStringLiteral("a"), false},
        {QStringLiteral("ab"), true},
        {QString(32, u'x'), true},
        {QString(33, u'x'), false},
        {QStringLiteral("\u3164\u3164"), false},
        {QStringLiteral("ab\u202E"), false},
        {QStringLiteral("ab\u0007"), false},
        {QStringLiteral("two   words"), true},
        {QString::fromUtf8("\xF0\x9F\x98\x80x"), true},
    };
    for (const auto& [name, ok] : rows)
        EXPECT_EQ(accounts::personNameOf(name).has_value(), ok) << name.toStdString();
}

TEST(AccountRules, NewPasswordFaults) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const std::pair<QString, std::optional<QString>> rows[] = {
        {QString(7, u'a'), QStringLiteral("auth.error.passwordTooShort")},
        {QString(8, u'a'), std::nullopt},
        {QString(72, u'a'), std::nullopt},
        {QString(73, u'a'), QStringLiteral("auth.error.passwordTooLong")},
        {QString(37, QChar(0x0436)), QStringLiteral("auth.error.passwordTooLong")},
        {emoji.repeated(8), std::nullopt},
    };
    for (const auto& [pw, fault] : rows) EXPECT_EQ(accounts::newPasswordFault(pw), fault) << pw.size();
}

TEST(AccountRules, PasswordGuardTexts) {
    const i18n::Translator tr = english();
    const auto throttled = [](int seconds) {
        return refusal(429, QStringLiteral("login_throttled"), Json{{"retryAfter", seconds}});
    };
    EXPECT_EQ(accounts::passwordGuardText(tr, throttled(30)),
              tr.t("account.password.throttled", {{"count", "30"}}));
    EXPECT_EQ(accounts::passwordGuardText(tr, throttled(90)),
              tr.t("account.password.throttled", {{"count", "90"}}));
    EXPECT_EQ(accounts::passwordGuardText(tr, throttled(91)),
              tr.t("account.password.throttledMinutes", {{"count", "2"}}));
    EXPECT_EQ(accounts::passwordGuardText(tr, throttled(150)),
              tr.t("account.password.throttledMinutes", {{"count", "3"}}));
    EXPECT_EQ(accounts::passwordGuardText(tr, refusal(429, QStringLiteral("login_throttled"))),
              tr.t("auth.error.rateLimited"));
    EXPECT_EQ(accounts::passwordGuardText(tr, refusal(429, QStringLiteral("other"))), std::nullopt);
}

TEST(AccountRules, MaskEmail) {
    const QString b = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("alice@example.org"), QStringLiteral("a") + b + QStringLiteral("@example.org")},
        {QStringLiteral("no-at"), b},
        {QStringLiteral("@example.org"), b},
        {QString(), b},
        {QStringLiteral("a@b@c.org"), QStringLiteral("a") + b + QStringLiteral("@c.org")},
        // A letter with a combining mark and an emoji stay whole.
        {QStringLiteral("e\u0301x@y.org"), QStringLiteral("e\u0301") + b + QStringLiteral("@y.org")},
        {QString::fromUtf8("\xF0\x9F\x98\x80z@y.org"),
         QString::fromUtf8("\xF0\x9F\x98\x80") + b + QStringLiteral("@y.org")},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(maskEmail(in), out) << in.toStdString();
}

TEST(AccountRules, ChangeEmailErrors) {
    using F = ChangeEmailField;
    const std::tuple<std::optional<QString>, std::optional<int>, F, const char*> rows[] = {
        {QStringLiteral("wrong_password"), 401, F::password, "settings.account.emailChange.wrongPassword"},
        {QStringLiteral("email_invalid"), 400, F::email, "settings.account.emailChange.invalid"},
        {QStringLiteral("email_same"), 400, F::email, "settings.account.emailChange.same"},
        {QStringLiteral("email_taken"), 429, F::email, "settings.account.emailChange.taken"},
        {QStringLiteral("mail_failed"), 502, F::email, "settings.account.emailChange.mailFailed"},
        {QStringLiteral("other"), 429, F::password, "settings.account.emailChange.tooOften"},
        {std::nullopt, 429, F::password, "settings.account.emailChange.tooOften"},
        {std::nullopt, 500, F::password, "settings.account.emailChange.failed"},
    };
    for (const auto& [code, status, field, key] : rows) {
        const auto [f, k] = changeEmailError(code, status);
        EXPECT_EQ(f, field) << key;
        EXPECT_EQ(k, QLatin1String(key));
    }
}

TEST(AccountRules, MediaCacheSizes) {
    const i18n::Translator tr = english();
    const std::tuple<std::int64_t, const char*, const char*> rows[] = {
        {0, "settings.account.sizeKb", "0"},          {1536, "settings.account.sizeKb", "2"},
        {1048575, "settings.account.sizeKb", "1024"}, {1048576, "settings.account.sizeMb", "1.0"},
        {5767168, "settings.account.sizeMb", "5.5"},  {10475274, "settings.account.sizeMb", "10.0"},
        {10485760, "settings.account.sizeMb", "10"},  {16252928, "settings.account.sizeMb", "16"},
    };
    for (const auto& [bytes, key, n] : rows)
        EXPECT_EQ(formatMediaCacheSize(tr, bytes), tr.t(key, {{"n", QString::fromLatin1(n)}})) << bytes;
    EXPECT_EQ(effectiveCacheLimitMb(0), 512);
    EXPECT_EQ(effectiveCacheLimitMb(-3), 512);
    EXPECT_EQ(effectiveCacheLimitMb(64), 64);
}

TEST(AccountRules, SchemeGridColumns) {
    const std::pair<double, int> rows[] = {{300, 2}, {477, 2}, {478, 3}, {641, 3}, {642, 4}, {1200, 4}};
    for (const auto& [width, columns] : rows) EXPECT_EQ(schemeGridColumns(width), columns) << width;
}

TEST(AccountRules, BaseNameGenitive) {
    const theme::SchemeSpec night = *theme::presetById(u"night");
    EXPECT_EQ(baseNameGenitive(night, QStringLiteral("ru")), QStringLiteral("Ночи"));
    EXPECT_EQ(baseNameGenitive(night, QStringLiteral("en")), QStringLiteral("Night"));
    EXPECT_EQ(baseNameGenitive(night, QStringLiteral("de")), QStringLiteral("Ночь"));
    for (const theme::SchemeSpec& p : theme::schemePresets())
        EXPECT_NE(baseNameGenitive(p, QStringLiteral("ru")), p.nameRu) << p.id.toStdString();
}

TEST(AccountRules, SchemeHexAndInk) {
    EXPECT_EQ(schemeHex(QColor::fromRgba(0xFF17181B)), QStringLiteral("17181B"));
    EXPECT_EQ(schemeHex(Qt::black), QStringLiteral("000000"));
    EXPECT_EQ(schemeHex(QColor(0x12, 0x34, 0x56, 0x80)), QStringLiteral("123456"));
    const QColor dark(0x1B, 0x27, 0x33);
    const std::pair<QRgb, QColor> rows[] = {{0xFF808080, Qt::white},
                                            {0xFF23A55A, dark},
                                            {0xFF6B5FCC, Qt::white},
                                            {0xFF17181B, Qt::white},
                                            {0xFFFFFFFF, dark}};
    for (const auto& [bg, ink] : rows) EXPECT_EQ(inkOn(QColor::fromRgba(bg)), ink) << std::hex << bg;
    EXPECT_EQ(hexDigitsOf(QStringLiteral("#17181B")), QStringLiteral("17181B"));
    EXPECT_EQ(hexDigitsOf(QStringLiteral("zz12-ab-CDef99")), QStringLiteral("12abCD"));
}

TEST(AccountRules, ReadabilityIssues) {
    const auto issuesOf = [](theme::CustomSchemeSpec c) { return theme::schemeReadability(c.toSpec()); };
    using I = theme::SchemeReadabilityIssue;
    const auto has = [](const std::vector<I>& all, I i) {
        return std::find(all.begin(), all.end(), i) != all.end();
    };
    theme::CustomSchemeSpec same;
    same.accentArgb = same.dangerArgb;
    EXPECT_TRUE(has(issuesOf(same), I::accentIsDanger));
    theme::CustomSchemeSpec flat;
    flat.textArgb = 0xFF101112;
    flat.accentArgb = 0xFF24262A;
    const auto flatIssues = issuesOf(flat);
    for (I i : {I::lightMismatch, I::textOnGround, I::mutedOnGround, I::ownBubble, I::accentOnGround})
        EXPECT_TRUE(has(flatIssues, i)) << theme::schemeReadabilityName(i).toStdString();
    EXPECT_EQ(flatIssues.front(), I::lightMismatch);
}

TEST(AccountRules, SpellCheckNote) {
    const i18n::Translator tr = english();
    const QString hint = QStringLiteral("hint");
    EXPECT_EQ(spellCheckNote(tr, hint, QStringList{QStringLiteral("ru-RU")}, false),
              (SpellNote{false, hint}));
    EXPECT_EQ(spellCheckNote(tr, hint, std::nullopt, true), (SpellNote{false, hint}));
    const SpellNote english =
        spellCheckNote(tr, hint, QStringList{QStringLiteral("en-US"), QStringLiteral("en-GB")}, true);
    EXPECT_TRUE(english.offerLink);
    EXPECT_EQ(english.text, hint + u'\n' + tr.t("settings.appearance.spellNoRussian"));
    const SpellNote both = spellCheckNote(tr, hint,
                                          QStringList{QStringLiteral("ru-RU"), QStringLiteral("en-US"),
                                                      QStringLiteral("en-GB"), QStringLiteral("uk-UA")},
                                          true);
    EXPECT_FALSE(both.offerLink);
    EXPECT_EQ(both.text,
              hint + u'\n' +
                  tr.t("settings.appearance.spellLanguages",
                       {{"langs", tr.t("spell.lang.ru") + ", " + tr.t("spell.lang.en") + ", uk-UA"}}));
}

TEST(AccountRules, UiScalePercents) {
    EXPECT_EQ(uiScalePercent(1.25), 125);
    EXPECT_EQ(uiScalePercent(0.8), 80);
    // 1.05 is no step: no cell is selected for it.
    const int at = uiScalePercent(1.05);
    for (double step : kUiScaleSteps) EXPECT_NE(uiScalePercent(step), at);
}

TEST(AccountRules, OwnedServersOfRefusal) {
    const auto owned = ownedServersOfRefusal(refusal(
        409, QStringLiteral("owns_servers"),
        Json{{"servers", Json::array({Json{{"id", "s1"}, {"name", "Workshop"}},
                                      Json{{"id", 5}, {"name", "x"}}, "junk", Json{{"name", "no id"}}})}}));
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, (std::vector<OwnedServer>{{QStringLiteral("s1"), QStringLiteral("Workshop")}}));
    const auto malformed = ownedServersOfRefusal(
        refusal(409, QStringLiteral("owns_servers"), Json{{"servers", Json::array({1, Json::object()})}}));
    ASSERT_TRUE(malformed);
    EXPECT_TRUE(malformed->empty());
    EXPECT_FALSE(ownedServersOfRefusal(refusal(409, QStringLiteral("owns_servers"))));
    EXPECT_FALSE(ownedServersOfRefusal(refusal(401, QStringLiteral("wrong_password"))));
}

TEST(AccountRules, DeletionDay) {
    const QDateTime now(QDate(2027, 1, 1), QTime(20, 0));
    EXPECT_EQ(deletionDayText(now), QStringLiteral("15.01.2027"));
}

}  // namespace
