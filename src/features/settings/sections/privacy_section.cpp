#include "features/settings/sections/privacy_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::settings {

using contracts::PrivacyExceptionScope;
using contracts::PrivacyLevel;
using contracts::UserPayload;

namespace {

using F = preferences::PrivacySettingField;

bool hasHint(F field) {
    return field == F::search || field == F::videoCalls || field == F::online || field == F::voice ||
           field == F::links;
}

bool hasNobodyNote(F field) {
    return field == F::dms || field == F::calls || field == F::videoCalls;
}

// The avatar of a user as the section shows it: the picture from the media store, the user name's letters,
// the deleted mark for a deleted account.
ui::AvatarSpec userAvatarLook(state::ProviderContainer& graph, const UserPayload& user, qreal size) {
    ui::AvatarSpec look;
    look.size = size;
    look.name = user.username;
    look.userId = user.id;
    look.imageUrl = net::mediaObjectUrlIn(graph, user.avatarId);
    look.deleted = user.deleted;
    return look;
}

ui::Avatar* userAvatar(state::ProviderContainer& graph, const UserPayload& user, qreal size) {
    auto* avatar = new ui::Avatar(userAvatarLook(graph, user, size));
    avatar->setFixedSize(static_cast<int>(size), static_cast<int>(size));
    return avatar;
}

// A flat button whose face is an outlined rounded box holding an optional icon and the label.
ui::ChromeButton* outlinePill(const QString& label, int height, std::optional<ui::AppIconName> icon,
                              std::function<void()> onTap) {
    auto* pill = new ui::ChromeButton;
    pill->setRadius(8);
    pill->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    pill->setMinimumHeight(height);
    pill->setDimWhenDisabled(true);
    auto* row = pill->contentLayout();
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    if (icon) {
        auto* glyph = new ui::AppIcon(*icon, 14);
        glyph->setInk(ui::Ink::n200);
        glyph->setFixedSize(14, 14);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    row->addWidget(new ui::TextBox(label, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n200)), 0,
                   Qt::AlignVCenter);
    pill->setOnTap(std::move(onTap));
    return pill;
}

// A framed box with a child, in the settings' raised surface.
class FramedRow : public QWidget {
public:
    explicit FramedRow(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SettingsPalette pal = settingsPalette(this);
        p.setPen(QPen(pal.tokens.step(800), 1));
        p.setBrush(pal.tokens.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A zero-size marker that names what a row shows, found by key.
QWidget* marker(const QString& key) {
    auto* w = new QWidget;
    w->setObjectName(key);
    w->setFixedSize(0, 0);
    return w;
}

// One candidate of the exception picker, painted: the avatar and the user name on a row that tints under
// the pointer and while pressed, as a flat button does. Its key is "privacy-exception-pick-" and the user id.
// Rows stand 2 pixels apart: every row but the last ends with that gap.
class ExceptionPickRow final : public ui::ListItem {
public:
    static constexpr int height = 44;
    static constexpr int gap = 2;
    // The height of `rows` rows one under another.
    static long long heightOf(long long rows) { return rows <= 0 ? 0 : rows * height + (rows - 1) * gap; }
    ExceptionPickRow(ui::AvatarSpec look, QString username, bool last, QWidget* viewport)
        : look_(std::move(look)), username_(std::move(username)), last_(last), viewport_(viewport) {}
    int layout(int) override { return last_ ? height : height + gap; }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF row(rect.left(), rect.top(), rect.width(), height);
        ui::ChromeState look;
        look.enabled = true;
        look.hovered = state.hovered || state.focused;
        look.pressed = state.pressed;
        if (const auto ground = ui::ChromeButton::groundFor(t, look)) {
            QPainterPath path;
            path.addRoundedRect(row, 8, 8);
            p.fillPath(path, *ground);
        }
        const QRectF avatar(row.left() + 10, row.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
        const QImage picture = look_.imageUrl.isEmpty() || look_.deleted
                                   ? QImage()
                                   : ui::paintedAvatarPicture(look_.imageUrl, kAvatar * 2, viewport_);
        ui::paintLetterAvatar(p, avatar, look_, t, false, picture);
        const qreal left = avatar.right() + 10;
        const qreal line = 14 * 1.3;  // one line of the 14-pixel name
        ui::paintText(
            p, QRectF(left, row.center().y() - line / 2, std::max<qreal>(0, row.right() - 10 - left), line),
            username_, ui::TextStyle::of(14).lines(1), t.text);
        p.restore();
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = Qt::PointingHandCursor;
        return hit;
    }
    QString accessibleName() const override { return username_; }

    static constexpr int kAvatar = 28;

private:
    ui::AvatarSpec look_;
    QString username_;
    bool last_;
    QPointer<QWidget> viewport_;
};

// The candidates of the exception picker as a painted list: rows are made only as they come into view, so
// a long friends list costs the rows on screen.
class ExceptionPickSource final : public ui::VirtualListSource {
public:
    static QString keyOf(const QString& userId) { return QStringLiteral("privacy-exception-pick-") + userId; }
    ExceptionPickSource(state::ProviderContainer& graph, ui::VirtualList* list)
        : graph_(graph), list_(list) {}
    // False when the candidates are the ones listed already (a friend's presence moved).
    bool setUsers(std::vector<UserPayload> users) {
        if (users == users_) return false;
        users_ = std::move(users);
        index_.clear();
        for (std::size_t i = 0; i < users_.size(); ++i) index_.emplace(keyOf(users_[i].id), i);
        return true;
    }
    const UserPayload* userOf(const QString& key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &users_[it->second];
    }
    std::size_t count() const override { return users_.size(); }
    QString keyAt(std::size_t index) const override { return keyOf(users_[index].id); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const auto it = index_.find(key);
        return it == index_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto at = index_.find(key);
        if (at == index_.end()) return nullptr;
        const UserPayload& user = users_[at->second];
        return std::make_unique<ExceptionPickRow>(userAvatarLook(graph_, user, ExceptionPickRow::kAvatar),
                                                  user.username, at->second + 1 == users_.size(),
                                                  list_ ? list_->viewport() : nullptr);
    }
    int estimatedHeightAt(std::size_t index) const override {
        return ExceptionPickRow::height + (index + 1 == users_.size() ? 0 : ExceptionPickRow::gap);
    }

private:
    state::ProviderContainer& graph_;
    QPointer<ui::VirtualList> list_;
    std::vector<UserPayload> users_;
    std::unordered_map<QString, std::size_t> index_;
};

// The exception picker inside its modal: the search field and the candidates, listed again on every
// keystroke and whenever the friends state changes.
class ExceptionPicker : public ui::Screen {
public:
    ExceptionPicker(ui::Layer& modal, QSet<QString> leaveOut, QWidget* context, int listMaxHeight)
        : ui::Screen(OpenedFrom{context}),
          modal_(&modal),
          leaveOut_(std::move(leaveOut)),
          listMaxHeight_(listMaxHeight) {
        setObjectName(QStringLiteral("privacy-exception-picker"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        const i18n::Translator tr = read(i18n::translatorProvider);
        column->addWidget(new ui::ModalHeader(tr.t("privacy.exceptions.pickerTitle")));
        search_ = new SettingsTextField(tr.t("home.search"));
        search_->setObjectName(QStringLiteral("privacy-exception-search"));
        search_->showSearchIcon();
        column->addWidget(search_);
        list_ = new ui::VirtualList;
        list_->setObjectName(QStringLiteral("privacy-exception-list"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(list_->verticalScrollBar(), ui::tokensOf(context).step(700));
        source_ = std::make_unique<ExceptionPickSource>(container(), list_);
        QPointer<ui::Layer> layer(modal_);
        list_->onActivated = [this, layer](const QString& key) {
            const UserPayload* user = source_->userOf(key);
            if (user && layer) layer->close(*user);
        };
        column->addWidget(list_);
        empty_ = new ui::TextBox(tr.t("privacy.exceptions.pickerEmpty"),
                                 ui::TextStyle::of(13).aligned(Qt::AlignCenter).ink(ui::Ink::n400));
        empty_->setObjectName(QStringLiteral("privacy-exception-empty"));
        emptyBox_ = new QWidget;
        auto* emptyLine = new QVBoxLayout(emptyBox_);
        emptyLine->setContentsMargins(0, 24, 0, 24);
        emptyLine->addWidget(empty_);
        column->addWidget(emptyBox_);
        connect(search_, &QLineEdit::textChanged, this, [this] { markDirty(); });
        watch(friends::friendsControllerProvider);
        refresh();
    }

protected:
    void refresh() override {
        auto users =
            privacyExceptionCandidates(read(friends::friendsControllerProvider), leaveOut_, search_->text());
        const bool none = users.empty();
        const auto rows = static_cast<long long>(users.size());
        if (source_->setUsers(std::move(users)) || !list_->source()) list_->setSource(source_.get());
        list_->setVisible(!none);
        emptyBox_->setVisible(none);
        // As high as what it lists, up to listMaxHeight_; beyond that it scrolls. The modal's card follows.
        const long long tall = ExceptionPickRow::heightOf(rows);
        list_->setFixedHeight(static_cast<int>(std::min<long long>(tall, listMaxHeight_)));
    }

    // The field takes the keys typed right after the modal opens: focused while the layer shows, which the
    // layer host keeps.
    void showEvent(QShowEvent* event) override {
        ui::Screen::showEvent(event);
        if (!focusedOnce_) {
            focusedOnce_ = true;
            search_->setFocus(Qt::OtherFocusReason);
        }
    }

private:
    QPointer<ui::Layer> modal_;
    QSet<QString> leaveOut_;
    int listMaxHeight_;
    SettingsTextField* search_ = nullptr;
    ui::VirtualList* list_ = nullptr;
    std::unique_ptr<ExceptionPickSource> source_;
    QWidget* emptyBox_ = nullptr;
    ui::TextBox* empty_ = nullptr;
    bool focusedOnce_ = false;
};

}  // namespace

const char* privacyLevelName(PrivacyLevel level) {
    switch (level) {
        case PrivacyLevel::everyone:
            return "everyone";
        case PrivacyLevel::friends:
            return "friends";
        case PrivacyLevel::friendsOfFriends:
            return "friendsOfFriends";
        case PrivacyLevel::mutualServers:
            return "mutualServers";
        case PrivacyLevel::nobody:
            return "nobody";
    }
    return "everyone";
}

const char* privacyScopeName(PrivacyExceptionScope scope) {
    switch (scope) {
        case PrivacyExceptionScope::dms:
            return "dms";
        case PrivacyExceptionScope::calls:
            return "calls";
        case PrivacyExceptionScope::videoCalls:
            return "videoCalls";
    }
    return "dms";
}

std::vector<preferences::PrivacySettingField> privacyFieldsShown(
    const contracts::PrivacySettingsPayload& settings, bool phone) {
    std::vector<F> out =
        phone ? std::vector<F>{F::friendRequests, F::search} : std::vector<F>{F::search, F::friendRequests};
    for (F f : {F::dms, F::calls, F::videoCalls, F::online}) out.push_back(f);
    if (settings.voice) out.push_back(F::voice);
    if (settings.links) out.push_back(F::links);
    return out;
}

std::vector<PrivacyLevel> privacyLevelsOffered(preferences::PrivacySettingField field) {
    using L = PrivacyLevel;
    switch (field) {
        case F::friendRequests:
        case F::search:
            return {L::everyone, L::friendsOfFriends, L::mutualServers, L::nobody};
        case F::voice:
        case F::links:
            return {L::everyone, L::friends, L::nobody};
        case F::dms:
        case F::calls:
        case F::videoCalls:
        case F::online:
            break;
    }
    return {L::everyone, L::friends, L::friendsOfFriends, L::mutualServers, L::nobody};
}

std::optional<PrivacyExceptionScope> privacyScopeOf(preferences::PrivacySettingField field) {
    switch (field) {
        case F::dms:
            return PrivacyExceptionScope::dms;
        case F::calls:
            return PrivacyExceptionScope::calls;
        case F::videoCalls:
            return PrivacyExceptionScope::videoCalls;
        default:
            return std::nullopt;
    }
}

const json::List<UserPayload>& privacyExceptionsOf(const contracts::PrivacySettingsPayload& settings,
                                                   PrivacyExceptionScope scope) {
    switch (scope) {
        case PrivacyExceptionScope::calls:
            return settings.callExceptions;
        case PrivacyExceptionScope::videoCalls:
            return settings.videoCallExceptions;
        case PrivacyExceptionScope::dms:
            break;
    }
    return settings.dmExceptions;
}

std::vector<UserPayload> privacyExceptionCandidates(const friends::FriendsState& friends,
                                                    const QSet<QString>& leaveOut, const QString& search) {
    std::vector<UserPayload> ordered;
    QHash<QString, std::size_t> at;
    const auto put = [&](const UserPayload& user) {
        if (const auto found = at.constFind(user.id); found != at.constEnd()) {
            ordered[*found] = user;
            return;
        }
        at.insert(user.id, ordered.size());
        ordered.push_back(user);
    };
    for (const auto& dm : friends.dms) put(dm.user);
    for (const auto& friendUser : friends.friends) put(friendUser);
    const QString needle = search.trimmed().toLower();
    std::vector<UserPayload> out;
    out.reserve(ordered.size());
    for (auto& user : ordered) {
        if (user.system || leaveOut.contains(user.id)) continue;
        if (!needle.isEmpty() && !user.username.toLower().contains(needle)) continue;
        out.push_back(std::move(user));
    }
    return out;
}

PrivacySettingsTab::PrivacySettingsTab(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-privacy"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bindWhenPlaced();
}

void PrivacySettingsTab::bind() {
    watch(preferences::privacyControllerProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void PrivacySettingsTab::refresh() {
    if (!bound()) return;
    const preferences::PrivacyState& s = read(preferences::privacyControllerProvider);
    QStringList busyKeys(busy_.begin(), busy_.end());
    busyKeys.sort();
    const QString busy = busyKeys.join(u',') + (s.settings ? u'+' : u'-') + (s.error ? u'e' : u'.') +
                         (platform::isMobileShell(this) ? u'p' : u'd') +
                         read(i18n::translatorProvider).language();
    // A reply that changes nothing shown (the same levels, lists and blocks) leaves the controls alone,
    // so an open select stays open.
    if (shownState_ && shownState_->settings == s.settings && shownState_->blocks == s.blocks &&
        busy == shownBusy_)
        return;
    shownState_ = s;
    shownBusy_ = busy;
    build();
}

void PrivacySettingsTab::runFor(const QString& key, const QString& logArea,
                                const std::function<QCoro::Task<>()>& start) {
    // Checked before the request starts (a task runs as soon as it is made): a second press in the same
    // turn of the event loop, before the rebuild disables the control, sends nothing.
    if (busy_.contains(key)) return;
    busy_.insert(key);
    QCoro::Task<> call = start();
    markDirty();
    QPointer<PrivacySettingsTab> self(this);
    const QString failed = read(i18n::translatorProvider).t("privacy.saveFailed");
    state::spawnFor(this)(
        [](QPointer<PrivacySettingsTab> self, QString key, QString logArea, QString failed,
           QCoro::Task<> call) -> QCoro::Task<> {
            try {
                co_await std::move(call);
            } catch (...) {
                logging::AppLogger::root().warning(QStringLiteral("privacy ") + logArea +
                                                   QStringLiteral(".error: ") +
                                                   state::errorText(std::current_exception()));
                if (self) ui::showStatusToast(self, failed);
            }
            if (!self) co_return;
            self->busy_.remove(key);
            self->markDirty();
        }(self, key, logArea, failed, std::move(call)),
        QStringLiteral("privacy ") + logArea);
}

void PrivacySettingsTab::pickException(PrivacyExceptionScope scope) {
    const preferences::PrivacyState& s = read(preferences::privacyControllerProvider);
    if (!s.settings) return;
    QSet<QString> leaveOut;
    for (const auto& user : privacyExceptionsOf(*s.settings, scope)) leaveOut.insert(user.id);
    // Nobody makes an exception for herself (the own notes chat is a direct chat with her).
    if (const auto self = read(accounts::selfUserIdProvider)) leaveOut.insert(*self);
    QPointer<PrivacySettingsTab> self(this);
    ui::ModalOptions options;
    // The phone's picker is a plain dialog of at most 340 by 440, not a sheet.
    const bool phone = platform::isMobileShell(this);
    options.width = phone ? 340 : 520;
    if (phone) {
        options.dialogOnPhone = true;
        options.maxHeight = 440;
    }
    // The list scrolls inside the card: on the phone what is left of 440 under the title and the field.
    const int listMaxHeight = phone ? 280 : 360;
    QWidget* context = this;
    auto picked = ui::showAppModal<UserPayload>(
        this,
        [leaveOut, context, listMaxHeight](ui::Layer& modal) {
            return new ExceptionPicker(modal, leaveOut, context, listMaxHeight);
        },
        options);
    state::spawnFor(this)(
        [](QPointer<PrivacySettingsTab> self, PrivacyExceptionScope scope,
           QCoro::Task<std::optional<UserPayload>> picked) -> QCoro::Task<> {
            const std::optional<UserPayload> user = co_await std::move(picked);
            if (!self || !user) co_return;
            const QString key = QStringLiteral("privacy-exception-add-") + privacyScopeName(scope);
            const QString userId = user->id;
            self->runFor(key, QStringLiteral("exception.add"), [self, scope, userId] {
                return self->container()
                    .read(preferences::privacyControllerProvider.notifier())
                    .addException(scope, userId);
            });
        }(self, scope, std::move(picked)),
        QStringLiteral("privacy exception.pick"));
}

SettingsSelect* PrivacySettingsTab::levelSelect(preferences::PrivacySettingField field, PrivacyLevel level,
                                                SettingsSelectOptions look) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<PrivacySettingsTab> self(this);
    std::vector<ui::AppSelectOption> options;
    for (const PrivacyLevel offered : privacyLevelsOffered(field))
        options.push_back({static_cast<int>(offered), tr.t(QStringLiteral("privacy.level.") +
                                                           QLatin1String(privacyLevelName(offered)))});
    auto* select = new SettingsSelect(
        static_cast<int>(level), std::move(options),
        [self, field, level](QVariant picked) {
            if (!self || !picked.isValid()) return;
            const auto next = static_cast<PrivacyLevel>(picked.toInt());
            if (next == level) return;
            QPointer<PrivacySettingsTab> tab = self;
            const QString failed = self->read(i18n::translatorProvider).t("privacy.saveFailed");
            const state::Owner owner(self.data());
            state::spawnFor(owner)(
                [](QPointer<PrivacySettingsTab> tab, QString failed,
                   QCoro::Task<> call) -> QCoro::Task<> {
                    try {
                        co_await std::move(call);
                    } catch (...) {
                        logging::AppLogger::root().warning(QStringLiteral("privacy setLevel.error: ") +
                                                           state::errorText(std::current_exception()));
                        if (tab) ui::showStatusToast(tab, failed);
                    }
                }(tab, failed,
                                       self->container()
                                           .read(preferences::privacyControllerProvider.notifier())
                                           .setLevel(field, next)),
                QStringLiteral("privacy setLevel"));
        },
        look);
    return select;
}

PrivacyLevel PrivacySettingsTab::addFieldRow(QVBoxLayout* column,
                                             const contracts::PrivacySettingsPayload& settings,
                                             preferences::PrivacySettingField field, bool phone) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString fieldName = QLatin1String(preferences::privacySettingFieldName(field));
    const PrivacyLevel level = preferences::privacyLevelOf(settings, field).value_or(PrivacyLevel::everyone);
    auto* select = levelSelect(
        field, level, phone ? SettingsSelectOptions{.minHeight = 40} : SettingsSelectOptions{.width = 220});
    select->setObjectName(QStringLiteral("privacy-level-") + fieldName);
    auto* row = new SettingsRow(
        tr.t(QStringLiteral("privacy.field.") + fieldName),
        hasHint(field) ? tr.t(QStringLiteral("privacy.field.") + fieldName + QStringLiteral(".hint"))
                       : QString(),
        select);
    row->setObjectName(QStringLiteral("privacy-row-") + fieldName);
    row->setTouch(phone);
    column->addWidget(row);
    column->addWidget(
        marker(QStringLiteral("privacy-value-") + fieldName + u':' + QLatin1String(privacyLevelName(level))));
    if (hasNobodyNote(field) && level == PrivacyLevel::nobody) {
        auto* note =
            new ui::TextBox(tr.t("privacy.level.nobodyNote"), ui::TextStyle::of(12.5).ink(ui::Ink::n400));
        note->setObjectName(QStringLiteral("privacy-nobody-note-") + fieldName);
        column->addSpacing(phone ? 4 : 6);
        column->addWidget(note);
    }
    return level;
}

ui::ChromeButton* PrivacySettingsTab::removeExceptionButton(PrivacyExceptionScope scope,
                                                            const QString& userId, int boxSize,
                                                            int iconSize) {
    const QString removeKey =
        QStringLiteral("privacy-exception-remove-") + privacyScopeName(scope) + u'-' + userId;
    QPointer<PrivacySettingsTab> self(this);
    auto* remove = new SettingsIconButton(
        ui::AppIconName::x,
        [self, removeKey, scope, userId] {
            if (!self) return;
            self->runFor(removeKey, QStringLiteral("exception.remove"), [self, scope, userId] {
                return self->container()
                    .read(preferences::privacyControllerProvider.notifier())
                    .removeException(scope, userId);
            });
        },
        read(i18n::translatorProvider).t("privacy.exceptions.remove"),
        {.boxSize = boxSize, .iconSize = iconSize});
    remove->setObjectName(removeKey);
    remove->setEnabled(!busy_.contains(removeKey));
    return remove;
}

void PrivacySettingsTab::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::PrivacyState& s = read(preferences::privacyControllerProvider);
    auto& controller = container().read(preferences::privacyControllerProvider.notifier());
    QPointer<PrivacySettingsTab> self(this);
    if (!s.settings) {
        if (!s.error) {
            auto* spin = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400),
                                              std::chrono::seconds(1));
            spin->setObjectName(QStringLiteral("settings-privacy-loading"));
            column->addSpacing(40);
            column->addWidget(spin, 0, Qt::AlignHCenter);
            column->addSpacing(40);
        } else {
            auto* text = new ui::TextBox(tr.t("privacy.loadFailed"),
                                         ui::TextStyle::of(14).aligned(Qt::AlignCenter).ink(ui::Ink::n400));
            text->setObjectName(QStringLiteral("settings-privacy-error"));
            column->addSpacing(24);
            column->addWidget(text);
            column->addSpacing(10);
            auto* retry = settingsOutlineButton(tr.t("privacy.retry"), [&controller] {
                const state::Owner owner(controller.aliveToken());
                state::spawnFor(owner)(controller.load(), QStringLiteral("settings privacy.load"));
            });
            retry->setObjectName(QStringLiteral("settings-privacy-retry"));
            column->addWidget(retry, 0, Qt::AlignHCenter);
            column->addSpacing(24);
        }
        return;
    }
    const contracts::PrivacySettingsPayload& settings = *s.settings;
    if (platform::isMobileShell(this)) {
        buildPhone();
        return;
    }
    auto* intro = new ui::TextBox(tr.t("settings.privacy.hint"), ui::TextStyle::of(13.5).ink(ui::Ink::n400));
    intro->setObjectName(QStringLiteral("settings-privacy-hint"));
    column->addWidget(intro);
    column->addSpacing(12);
    for (const F field : privacyFieldsShown(settings, false)) {
        const PrivacyLevel level = addFieldRow(column, settings, field, false);
        const auto scope = privacyScopeOf(field);
        if (!scope || level == PrivacyLevel::everyone) continue;
        const QString scopeName = QLatin1String(privacyScopeName(*scope));
        column->addSpacing(12);
        column->addWidget(settingsGroupLabel(tr.t("privacy.exceptions.title"), 8));
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("privacy-exceptions-") + scopeName);
        auto* flow = new ui::WrapLayout(8, chips);
        for (const UserPayload& user : privacyExceptionsOf(settings, *scope)) {
            auto* chip = new FramedRow;
            chip->setObjectName(QStringLiteral("privacy-exception-chip:") + scopeName + u':' + user.id);
            auto* line = new QHBoxLayout(chip);
            line->setContentsMargins(6, 4, 4, 4);
            line->setSpacing(6);
            line->addWidget(userAvatar(container(), user, 20), 0, Qt::AlignVCenter);
            line->addWidget(new ui::TextBox(user.username, ui::TextStyle::of(13).lines(1).ink(ui::Ink::text)),
                            0, Qt::AlignVCenter);
            auto* remove = removeExceptionButton(*scope, user.id, 22, 12);
            remove->setFixedSize(22, 22);
            line->addWidget(remove, 0, Qt::AlignVCenter);
            flow->addWidget(chip);
        }
        const QString addKey = QStringLiteral("privacy-exception-add-") + scopeName;
        const PrivacyExceptionScope sc = *scope;
        auto* add = outlinePill(tr.t("privacy.exceptions.add"), 30, ui::AppIconName::plus, [self, sc] {
            if (self) self->pickException(sc);
        });
        add->setObjectName(addKey);
        add->setEnabled(!busy_.contains(addKey));
        flow->addWidget(add);
        column->addWidget(chips);
        column->addSpacing(8);
    }
    column->addSpacing(24);
    column->addWidget(settingsGroupLabel(tr.t("privacy.blocked.title"), 4));
    auto* blockedHint =
        new ui::TextBox(tr.t("privacy.blocked.hint"), ui::TextStyle::of(13).ink(ui::Ink::n400));
    column->addWidget(blockedHint);
    column->addSpacing(12);
    if (s.blocks.empty()) {
        auto* empty = new SettingsEmptyState(tr.t("privacy.blocked.empty"));
        empty->setObjectName(QStringLiteral("privacy-blocked-empty"));
        column->addWidget(empty);
        return;
    }
    for (const UserPayload& user : s.blocks) {
        auto* row = new FramedRow;
        row->setObjectName(QStringLiteral("privacy-blocked:") + user.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 10, 8);
        line->setSpacing(10);
        line->addWidget(userAvatar(container(), user, 32), 0, Qt::AlignVCenter);
        auto* name = new ui::TextBox(user.username, ui::TextStyle::of(14).lines(1).ink(ui::Ink::text));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1, Qt::AlignVCenter);
        const QString key = QStringLiteral("privacy-unblock-") + user.id;
        const QString userId = user.id;
        auto* unblock = outlinePill(tr.t("privacy.blocked.unblock"), 32, std::nullopt, [self, key, userId] {
            if (!self) return;
            self->runFor(key, QStringLiteral("unblock"), [self, userId] {
                return self->container()
                    .read(preferences::privacyControllerProvider.notifier())
                    .unblock(userId);
            });
        });
        unblock->setObjectName(key);
        unblock->setEnabled(!busy_.contains(key));
        line->addWidget(unblock, 0, Qt::AlignVCenter);
        column->addWidget(row);
        column->addSpacing(6);
    }
}

namespace {

// A tappable text in the accent (the phone's add and unblock actions).
ui::ChromeButton* textAction(const QString& label, std::function<void()> onTap) {
    auto* action = new ui::ChromeButton;
    action->setRadius(6);
    action->setDimWhenDisabled(true);
    action->setMinimumHeight(32);
    auto* row = action->contentLayout();
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(new ui::TextBox(label, ui::TextStyle::of(13.5, 500).lines(1).ink(ui::Ink::accent)), 0,
                   Qt::AlignVCenter);
    action->setOnTap(std::move(onTap));
    return action;
}

}  // namespace

void PrivacySettingsTab::buildPhone() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::PrivacyState& s = read(preferences::privacyControllerProvider);
    const contracts::PrivacySettingsPayload& settings = *s.settings;
    QPointer<PrivacySettingsTab> self(this);
    for (const F field : privacyFieldsShown(settings, true)) {
        const PrivacyLevel level = addFieldRow(column, settings, field, true);
        const auto scope = privacyScopeOf(field);
        if (!scope || level == PrivacyLevel::everyone) continue;
        // The exceptions block: its title with the add action on the right, then the users or the empty text.
        const QString scopeName = QLatin1String(privacyScopeName(*scope));
        const PrivacyExceptionScope sc = *scope;
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("privacy-exceptions-") + scopeName);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->addWidget(new ui::TextBox(tr.t("privacy.exceptions.title"),
                                        ui::TextStyle::of(13, 600).lines(1).ink(ui::Ink::n200)),
                        1, Qt::AlignVCenter);
        const QString addKey = QStringLiteral("privacy-exception-add-") + scopeName;
        auto* add = textAction(tr.t("privacy.exceptions.add"), [self, sc] {
            if (self) self->pickException(sc);
        });
        add->setObjectName(addKey);
        add->setEnabled(!busy_.contains(addKey));
        head->addWidget(add, 0, Qt::AlignVCenter);
        blockColumn->addLayout(head);
        const auto& users = privacyExceptionsOf(settings, *scope);
        if (users.empty()) {
            auto* empty =
                new ui::TextBox(tr.t("privacy.exceptions.empty"), ui::TextStyle::of(13).ink(ui::Ink::n500));
            empty->setObjectName(QStringLiteral("privacy-exceptions-empty-") + scopeName);
            blockColumn->addWidget(empty);
        }
        for (const UserPayload& user : users) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            line->addWidget(userAvatar(container(), user, 28), 0, Qt::AlignVCenter);
            auto* name = new ui::TextBox(user.username, ui::TextStyle::of(14).lines(1).ink(ui::Ink::text));
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name, 1, Qt::AlignVCenter);
            line->addWidget(removeExceptionButton(sc, user.id, 34, 16), 0, Qt::AlignVCenter);
            blockColumn->addLayout(line);
        }
        column->addSpacing(8);
        column->addWidget(new SettingsCard(block, 12, false, true));
        column->addSpacing(8);
    }
    column->addSpacing(12);
    column->addWidget(new SettingsFadeDivider);
    column->addSpacing(16);
    column->addWidget(new ui::TextBox(tr.t("privacy.blocked.title"),
                                      ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text)));
    column->addSpacing(4);
    column->addWidget(
        new ui::TextBox(tr.t("privacy.blocked.hint"), ui::TextStyle::of(13).ink(ui::Ink::n400)));
    column->addSpacing(12);
    if (s.blocks.empty()) {
        auto* empty = new SettingsEmptyState(tr.t("privacy.blocked.empty"));
        empty->setObjectName(QStringLiteral("privacy-blocked-empty"));
        column->addWidget(empty);
        return;
    }
    std::vector<QWidget*> rows;
    for (const UserPayload& user : s.blocks) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("privacy-blocked:") + user.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 8, 8);
        line->setSpacing(10);
        line->addWidget(userAvatar(container(), user, 36), 0, Qt::AlignVCenter);
        auto* name = new ui::TextBox(user.username, ui::TextStyle::of(15).lines(1).ink(ui::Ink::text));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1, Qt::AlignVCenter);
        const QString key = QStringLiteral("privacy-unblock-") + user.id;
        const QString userId = user.id;
        auto* unblock = textAction(tr.t("privacy.blocked.unblock"), [self, key, userId] {
            if (!self) return;
            self->runFor(key, QStringLiteral("unblock"), [self, userId] {
                return self->container()
                    .read(preferences::privacyControllerProvider.notifier())
                    .unblock(userId);
            });
        });
        unblock->setObjectName(key);
        unblock->setEnabled(!busy_.contains(key));
        line->addWidget(unblock, 0, Qt::AlignVCenter);
        rows.push_back(row);
    }
    column->addWidget(new SettingsCardList(std::move(rows)));
}

QWidget* makePrivacySection(QWidget* parent) {
    return new PrivacySettingsTab(parent);
}

}  // namespace talemo::settings
