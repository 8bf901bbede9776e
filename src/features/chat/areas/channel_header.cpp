#include "features/chat/areas/channel_header.h"

#include <QHBoxLayout>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/conversations/data/typing.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/dialogs/server_rights.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/sidebar_menus.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/placement.h"

namespace talemo::chat {

namespace {

QDateTime wallNow(const ui::Screen& screen) {
    return QDateTime::fromMSecsSinceEpoch(screen.read(state::clockProvider)->wallNowMs(), QTimeZone::utc());
}

}  // namespace

TypingWordsLine::TypingWordsLine(QString who, QString doing, qreal fontSize, QWidget* parent)
    : QWidget(parent), who_(std::move(who)), doing_(std::move(doing)), fontSize_(fontSize) {
    setObjectName(QStringLiteral("channel-typing"));
    const ui::TextStyle style =
        ui::TextStyle::of(fontSize_, 400, HeaderBarMetrics::subtitleLineHeight).lines(1).ink(ui::Ink::accent);
    whoBox_ = new ui::TextBox(who_, style, this);
    whoBox_->setObjectName(QStringLiteral("channel-typing-who"));
    doingBox_ = new ui::TextBox(doing_, style, this);
    doingBox_->setObjectName(QStringLiteral("channel-typing-doing"));
    wholeBox_ = new ui::TextBox(who_ + doing_, style, this);
    wholeBox_->setObjectName(QStringLiteral("channel-typing-text"));
    setFixedHeight(static_cast<int>(std::ceil(fontSize_ * HeaderBarMetrics::subtitleLineHeight)));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(0);
    arrange();
}

QSize TypingWordsLine::sizeHint() const {
    const ui::TextStyle style =
        ui::TextStyle::of(fontSize_, 400, HeaderBarMetrics::subtitleLineHeight).lines(1);
    return QSize(static_cast<int>(std::ceil(ui::measureText(who_ + doing_, style, 0).width())) + 1, height());
}

void TypingWordsLine::resizeEvent(QResizeEvent*) {
    arrange();
}

void TypingWordsLine::arrange() {
    const ui::TextStyle style =
        ui::TextStyle::of(fontSize_, 400, HeaderBarMetrics::subtitleLineHeight).lines(1);
    const int doingWidth = static_cast<int>(std::ceil(ui::measureText(doing_, style, 0).width()));
    const int whoWidth = static_cast<int>(std::ceil(ui::measureText(who_, style, 0).width()));
    // The names shrink first; when not even the verb fits, one cut line of the whole sentence.
    split_ = !who_.isEmpty() && doingWidth < width();
    whoBox_->setVisible(split_);
    doingBox_->setVisible(split_);
    wholeBox_->setVisible(!split_);
    const int h = height();
    if (split_) {
        const int shownWho = std::min(whoWidth + 1, width() - doingWidth);
        whoBox_->setGeometry(0, 0, shownWho, h);
        doingBox_->setGeometry(shownWho, 0, doingWidth + 1, h);
    } else {
        wholeBox_->setGeometry(0, 0, width(), h);
    }
}

TypingSubtitle::TypingSubtitle(std::optional<QString> conversationId, std::function<QWidget*()> fallback,
                               qreal fontSize, QWidget* parent)
    : Screen(parent),
      conversationId_(std::move(conversationId)),
      fallback_(std::move(fallback)),
      fontSize_(fontSize) {
    setObjectName(QStringLiteral("header-subtitle"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    fade_ = new ui::HeaderLineFade(this);
    box->addWidget(fade_);
    setFixedHeight(static_cast<int>(std::ceil(fontSize_ * HeaderBarMetrics::subtitleLineHeight)));
    watch(conversations::typingControllerProvider);
    watch(servers::serverDisplayNamesProvider);
    watch(i18n::translatorProvider);
    refresh();
}

QString TypingSubtitle::shownKey() const {
    return shown_;
}

void TypingSubtitle::resetFallback() {
    if (shown_ != QLatin1String("subtitle-rest")) return;
    shown_.clear();
    refresh();
}

void TypingSubtitle::refresh() {
    const conversations::TypingState typing = read(conversations::typingControllerProvider);
    const QDateTime now = wallNow(*this);
    const QStringList typists = conversationId_ ? typing.typistsFor(*conversationId_, now) : QStringList();
    std::optional<conversations::TypingWords> words;
    if (!typists.isEmpty()) {
        const auto names = read(servers::serverDisplayNamesProvider);
        QStringList shown;
        for (const QString& id : typists) shown.push_back(names.value(id).value_or(QStringLiteral("…")));
        words = conversations::typingWords(read(i18n::translatorProvider),
                                           typing.sharedKindOf(*conversationId_, typists, now), shown);
    }
    if (!words) {
        if (shown_ == QLatin1String("subtitle-rest")) return;
        shown_ = QStringLiteral("subtitle-rest");
        QWidget* line = fallback_ ? fallback_() : new QWidget;
        line->setObjectName(shown_);
        fade_->setLine(line);
        return;
    }
    const QString sentence = words->who + words->doing;
    const QString key = QStringLiteral("subtitle-typing:") + sentence;
    if (key == shown_) return;
    shown_ = key;
    auto* line = new QWidget;
    line->setObjectName(key);
    auto* box = new QHBoxLayout(line);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new TypingWordsLine(words->who, words->doing, fontSize_, line));
    fade_->setLine(line);
}

ChannelHeader::ChannelHeader(contracts::ChannelPayload channel, QWidget* parent)
    : Screen(parent), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("channel-header"));
    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(HeaderBarMetrics::titleGap);
    column->addStretch(1);
    name_ = new ui::ChannelNameText(
        {}, ui::TextStyle::of(HeaderBarMetrics::titleText, 500).lines(1).ink(ui::Ink::text), content);
    name_->setObjectName(QStringLiteral("channel-header-name"));
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name_);
    subtitle_ = new TypingSubtitle(
        channel_.conversationId,
        [this]() -> QWidget* {
            const QString topic = channel_.topic.value_or(QString()).trimmed();
            auto* line = new ui::TextBox(
                topic.isEmpty() ? fallbackText_ : topic,
                ui::TextStyle::of(HeaderBarMetrics::subtitleText, 400, HeaderBarMetrics::subtitleLineHeight)
                    .lines(1)
                    .ink(ui::Ink::n400));
            auto* inner = new QWidget;
            auto* box = new QHBoxLayout(inner);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(line);
            line->setObjectName(topic.isEmpty() ? QStringLiteral("channel-header-server")
                                                : QStringLiteral("channel-header-topic"));
            if (!topic.isEmpty()) ui::setPlainToolTip(line, topic);
            return inner;
        },
        HeaderBarMetrics::subtitleText, content);
    column->addWidget(subtitle_);
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addSpacing(HeaderBarMetrics::trailingGap);
    bell_ = new ui::SidebarIconButton(
        ui::AppIconName::bell, {}, [this] { openNotifyMenu(); }, ChannelHeaderMetrics::bellIcon, 0, {},
        content);
    bell_->setObjectName(QStringLiteral("channel-header-bell"));
    row->addWidget(bell_, 0, Qt::AlignVCenter);
    using Bar = HeaderBarMetrics;
    auto* bar = new ui::CenterHeaderBar(content, QMargins(Bar::leftInset, 0, Bar::rightInset, 0), Bar::height,
                                        false, this);
    bar->setFixedHeight(Bar::height);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(bar);
    setFixedHeight(Bar::height);

    watch(i18n::translatorProvider);
    watch(conversations::mutesControllerProvider);
    watch(servers::selfRightsDetailProvider);
    watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    }));
    refresh();
}

