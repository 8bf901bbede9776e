#include "features/expressions/emoji/frequent_emoji.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/preferences/settings_controller.h"

namespace talemo::expressions {

namespace {

const logging::Logger& frequentLog() {
    return logging::AppLogger::root();
}

bool isWhole(const QJsonValue& v) {
    return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
}

bool byRank(const EmojiUse& a, const EmojiUse& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.lastUse > b.lastUse;
}

// The preferences of the profile, under the memory's key; a damaged text is kept under a key of its own
// per set-aside, so earlier copies stay.
class PrefsFrequentStore : public FrequentEmojiStore {
public:
    explicit PrefsFrequentStore(platform::Preferences* prefs) : prefs_(prefs) {}
    QCoro::Task<std::optional<QString>> read() override {
        platform::Preferences& prefs = *prefs_;
        if (prefs.unreadable()) throw std::runtime_error("preferences could not be read");
        co_return prefs.text(QString::fromLatin1(kFrequentEmojiKey));
    }
    QCoro::Task<> write(QString text) override {
        if (!prefs_->setText(QString::fromLatin1(kFrequentEmojiKey), text))
            throw std::runtime_error("preferences did not store the text");
        co_return;
    }
    QCoro::Task<> setAside(QString text) override {
        platform::Preferences& prefs = *prefs_;
        const QString base = QString::fromLatin1(kFrequentEmojiKey) + QStringLiteral(".damaged");
        QString key = base;
        for (int n = 1; prefs.text(key).has_value(); ++n) key = base + QString::number(n);
        prefs.setText(key, text);
        co_return;
    }

private:
    platform::Preferences* prefs_;
};

}  // namespace

FrequentEmojiStore::~FrequentEmojiStore() = default;

QString EmojiUse::toString() const {
    return QStringLiteral("EmojiUse(%1 \u00D7%2 @%3)").arg(emoji).arg(count).arg(lastUse);
}

std::vector<EmojiUse> FrequentEmojiState::usesOf(const std::optional<QString>& userId) const {
    if (!userId) return {};
    const auto it = byAccount.constFind(*userId);
    return it == byAccount.constEnd() ? std::vector<EmojiUse>{} : it->uses;
}

QStringList emojiOfSentText(const QString& text, const EmojiCatalog* catalog) {
    QStringList out;
    if (text.isEmpty()) return out;
    if (catalog) out = emojiSequencesIn(text, *catalog);
    auto it = customEmojiRe().globalMatch(text);
    while (it.hasNext()) {
        const QString token = it.next().captured(0);
        if (!out.contains(token)) out << token;
    }
    return out;
}

AccountEmojiUses noteEmojiUses(const AccountEmojiUses& account, const QStringList& emoji) {
    AccountEmojiUses out = account;
    bool halve = false;
    for (const QString& e : emoji) {
        ++out.counter;
        auto it =
            std::find_if(out.uses.begin(), out.uses.end(), [&](const EmojiUse& u) { return u.emoji == e; });
        if (it == out.uses.end()) {
            out.uses.push_back({e, 1, out.counter});
        } else {
            it->count += 1;
            it->lastUse = out.counter;
        }
    }
    for (const EmojiUse& u : out.uses) halve = halve || u.count >= 100;
    if (halve) {
        std::vector<EmojiUse> kept;
        for (EmojiUse u : out.uses) {
            u.count /= 2;
            if (u.count > 0) kept.push_back(u);
        }
        out.uses = std::move(kept);
    }
    if (out.uses.size() > 300) {
        std::stable_sort(out.uses.begin(), out.uses.end(), byRank);
        out.uses.resize(300);
    }
    return out;
}

QStringList defaultFrequentFill() {
    return {QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44E"), QStringLiteral("\u2764\uFE0F"),
            QStringLiteral("\U0001F525"), QStringLiteral("\U0001F389"), QStringLiteral("\U0001F929")};
}

QStringList frequentEmojiOrder(const std::vector<EmojiUse>& uses,
                               const std::function<bool(const QString&)>& accepts, int limit,
                               const QStringList& fill) {
    std::vector<EmojiUse> ranked = uses;
    std::stable_sort(ranked.begin(), ranked.end(), byRank);
    QStringList out;
    const auto offer = [&](const QString& e) {
        if (out.size() >= limit) return;
        if ((!accepts || accepts(e)) && !out.contains(e)) out << e;
    };
    for (const EmojiUse& u : ranked) offer(u.emoji);
    for (const QString& e : fill) offer(e);
    return out;
}

QHash<QString, AccountEmojiUses> readFrequentEmoji(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isObject()) throw std::runtime_error("not an object");
    QHash<QString, AccountEmojiUses> out;
    const QJsonObject root = doc.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!it->isObject()) continue;
        const QJsonObject account = it->toObject();
        const QJsonValue s = account.value(QLatin1String("s"));
        const QJsonValue e = account.value(QLatin1String("e"));
        if (!isWhole(s) || !e.isArray()) continue;
        AccountEmojiUses uses;
        uses.counter = qint64(s.toDouble());
        for (const QJsonValue& item : e.toArray()) {
            if (!item.isArray()) continue;
            const QJsonArray use = item.toArray();
            if (use.size() != 3 || !use[0].isString() || use[0].toString().isEmpty() || !isWhole(use[1]) ||
                use[1].toDouble() <= 0 || !isWhole(use[2]))
                continue;
            uses.uses.push_back({use[0].toString(), int(use[1].toDouble()), qint64(use[2].toDouble())});
        }
        out.insert(it.key(), std::move(uses));
    }
    return out;
}

