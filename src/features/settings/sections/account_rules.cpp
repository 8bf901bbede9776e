#include "features/settings/sections/account_rules.h"

#include <QTextBoundaryFinder>
#include <cmath>
#include <map>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/theme/color_schemes.h"

namespace talemo::settings {

using i18n::trKey;

namespace {

const QString kBullets = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");

QString primarySubtag(const QString& tag) {
    return tag.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
}

}  // namespace

QString renameErrorKey(const std::exception_ptr& failure) {
    const QString text = net::refusalCode(failure, QString()).toLower();
    if (text.contains(u"taken with your code"))
        return QString::fromLatin1(trKey("settings.account.usernameTaken"));
    if (text.contains(u"no free codes left"))
        return QString::fromLatin1(trKey("settings.account.usernameFull"));
    if (text.contains(QStringLiteral("от 2 до 32")))
        return QString::fromLatin1(trKey("auth.error.usernameInvalid"));
    return QString::fromLatin1(trKey("settings.account.usernameFailed"));
}

QString maskEmail(const QString& email) {
    const qsizetype at = email.lastIndexOf(u'@');
    if (at <= 0) return kBullets;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, email);
    qsizetype first = graphemes.toNextBoundary();
    if (first <= 0 || first > at) first = 1;
    return email.left(first) + kBullets + email.mid(at);
}

std::pair<ChangeEmailField, QString> changeEmailError(const std::optional<QString>& code,
                                                      std::optional<int> status) {
    static const std::pair<const char*, std::pair<ChangeEmailField, const char*>> rows[] = {
        {"wrong_password", {ChangeEmailField::password, trKey("settings.account.emailChange.wrongPassword")}},
        {"email_invalid", {ChangeEmailField::email, trKey("settings.account.emailChange.invalid")}},
        {"email_same", {ChangeEmailField::email, trKey("settings.account.emailChange.same")}},
        {"email_taken", {ChangeEmailField::email, trKey("settings.account.emailChange.taken")}},
        {"mail_failed", {ChangeEmailField::email, trKey("settings.account.emailChange.mailFailed")}},
    };
    if (code) {
        for (const auto& [wire, result] : rows)
            if (*code == QLatin1String(wire)) return {result.first, QString::fromLatin1(result.second)};
    }
    if (status == 429)
        return {ChangeEmailField::password,
                QString::fromLatin1(trKey("settings.account.emailChange.tooOften"))};
    return {ChangeEmailField::password, QString::fromLatin1(trKey("settings.account.emailChange.failed"))};
}

QString formatMediaCacheSize(const i18n::Translator& tr, std::int64_t bytes) {
    constexpr std::int64_t mib = 1048576;
    if (bytes < mib)
        return tr.t("settings.account.sizeKb",
                    {{"n", QString::number(static_cast<double>(bytes) / 1024, 'f', 0)}});
    const double mb = static_cast<double>(bytes) / mib;
    const QString n =
        mb >= 10 ? QString::number(static_cast<std::int64_t>(std::round(mb))) : QString::number(mb, 'f', 1);
    return tr.t("settings.account.sizeMb", {{"n", n}});
}

std::int64_t effectiveCacheLimitMb(std::int64_t stored) {
    return stored <= 0 ? 512 : stored;
}

int schemeGridColumns(double width) {
    const int columns = static_cast<int>(std::floor((width + 14) / 164));
    return std::clamp(columns, 2, 4);
}

QString baseNameGenitive(const theme::SchemeSpec& preset, const QString& languageCode) {
    if (languageCode != u"ru") return preset.name(languageCode);
    static const std::map<QString, QString> genitive = {
        {QStringLiteral("dill"), QStringLiteral("Укропа")},
        {QStringLiteral("tarragon"), QStringLiteral("Тархуна")},
        {QStringLiteral("beet"), QStringLiteral("Свёклы")},
        {QStringLiteral("night"), QStringLiteral("Ночи")},
        {QStringLiteral("steel"), QStringLiteral("Стали")},
        {QStringLiteral("soot"), QStringLiteral("Сажи")},
        {QStringLiteral("fog"), QStringLiteral("Тумана")},
        {QStringLiteral("pine"), QStringLiteral("Хвои")},
        {QStringLiteral("ember"), QStringLiteral("Угля")},
        {QStringLiteral("quorvel"), QStringLiteral("Кворвеля")},
        {QStringLiteral("neon"), QStringLiteral("Неона")},
        {QStringLiteral("ocean"), QStringLiteral("Океана")},
        {QStringLiteral("amber"), QStringLiteral("Янтаря")},
        {QStringLiteral("graphite"), QStringLiteral("Графита")},
        {QStringLiteral("sunset"), QStringLiteral("Заката")},
        {QStringLiteral("paper"), QStringLiteral("Бумаги")},
    };
    const auto found = genitive.find(preset.id);
    return found == genitive.end() ? preset.nameRu : found->second;
}

SpellNote spellCheckNote(const i18n::Translator& tr, const QString& hint,
                         const std::optional<QStringList>& tags, bool on) {
    if (!on || !tags) return {false, hint};
    bool russian = false;
    for (const QString& tag : *tags)
        if (primarySubtag(tag) == u"ru") russian = true;
    if (!russian) return {true, hint + u'\n' + tr.t("settings.appearance.spellNoRussian")};
    QStringList names;
    for (const QString& tag : *tags) {
        const QString key = QStringLiteral("spell.lang.") + primarySubtag(tag);
        QString name = tr.t(key);
        if (name == key) name = tag;
        if (!names.contains(name)) names.push_back(name);
    }
    return {false,
            hint + u'\n' +
                tr.t("settings.appearance.spellLanguages", {{"langs", names.join(QStringLiteral(", "))}})};
}

int uiScalePercent(double scale) {
    return static_cast<int>(std::lround(scale * 100));
}

}  // namespace talemo::settings