void ChannelHeader::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto detail = read(servers::selfRightsDetailProvider);
    name_->setText(QStringLiteral("# ") + channel_.name);
    const QString serverName = detail ? detail->name : QString();
    if (serverName != fallbackText_) {
        fallbackText_ = serverName;
        subtitle_->resetFallback();
    }
    const auto level = servers::channelNotifyLevel(read(conversations::mutesControllerProvider), channel_.id,
                                                   QDateTime::currentDateTimeUtc());
    bell_->setTooltip(tr.t("notifications"));
    for (QWidget* child : bell_->findChildren<QWidget*>()) {
        if (auto* icon = dynamic_cast<ui::AppIcon*>(child))
            icon->setIcon(level == servers::ChannelNotifyLevel::mentions ? ui::AppIconName::bell
                                                                         : ui::AppIconName::bellOff);
    }
    const auto auth = read(accounts::authControllerProvider);
    const std::optional<QString> self = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    const bool manage = detail && permissions::can(detail.get(), self, QStringLiteral("manage_channels"));
    if (manage && !settings_) {
        auto* row = static_cast<QHBoxLayout*>(bell_->parentWidget()->layout());
        row->addSpacing(ChannelHeaderMetrics::settingsGap);
        settings_ = new ui::SidebarIconButton(
            ui::AppIconName::hash, tr.t("channel.settingsTitle"),
            [this] {
                const auto now = read(servers::selfRightsDetailProvider);
                if (!now) return;
                shell_slots::ShellSlotArgs args;
                args.serverId = now->id;
                args.channelId = channel_.id;
                shell_slots::openShell(shell_slots::ShellOpener::channelSettings, container(), this, args);
            },
            ChannelHeaderMetrics::settingsIcon, 0, {}, bell_->parentWidget());
        settings_->setObjectName(QStringLiteral("channel-header-settings"));
        row->addWidget(settings_, 0, Qt::AlignVCenter);
    } else if (!manage && settings_) {
        delete settings_;
        settings_ = nullptr;
    }
    if (settings_) settings_->setTooltip(tr.t("channel.settingsTitle"));
}

void ChannelHeader::openNotifyMenu() {
    bell_->setForcePressed(true);
    ui::Layer* menu =
        servers::showChannelNotifyMenu(bell_, ui::globalRectOf(bell_), channel_.id, channel_.name);
    QPointer<ui::SidebarIconButton> bell(bell_);
    if (menu) {
        QObject::connect(menu, &ui::Layer::closed, bell_, [bell] {
            if (bell) bell->setForcePressed(false);
        });
    } else {
        bell_->setForcePressed(false);
    }
}

}  // namespace talemo::chat