namespace {

QJsonObject accountJson(const AccountEmojiUses& uses) {
    QJsonArray list;
    for (const EmojiUse& u : uses.uses) list.append(QJsonArray{u.emoji, u.count, qint64(u.lastUse)});
    QJsonObject o;
    o.insert(QStringLiteral("s"), qint64(uses.counter));
    o.insert(QStringLiteral("e"), list);
    return o;
}

}  // namespace

QString writeFrequentEmoji(const QHash<QString, AccountEmojiUses>& byAccount) {
    QJsonObject root;
    for (auto it = byAccount.constBegin(); it != byAccount.constEnd(); ++it)
        root.insert(it.key(), accountJson(*it));
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

FrequentEmojiMemory::FrequentEmojiMemory() = default;
FrequentEmojiMemory::~FrequentEmojiMemory() = default;

FrequentEmojiState FrequentEmojiMemory::build() {
    // After the build: a store that answers at once would otherwise set the state before the build's
    // first state replaces it.
    auto alive = aliveToken();
    state::scheduleMicrotask([this, alive] {
        if (alive) startHydrate();
    });
    return {};
}

void FrequentEmojiMemory::startHydrate() {
    if (reading_) return;
    reading_ = true;
    state::spawnFor(aliveToken())(hydrate(this, aliveToken(), ref().read(frequentEmojiStoreProvider)),
                                  QStringLiteral("frequentEmoji.hydrate"));
}

QCoro::Task<> FrequentEmojiMemory::hydrate(FrequentEmojiMemory* self, state::AliveToken alive,
                                           std::shared_ptr<FrequentEmojiStore> store) {
    std::optional<QString> text;
    bool readFailed = false;
    try {
        auto reading = state::owned(alive, store->read());
        text = co_await reading;
    } catch (const std::exception& e) {
        frequentLog().warning(QStringLiteral("frequentEmoji.read.failed: ") + QString::fromUtf8(e.what()));
        readFailed = true;
    }
    self->reading_ = false;
    if (readFailed) {
        // The stored history is not known: stay read-only (notes are kept in memory and queued) and try
        // again later, so that no note overwrites what could not be read.
        if (!self->retry_) {
            state::Clock* clock = self->ref().read(state::clockProvider);
            self->retry_ = clock->createTimer([self] { self->startHydrate(); });
        }
        self->retry_->start(std::chrono::duration_cast<std::chrono::milliseconds>(retryDelay));
        co_return;
    }
    QHash<QString, AccountEmojiUses> read;
    bool damaged = false;
    if (text) {
        try {
            read = readFrequentEmoji(*text);
        } catch (const std::exception& e) {
            frequentLog().warning(QStringLiteral("frequentEmoji.read.failed: ") +
                                  QString::fromUtf8(e.what()));
            damaged = true;
        }
        if (damaged) {
            // Kept aside, so the history is not lost to the next write.
            try {
                auto aside = state::owned(alive, store->setAside(*text));
                co_await aside;
            } catch (const std::exception& failure) {
                frequentLog().warning(QStringLiteral("frequentEmoji.write.failed: ") +
                                      QString::fromUtf8(failure.what()));
            }
        }
    }
    const auto queued = std::move(self->queued_);
    self->queued_.clear();
    QStringList touched;
    for (const auto& [user, emoji] : queued) {
        read[user] = noteEmojiUses(read.value(user), emoji);
        if (!touched.contains(user)) touched << user;
    }
    FrequentEmojiState next;
    next.byAccount = std::move(read);
    next.hydrated = true;
    self->setState(std::move(next));
    for (const QString& user : touched) self->persist(user);
}

void FrequentEmojiMemory::noteSent(const QString& text, const EmojiCatalog* catalog) {
    note(emojiOfSentText(text, catalog));
}

void FrequentEmojiMemory::noteReaction(const QString& emoji) {
    if (emoji.isEmpty()) return;
    note(QStringList{emoji});
}

void FrequentEmojiMemory::note(const QStringList& emoji) {
    if (emoji.isEmpty()) return;
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return;
    const QString userId = auth.user->id;
    if (!state().hydrated) queued_.emplace_back(userId, emoji);
    FrequentEmojiState next = state();
    next.byAccount[userId] = noteEmojiUses(next.byAccount.value(userId), emoji);
    setState(std::move(next));
    persist(userId);
}

void FrequentEmojiMemory::persist(const QString& userId) {
    if (!state().hydrated) return;
    // The write is this memory's; nothing in it ends with the memory, so it lands when the memory goes.
    state::spawnFor(aliveToken())(
        writeOwn(ref().read(frequentEmojiStoreProvider), userId, state().byAccount.value(userId)),
        QStringLiteral("frequentEmoji.write"));
}

// Writes this user's entry into the text as it is stored now, so that another account's memory of the
// same profile keeps its own entries.
QCoro::Task<> FrequentEmojiMemory::writeOwn(std::shared_ptr<FrequentEmojiStore> store, QString userId,
                                            AccountEmojiUses uses) {
    try {
        const std::optional<QString> current = co_await store->read();
        QHash<QString, AccountEmojiUses> all;
        bool damaged = false;
        if (current) {
            try {
                all = readFrequentEmoji(*current);
            } catch (const std::exception&) {
                damaged = true;
            }
        }
        if (damaged) {
            auto aside = store->setAside(*current);
            co_await std::move(aside);
        }
        all[userId] = uses;
        auto write = store->write(writeFrequentEmoji(all));
        co_await std::move(write);
    } catch (const std::exception& e) {
        frequentLog().warning(QStringLiteral("frequentEmoji.write.failed: ") + QString::fromUtf8(e.what()));
    }
}

const state::Provider<std::shared_ptr<FrequentEmojiStore>> frequentEmojiStoreProvider(
    "frequentEmojiStoreProvider", [](state::Ref& ref) -> std::shared_ptr<FrequentEmojiStore> {
        platform::Preferences* prefs = ref.watch(preferences::settingsPreferencesProvider);
        return std::make_shared<PrefsFrequentStore>(prefs ? prefs : &platform::Preferences::instance());
    });

const state::NotifierProvider<FrequentEmojiMemory> frequentEmojiProvider("frequentEmojiProvider");

}  // namespace talemo::expressions
