#include "core/platform/spell_check.h"

#include <QVariantList>

#include "core/logging/app_logger.h"
#include "core/platform/channel_client.h"
#include "core/state/spawn.h"

namespace talemo::platform {
namespace {

const QString kChannel = QStringLiteral("talemo/spellcheck");

QVariantMap textArguments(const QString& key, const QString& value) {
    return QVariantMap{{key, value}};
}

std::optional<SpellIssue> issueOf(const QVariant& entry) {
    if (!isChannelMap(entry)) return std::nullopt;
    const QVariantMap m = entry.toMap();
    const auto start = channelInteger(m.value(QStringLiteral("start")));
    const auto length = channelInteger(m.value(QStringLiteral("length")));
    const QVariant suggestions = m.value(QStringLiteral("suggestions"));
    if (!start || !length || !isChannelList(suggestions)) return std::nullopt;
    if (*start < 0 || *length < 0 || *start + *length > std::numeric_limits<int>::max()) return std::nullopt;
    SpellIssue issue{int(*start), int(*start + *length), {}};
    for (const auto& s : suggestions.toList()) {
        if (auto text = channelText(s)) issue.suggestions << *text;
    }
    return issue;
}

}  // namespace

QCoro::Task<QList<SpellIssue>> ChannelSpellChecker::check(QString text, QString field) {
    if (text.trimmed().isEmpty()) co_return QList<SpellIssue>{};
    QVariantMap arguments = textArguments(QStringLiteral("text"), text);
    if (!field.isEmpty()) arguments.insert(QStringLiteral("field"), field);
    auto call = NativeChannels::instance().call(kChannel, QStringLiteral("check"), arguments);
    const ChannelReply reply = co_await std::move(call);
    QList<SpellIssue> issues;
    if (reply.isError() && reply.error().code == QLatin1String("superseded")) co_return issues;
    warnOnPlatformError(reply, QStringLiteral("spellcheck.check.error: "), /*messageOnly=*/true);
    if (!reply.isValue()) co_return issues;
    for (const auto& entry : reply.value().toList()) {
        if (auto issue = issueOf(entry)) issues << *issue;
    }
    co_return issues;
}

void ChannelSpellChecker::cancel(QString field) {
    if (field.isEmpty()) return;
    auto call =
        invokeChannel(kChannel, QStringLiteral("cancel"), textArguments(QStringLiteral("field"), field),
                      QStringLiteral("spellcheck.cancel.error: "), /*messageOnly=*/true);
    state::spawn(std::move(call), QStringLiteral("spellcheck cancel"));
}

QCoro::Task<QStringList> ChannelSpellChecker::suggest(QString word) {
    QStringList out;
    if (word.trimmed().isEmpty()) co_return out;
    auto call =
        invokeChannel(kChannel, QStringLiteral("suggest"), textArguments(QStringLiteral("word"), word),
                      QStringLiteral("spellcheck.suggest.error: "), /*messageOnly=*/true);
    const auto answer = co_await std::move(call);
    if (!answer) co_return out;
    for (const auto& entry : answer->toList()) {
        if (auto text = channelText(entry)) out << *text;
    }
    co_return out;
}

QCoro::Task<> ChannelSpellChecker::add(QString word) {
    auto call = invokeChannel(kChannel, QStringLiteral("add"), textArguments(QStringLiteral("word"), word),
                              QStringLiteral("spellcheck.add.error: "), /*messageOnly=*/true);
    co_await std::move(call);
}

QCoro::Task<std::optional<QStringList>> ChannelSpellChecker::languages() {
    auto call = invokeChannel(kChannel, QStringLiteral("languages"), {},
                              QStringLiteral("spellcheck.languages.error: "), /*messageOnly=*/true);
    const auto answer = co_await std::move(call);
    if (!answer) co_return std::nullopt;
    QStringList tags;
    for (const auto& entry : answer->toList()) {
        if (auto text = channelText(entry)) tags << *text;
    }
    logging::AppLogger::root().info(QStringLiteral("spellcheck.languages ") + tags.join(u','));
    co_return tags;
}

bool spellHasRussian(const QStringList& tags) {
    for (const auto& tag : tags) {
        if (tag.toLower().section(u'-', 0, 0) == QLatin1String("ru")) return true;
    }
    return false;
}

const state::Provider<std::shared_ptr<SpellChecker>> spellCheckerProvider(
    "spellCheckerProvider",
    [](state::Ref&) -> std::shared_ptr<SpellChecker> { return std::make_shared<ChannelSpellChecker>(); });

const state::AsyncProvider<std::optional<QStringList>> spellLanguagesProvider(
    "spellLanguagesProvider", [](state::Ref ref) -> QCoro::Task<std::optional<QStringList>> {
        auto checker = ref.watch(spellCheckerProvider);
        if (!checker) co_return std::nullopt;
        auto languages = co_await checker->languages();
        co_return languages;
    });

}  // namespace talemo::platform
