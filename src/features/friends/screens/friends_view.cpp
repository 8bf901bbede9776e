#include "features/friends/screens/friends_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>
#include <exception>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friend_menu.h"
#include "features/friends/screens/friends_metrics.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_widgets.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_seats.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/language_texts.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::friends {

using contracts::UserPayload;

namespace {

using View = FriendsViewMetrics;

constexpr FriendsTabKind kTabs[] = {FriendsTabKind::online, FriendsTabKind::all, FriendsTabKind::pending,
                                    FriendsTabKind::blocked};

const ui::TextStyle kTabStyle = ui::TextStyle::of(View::tabText, 400, 1.21).lines(1);
const ui::TextStyle kTitleStyle =
    ui::TextStyle::of(View::title, 500, View::titleLineHeight).ink(ui::Ink::text).lines(1);
const ui::TextStyle kAddStyle = ui::TextStyle::of(View::addText, 500, 1.21).lines(1);

std::optional<QString> ownIdOf(const accounts::AuthState& s) {
    if (!s.user) return std::nullopt;
    return s.user->id;
}

// Runs an action of a row at once on behalf of `owner`, the controller it is for; a failure is logged and,
// while the view is shown, explained in a toast.
void fire(state::Owner owner, QPointer<QWidget> view, std::function<QCoro::Task<>()> action) {
    auto run = [](QPointer<QWidget> view, std::function<QCoro::Task<>()> action) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await action();
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        logging::AppLogger::root().warning(QStringLiteral("friendsView action.error: ") +
                                           state::errorText(failure));
        if (!view) co_return;
        const auto& env = ui::envOf(view);
        if (!env.translator()) co_return;
        ui::showStatusToast(
            view, refusalExplanation(*env.translator(), failure, i18n::trKey("member.actionFailed")));
    };
    state::spawnFor(std::move(owner))(run(std::move(view), std::move(action)),
                                      QStringLiteral("friendsView action"));
}

}  // namespace

HeaderFlags headerFlagsOf(HeaderFold fold) {
    switch (fold) {
        case HeaderFold::full:
            return {true, true, false, false};
        case HeaderFold::compactButton:
            return {true, true, true, false};
        case HeaderFold::tightTabs:
            return {true, true, true, true};
        case HeaderFold::noTitle:
            return {true, false, true, true};
        case HeaderFold::bare:
            return {false, false, true, true};
    }
    return {};
}

qreal desktopHeaderNeeds(HeaderFold fold, const std::vector<QString>& tabLabels, int incoming,
                         const QString& title, const QString& addLabel) {
    const HeaderFlags flags = headerFlagsOf(fold);
    qreal labels = 0;
    for (const QString& label : tabLabels) labels += measureText(label, kTabStyle, 0).width();
    if (incoming > 0) {
        const int digits = incoming >= 99 ? 3 : static_cast<int>(QString::number(incoming).size());
        labels += View::badgeRoom + View::badgeDigitRoom * (digits - 1);
    }
    const qreal padding = flags.tightTabs ? View::tightTabPadding : View::tabPadding;
    const qreal gap = flags.tightTabs ? View::tightTabsSpacing : View::tabsSpacing;
    const qreal tabs = labels + static_cast<qreal>(tabLabels.size()) * 2 * padding + 3 * gap;
    qreal head = 0;
    if (flags.icon)
        head = flags.title ? measureText(title, kTitleStyle, 0).width() + View::titleHeadRoom
                           : View::iconHeadRoom;
    const qreal button = flags.compactButton
                             ? View::compactAddWidth
                             : measureText(addLabel, kAddStyle, 0).width() + View::addLabelRoom;
    return tabs + head + View::addGap + button;
}

HeaderFold headerFoldFor(qreal width, const std::vector<QString>& tabLabels, int incoming,
                         const QString& title, const QString& addLabel) {
    for (HeaderFold fold : {HeaderFold::full, HeaderFold::compactButton, HeaderFold::tightTabs,
                            HeaderFold::noTitle, HeaderFold::bare}) {
        if (desktopHeaderNeeds(fold, tabLabels, incoming, title, addLabel) <= width) return fold;
    }
    return HeaderFold::bare;
}

FriendsView::FriendsView(QWidget* parent) : Screen(parent), phone_(platform::isMobileShell(this)) {
    setObjectName(QStringLiteral("friends-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (phone_) {
        buildPhoneBar();
    } else {
        buildHeader();
    }
    const int inset = phone_ ? View::phoneInset : View::inset;
    searchRow_ = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(inset, phone_ ? View::phoneSearchTop : View::searchTop, inset,
                                     View::searchBottom);
    const auto& env = ui::envOf(this);
    search_ = new SearchBox(
        env.text(i18n::trKey("friends.search")), QStringLiteral("friends-search"), [this] { markDirty(); },
        phone_ ? View::phoneSearchHeight : View::searchHeight);
    searchLayout->addWidget(search_);
    layout->addWidget(searchRow_);
    ui::followLanguage(this, [this](const i18n::Translator& tr) {
        search_->edit()->setPlaceholderText(tr.t("friends.search"));
        if (title_) title_->setText(tr.t("friends"));
        if (addLabel_) addLabel_->setText(tr.t("addFriend"));
        if (add_) add_->setTooltip(tr.t("addFriend"));
    });

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("friends-scroll"));
    ui::makePlainScroll(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the wheel scrolls it
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(inset, View::contentTop, inset, View::contentBottom);
    column_->setSpacing(0);
    buildAddCard();
    column_->addWidget(addCard_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    keyed_ = std::make_unique<ui::KeyedRows>(rows_);
    column_->addLayout(rows_);
    column_->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setAutoFillBackground(false);
    content->setAutoFillBackground(false);  // setWidget turns it on
    layout->addWidget(scroll_, 1);

    copyTimer_ = ui::kitClock().createTimer([self = QPointer<FriendsView>(this)] {
        if (!self) return;
        self->tagCopied_ = false;
        self->syncAddCard();
    });

    watch(i18n::translatorProvider);
    watch(friendsTabProvider);
    watch(state::select(friendListProvider, [](const FriendListState& s) { return s.friends; }));
    watch(state::select(friendRequestsProvider, [](const FriendRequestsState& s) { return s.pending; }));
    watch(state::select(accounts::authControllerProvider, ownIdOf));
    watch(state::select(preferences::privacyControllerProvider,
                        [](const preferences::PrivacyState& s) { return s.blocks; }));
    // Friends in voice are listed first, with their seat.
    watch(voice::friendsInVoiceProvider);
    refresh();
}

FriendsView::~FriendsView() = default;

void FriendsView::buildHeader() {
    const auto& env = ui::envOf(this);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("friends-header"));
    bar->setFixedHeight(View::headerHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(View::headerSide, 0, View::headerSide, 0);
    row->setSpacing(0);
    headerIcon_ = new ui::AppIcon(ui::AppIconName::friends, View::headerIcon);
    headerIcon_->setObjectName(QStringLiteral("friends-header-icon"));
    headerIcon_->setInk(ui::Ink::n300);
    row->addWidget(headerIcon_, 0, Qt::AlignVCenter);
    row->addSpacing(View::titleGap);
    title_ = new ui::TextBox(env.text(i18n::trKey("friends")), kTitleStyle);
    title_->setObjectName(QStringLiteral("friends-header-title"));
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addSpacing(View::tabsGap);
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setSpacing(View::tabsSpacing);
    for (FriendsTabKind kind : kTabs) {
        auto* tab = new ui::ChromeButton;
        tab->setObjectName(QStringLiteral("friends-tab:") + friendsTabName(kind));
        tab->setRadius(View::tabRadius);
        tab->setFixedHeight(View::tabHeight);
        tab->contentLayout()->setContentsMargins(View::tabPadding, 0, View::tabPadding, 0);
        tab->contentLayout()->setSpacing(View::tabSpacing);
        auto* label = new ui::TextBox(env.text(friendsTabLabelKey(kind)), kTabStyle);
        tab->contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
        if (kind == FriendsTabKind::pending) {
            pendingBadge_ = new ui::CountBadge(0, {});
            pendingBadge_->setObjectName(QStringLiteral("friends-pending-badge"));
            tab->contentLayout()->addWidget(pendingBadge_, 0, Qt::AlignVCenter);
        }
        QPointer<FriendsView> self(this);
        tab->setOnTap([self, kind] {
            if (self) self->container().read(friendsTabProvider.notifier()).select(kind);
        });
        tabs_.push_back(tab);
        tabLabels_.push_back(label);
        tabsRow->addWidget(tab, 0, Qt::AlignVCenter);
    }
    row->addLayout(tabsRow);
    row->addStretch(1);
    row->addSpacing(View::addGap);
    add_ = new ui::ChromeButton;
    add_->setObjectName(QStringLiteral("friends-add"));
    add_->setRadius(View::addRadius);
    add_->setFixedHeight(View::addHeight);
    add_->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    add_->setTooltip(env.text(i18n::trKey("addFriend")));
    add_->contentLayout()->setContentsMargins(View::addLeft, 0, View::addRight, 0);
    add_->contentLayout()->setSpacing(View::addSpacing);
    // Set in the ground's colour on the accent fill, as the primary buttons are: the accent is light in
    // some schemes, where white would not read.
    auto* plus = new ui::AppIcon(ui::AppIconName::userPlus, View::addIcon);
    plus->setInk(ui::Ink::bg);
    add_->contentLayout()->addWidget(plus, 0, Qt::AlignVCenter);
    addLabel_ = new ui::TextBox(env.text(i18n::trKey("addFriend")), kAddStyle.ink(ui::Ink::bg));
    add_->contentLayout()->addWidget(addLabel_, 0, Qt::AlignVCenter);
    add_->setOnTap([self = QPointer<FriendsView>(this)] {
        if (self) self->showAddForm();
    });
    row->addWidget(add_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

void FriendsView::buildPhoneBar() {
    const auto& env = ui::envOf(this);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("friends-phone-bar"));
    bar->setFixedHeight(View::phoneBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(View::phoneBarSide, 0, View::phoneBarSide, 0);
    row->setSpacing(View::phoneBarSpacing);
    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("friends-tab-strip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // swiped, not dragged by a bar
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->viewport()->setAutoFillBackground(false);
    auto* tabsBox = new QWidget;
    auto* tabsRow = new QHBoxLayout(tabsBox);
    tabsRow->setContentsMargins(0, 0, 0, 0);
    tabsRow->setSpacing(View::phoneTabsSpacing);
    for (FriendsTabKind kind : kTabs) {
        auto* tab = new ui::ChromeButton;
        tab->setObjectName(QStringLiteral("friends-tab:") + friendsTabName(kind));
        tab->setRadius(View::phoneTabRadius);
        tab->setFixedHeight(View::phoneTabHeight);
        tab->contentLayout()->setContentsMargins(View::phoneTabPadding, 0, View::phoneTabPadding, 0);
        tab->contentLayout()->setSpacing(View::phoneTabSpacing);
        auto* label = new ui::TextBox(env.text(friendsTabLabelKey(kind)),
                                      ui::TextStyle::of(View::phoneTabText, 500).lines(1));
        tab->contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
        ui::TextBox* count = nullptr;
        if (kind != FriendsTabKind::blocked) {
            count = new ui::TextBox({}, ui::TextStyle::of(View::phoneTabCount, 600).lines(1));
            count->setObjectName(QStringLiteral("friends-tab-count:") + friendsTabName(kind));
            tab->contentLayout()->addWidget(count, 0, Qt::AlignVCenter);
        }
        QPointer<FriendsView> self(this);
        tab->setOnTap([self, kind] {
            if (self) self->container().read(friendsTabProvider.notifier()).select(kind);
        });
        tabs_.push_back(tab);
        tabLabels_.push_back(label);
        tabCounts_.push_back(count);
        tabsRow->addWidget(tab, 0, Qt::AlignVCenter);
    }
    tabsRow->addStretch(1);
    strip->setWidget(tabsBox);
    strip->setAutoFillBackground(false);
    tabsBox->setAutoFillBackground(false);  // setWidget turns it on
    strip->setFixedHeight(View::phoneStripHeight);
    row->addWidget(strip, 1, Qt::AlignVCenter);
    add_ = new ui::ChromeButton;
    add_->setObjectName(QStringLiteral("friends-add"));
    add_->setFixedSize(View::phoneAdd, View::phoneAdd);
    add_->setRadius(View::phoneAddRadius);
    add_->setTooltip(env.text(i18n::trKey("addFriend")));
    auto* plus = new ui::AppIcon(ui::AppIconName::userPlus, View::phoneAddIcon);
    plus->setInk(ui::Ink::n200);
    add_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    add_->contentLayout()->addWidget(plus, 0, Qt::AlignCenter);
    add_->setOnTap([self = QPointer<FriendsView>(this)] {
        if (self) self->showAddForm();
    });
    row->addWidget(add_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

void FriendsView::syncPhoneBar(int present, int all) {
    const auto tr = read(i18n::translatorProvider);
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const bool selected = kTabs[i] == tab_;
        tabs_[i]->setBackgroundOf([selected](const ui::Tokens& t) {
            return std::optional<QColor>(selected ? ui::tint(t.accent, 0.2) : t.sunken);
        });
        tabLabels_[i]->setText(tr.t(friendsTabLabelKey(kTabs[i])));
        const auto labelStyle = tabLabels_[i]->style();
        tabLabels_[i]->setStyle(selected ? labelStyle.ink(ui::Ink::accent200)
                                         : labelStyle.ink(ui::Ink::n200));
        // A tab keeps its whole label and count; the strip scrolls instead of cutting them.
        tabLabels_[i]->setMinimumWidth(qCeil(measureText(tabLabels_[i]->text(), labelStyle, 0).width()));
        if (!tabCounts_[i]) continue;
        // Counted over the whole roster and request lists, not the filtered ones.
        const int count = kTabs[i] == FriendsTabKind::online ? present
                          : kTabs[i] == FriendsTabKind::all  ? all
                                                             : incoming_;
        tabCounts_[i]->setVisible(count >= 1);
        tabCounts_[i]->setText(QString::number(count));
        tabCounts_[i]->setMinimumWidth(
            qCeil(measureText(tabCounts_[i]->text(), tabCounts_[i]->style(), 0).width()));
        const auto countStyle = tabCounts_[i]->style();
        tabCounts_[i]->setStyle(selected ? countStyle.ink(ui::Ink::accent) : countStyle.ink(ui::Ink::n400));
    }
}

void FriendsView::paintEvent(QPaintEvent*) {
    // The phone shell's screens lie on the phone ground; the desktop view shows the content area's.
    if (phone_) QPainter(this).fillRect(rect(), ui::tokensOf(this).bg);
}

void FriendsView::buildAddCard() {
    addCard_ = new QWidget;
    addCard_->setObjectName(QStringLiteral("friends-add-card"));
    auto* card = new QVBoxLayout(addCard_);
    card->setContentsMargins(0, View::cardTop, 0, View::cardBottom);
    card->setSpacing(View::cardSpacing);
    auto* cardTitle = new ui::TextBox({}, ui::TextStyle::of(View::cardTitle, 600)
                                              .spacing(View::cardTitleLetterSpacing)
                                              .caps()
                                              .ink(ui::Ink::text)
                                              .lines(1));
    card->addWidget(cardTitle);
    selfTagRow_ = new QWidget;
    auto* tagRow = new QHBoxLayout(selfTagRow_);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagRow->setSpacing(View::tagRowSpacing);
    auto* yourTag = new ui::TextBox({}, ui::TextStyle::of(View::tagText).ink(ui::Ink::n300).lines(1));
    tagRow->addWidget(yourTag, 0, Qt::AlignVCenter);
    selfTag_ = new ui::ChromeButton;
    selfTag_->setRadius(View::tagChipRadius);
    selfTag_->contentLayout()->setContentsMargins(View::tagChipSide, View::tagChipTopBottom,
                                                  View::tagChipSide, View::tagChipTopBottom);
    selfTagText_ = new ui::TextBox({}, ui::TextStyle::of(View::tagText, 500).ink(ui::Ink::accent).lines(1));
    selfTagText_->setObjectName(QStringLiteral("friends-self-tag-text"));
    selfTag_->contentLayout()->addWidget(selfTagText_);
    selfTag_->setObjectName(QStringLiteral("friends-self-tag"));
    tagRow->addWidget(selfTag_, 0, Qt::AlignVCenter);
    tagRow->addStretch(1);
    card->addWidget(selfTagRow_);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(View::fieldSpacing);
    QPointer<FriendsView> self(this);
    tagField_ = new TagField(
        {},
        [self] {
            if (!self || !self->addError_) return;
            self->addError_.reset();
            self->syncAddCard();
        },
        [self] {
            if (self) self->sendRequest();
        });
    fieldRow->addWidget(tagField_, 1);
    auto* submit = ui::makePrimaryButton({}, [self] {
        if (self) self->sendRequest();
    });
    submit->setObjectName(QStringLiteral("friends-add-submit"));
    fieldRow->addWidget(submit, 0, Qt::AlignVCenter);
    card->addLayout(fieldRow);
    addErrorLine_ = ui::makeModalErrorText({});
    addErrorLine_->setObjectName(QStringLiteral("friends-add-error"));
    card->addWidget(addErrorLine_);
    auto* hint = new ui::TextBox({}, ui::TextStyle::of(View::hint).ink(ui::Ink::n400));
    card->addWidget(hint);
    ui::followLanguage(this, [this, cardTitle, yourTag, submit, hint](const i18n::Translator& tr) {
        cardTitle->setText(tr.t("addFriend"));
        yourTag->setText(tr.t("friends.yourTag"));
        selfTag_->setTooltip(tr.t("friends.copyTag"));
        tagField_->edit()->setPlaceholderText(tr.t("friends.addTagPlaceholder"));
        submit->setLabel(tr.t("friends.addSubmit"));
        hint->setText(tr.t("friends.addTagHint"));
    });
}

void FriendsView::syncAddCard() {
    const auto& env = ui::envOf(this);
    const auto auth = read(accounts::authControllerProvider);
    const QString tag =
        auth.user ? contracts::userTag(auth.user->username, auth.user->discriminator) : QString();
    selfTagRow_->setVisible(!tag.isEmpty());
    selfTagText_->setText(tagCopied_ ? env.text(i18n::trKey("friends.tagCopied")) : tag);
    QPointer<FriendsView> self(this);
    selfTag_->setOnTap([self, tag] {
        if (self) self->copyTag(tag);
    });
    tagField_->setError(addError_.has_value());
    addErrorLine_->setVisible(addError_.has_value());
    if (addError_) addErrorLine_->setText(env.text(*addError_));
}

void FriendsView::copyTag(const QString& tag) {
    QGuiApplication::clipboard()->setText(tag);
    tagCopied_ = true;
    copyTimer_->stop();
    copyTimer_->start(std::chrono::seconds(2));
    syncAddCard();
}

void FriendsView::sendRequest() {
    const QString text = tagField_->edit()->text().trimmed();
    if (text.isEmpty() || sending_) return;
    if (!contracts::parseUserTag(text)) {
        addError_ = i18n::trKey("friends.error.badTag");
        syncAddCard();
        return;
    }
    sending_ = true;
    auto run = [](QPointer<FriendsView> self, state::ProviderContainer* container,
                  QString tag) -> QCoro::Task<> {
        std::optional<const char*> error;
        try {
            auto send = container->read(friendRequestsProvider.notifier()).sendFriendRequest(tag);
            co_await std::move(send);
        } catch (...) {
            error = friendRequestErrorKey(std::current_exception());
        }
        if (!self) co_return;
        self->sending_ = false;
        if (error) {
            self->addError_ = *error;
        } else {
            self->addError_.reset();
            self->tagField_->edit()->clear();
            ui::ToastOptions success;
            success.kind = ui::StatusToastKind::success;
            ui::showStatusToast(self, ui::envOf(self).text(i18n::trKey("friends.requestSent")), success);
        }
        self->syncAddCard();
    };
    state::spawnFor(this)(run(QPointer<FriendsView>(this), &container(), text),
                          QStringLiteral("friends request"));
}

void FriendsView::showAddForm() {
    container().read(friendsTabProvider.notifier()).select(FriendsTabKind::pending);
    QPointer<FriendsView> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->tagField_->edit()->setFocus(Qt::OtherFocusReason);
    });
}

void FriendsView::openDm(const QString& userId) {
    openFriendChat(this, userId, QStringLiteral("friendsView openDm.error: "));
}

void FriendsView::mutualFor(const QString& userId) {
    if (mutual_.count(userId)) return;
    mutual_[userId] = std::nullopt;
    auto run = [](QPointer<FriendsView> self, net::PeopleOps ops, QString userId) -> QCoro::Task<> {
        try {
            auto call = ops.mutualServers(userId);
            auto list = co_await std::move(call);
            if (!self) co_return;
            self->mutual_[userId] = std::move(list);
            self->markDirty();
        } catch (...) {
            // The subtitle goes without the shared servers.
        }
    };
    state::spawnFor(this)(run(QPointer<FriendsView>(this), read(net::peopleOpsProvider), userId),
                          QStringLiteral("friendsView mutual"));
}

void FriendsView::refresh() {
    const auto tr = read(i18n::translatorProvider);
    tab_ = read(friendsTabProvider);
    const auto friendsState = read(friendsControllerProvider);
    const auto own = ownIdOf(read(accounts::authControllerProvider));
    incoming_ = 0;
    if (own) {
        for (const auto& request : friendsState.pending) {
            if (request.to.id == *own) ++incoming_;
        }
    }
    searchRow_->setVisible(tab_ != FriendsTabKind::pending);
    addCard_->setVisible(tab_ == FriendsTabKind::pending);
    if (phone_) {
        int present = 0;
        for (const auto& user : friendsState.friends) present += isPresent(user.status) ? 1 : 0;
        syncPhoneBar(present, static_cast<int>(friendsState.friends.size()));
        syncAddCard();
        rebuildList();
        return;
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const bool selected = kTabs[i] == tab_;
        tabs_[i]->setBackgroundOf([selected](const ui::Tokens& t) {
            return selected ? std::optional<QColor>(t.sunken) : std::nullopt;
        });
        tabLabels_[i]->setText(tr.t(friendsTabLabelKey(kTabs[i])));
        tabLabels_[i]->setStyle(kTabStyle.ink(selected ? ui::Ink::text : ui::Ink::n300));
        // A label keeps its whole width; the header folds instead of cutting it.
        tabLabels_[i]->setMinimumWidth(qCeil(measureText(tabLabels_[i]->text(), kTabStyle, 0).width()));
    }
    pendingBadge_->setCount(incoming_);
    pendingBadge_->setVisible(incoming_ > 0);
    syncAddCard();
    placeHeader();
    rebuildList();
}

void FriendsView::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    placeHeader();
}

void FriendsView::placeHeader() {
    if (phone_) return;  // the phone strip scrolls instead of folding
    std::vector<QString> labels;
    for (auto* label : tabLabels_) labels.push_back(label->text());
    // The room of the bar inside its insets of 20.
    fold_ =
        headerFoldFor(width() - 2 * View::headerSide, labels, incoming_, title_->text(), addLabel_->text());
    const HeaderFlags flags = headerFlagsOf(fold_);
    headerIcon_->setVisible(flags.icon);
    title_->setVisible(flags.title);
    addLabel_->setVisible(!flags.compactButton);
    add_->contentLayout()->setContentsMargins(flags.compactButton ? View::compactAddSide : View::addLeft, 0,
                                              flags.compactButton ? View::compactAddSide : View::addRight, 0);
    for (auto* tab : tabs_)
        tab->contentLayout()->setContentsMargins(
            flags.tightTabs ? View::tightTabPadding : View::tabPadding, 0,
            flags.tightTabs ? View::tightTabPadding : View::tabPadding, 0);
}

// ---- rows by key

namespace {
struct PersonLook {
    UserPayload user;
    QString name;
    QString subtitle;
    QStringList buttons;
    bool operator==(const PersonLook&) const = default;
};
}  // namespace

template <class D, class Make>
void FriendsView::put(const QString& key, D look, Make make) {
    keyed_->put(key, std::move(look), std::move(make));
}

// A gap of `height` before the row of `key`.
void FriendsView::putGap(const QString& key, int height) {
    put(QStringLiteral("friends-gap:") + key, height, [height] {
        auto* gap = new QWidget;
        gap->setFixedHeight(height);
        return gap;
    });
}

void FriendsView::addEmpty(const QString& key, const QString& text) {
    putGap(key, View::emptyGap);
    put(key, text, [key, text] {
        auto* line = new ui::TextBox(
            text, ui::TextStyle::of(View::emptyText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
        line->setObjectName(key);
        line->setContentsMargins(0, View::emptyTop, 0, 0);
        return line;
    });
}

void FriendsView::addGroupHeader(const QString& key, const QString& label, int count, bool second) {
    const QString text = label.toUpper() + QStringLiteral(" \u2014 ") + QString::number(count);
    putGap(key, (second ? View::secondGroupAbove : 0) + View::groupAbove);
    put(key, text, [text] {
        return new ui::TextBox(text, ui::TextStyle::of(View::groupText, 600)
                                         .spacing(View::groupLetterSpacing)
                                         .ink(ui::Ink::n400)
                                         .lines(1));
    });
    putGap(key + QStringLiteral(":after"), View::groupBelow);
}

void FriendsView::rebuildList() {
    keyed_->begin();
    switch (tab_) {
        case FriendsTabKind::online:
            rosterPanel(false);
            break;
        case FriendsTabKind::all:
            rosterPanel(true);
            break;
        case FriendsTabKind::pending:
            pendingPanel();
            break;
        case FriendsTabKind::blocked:
            blockedPanel();
            break;
    }
    keyed_->end();
}

void FriendsView::rosterPanel(bool all) {
    const auto tr = read(i18n::translatorProvider);
    const auto friendsState = read(friendsControllerProvider);
    const QString query = search_->text();
    // Each friend's nickname is followed, also of those the search hides, which a nickname may bring back.
    for (const auto& user : friendsState.friends) names_.watch(*this, user.id);
    const auto groups = rosterGroups(friendsState.friends, read(voice::friendsInVoiceProvider), all, query,
                                     tr.language(), preferences::LocalNicknames::current());
    if (groups.present.empty() && groups.offline.empty()) {
        const char* key = !query.isEmpty() ? i18n::trKey("dm.new.empty")
                          : all            ? i18n::trKey("friends.empty.all")
                                           : i18n::trKey("friends.empty.online");
        addEmpty(QStringLiteral("friends-empty"), tr.t(key));
        return;
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
    QPointer<FriendsView> self(this);
    auto rowOf = [&](const RosterEntry& entry, bool dimmed) {
        FriendRowData row;
        row.user = entry.user;
        row.name = entry.name;
        row.avatarUrl = net::mediaObjectUrlIn(container(), entry.user.avatarId);
        row.seat = entry.seat;
        row.dimmed = dimmed;
        const QString seen =
            entry.user.lastSeenAt ? ui::formatLastSeen(tr, *entry.user.lastSeenAt, now) : QString();
        if (!isPresent(entry.user.status) && !seen.isEmpty()) {
            row.line = {PeerStatusKind::lastSeen, tr.t("friends.lastSeen", {{"when", seen}}),
                        PeerTone::quiet};
        } else {
            PeerFacts facts;
            facts.status = entry.user.status;
            if (entry.seat)
                facts.voice =
                    PeerVoice{entry.seat->channelId, entry.seat->channel, false, entry.seat->streaming};
            row.line = peerStatusLine(facts, now, tr, false, {.streaming = true, .withYou = false});
        }
        row.messageLabel = tr.t("friends.action.message");
        row.callLabel = tr.t("friends.action.call");
        row.moreLabel = tr.t("friends.action.more");
        row.phone = phone_;
        const QString id = entry.user.id;
        const UserPayload user = entry.user;
        const QString name = entry.name;
        FriendRow::Actions actions;
        actions.open = [self, id] {
            if (self) self->openDm(id);
        };
        actions.call = [self, id, username = entry.user.username] {
            if (self) callFriend(self, id, username);
        };
        actions.menu = [self, user, name](std::optional<QRectF> anchor,
                                          std::optional<QPoint> at) -> ui::Layer* {
            if (!self) return nullptr;
            return showFriendMenu(self, name, user, anchor, at);
        };
        // Made inside the list, so that the row takes the window's scheme for its colours.
        QWidget* parent = scroll_->widget();
        put(QStringLiteral("friend-row:") + id, row,
            [&row, &actions, parent] { return new FriendRow(row, std::move(actions), parent); });
    };
    if (!groups.present.empty()) {
        addGroupHeader(QStringLiteral("friends-group:online"), tr.t("online"),
                       static_cast<int>(groups.present.size()), false);
        for (const auto& entry : groups.present) rowOf(entry, false);
    }
    if (!groups.offline.empty()) {
        addGroupHeader(QStringLiteral("friends-group:offline"), tr.t("offline"),
                       static_cast<int>(groups.offline.size()), !groups.present.empty());
        for (const auto& entry : groups.offline) rowOf(entry, true);
    }
}

void FriendsView::pendingPanel() {
    const auto tr = read(i18n::translatorProvider);
    const auto friendsState = read(friendsControllerProvider);
    const auto own = ownIdOf(read(accounts::authControllerProvider));
    std::vector<contracts::PendingRequestPayload> incoming, outgoing;
    if (own) {
        for (const auto& request : friendsState.pending) {
            if (request.to.id == *own)
                incoming.push_back(request);
            else if (request.from.id == *own)
                outgoing.push_back(request);
        }
    }
    for (const auto& request : incoming) names_.watch(*this, request.from.id);
    for (const auto& request : outgoing) names_.watch(*this, request.to.id);
    if (incoming.empty() && outgoing.empty()) {
        addEmpty(QStringLiteral("friends-pending-empty"), tr.t("friends.noPendingRequests"));
        return;
    }
    const auto& nicknames = preferences::LocalNicknames::current();
    QPointer<FriendsView> self(this);
    auto& controller = container().read(friendRequestsProvider.notifier());
    QPointer<QWidget> view(this);
    auto pill = [](const QString& label, const QString& key, bool primary, std::function<void()> tap) {
        ui::AppButton::Options look;
        look.kind = primary ? ui::AppButtonKind::primary : ui::AppButtonKind::outline;
        look.size = ui::AppButtonSize::small;
        auto* button = new ui::AppButton(label, std::move(tap), look);
        button->setObjectName(key);
        return button;
    };
    auto* controllerPtr = &controller;
    if (!incoming.empty()) {
        addGroupHeader(QStringLiteral("friends-group:incoming"), tr.t("friends.pending.incoming"),
                       static_cast<int>(incoming.size()), false);
        for (const auto& request : incoming) {
            const UserPayload& user = request.from;
            mutualFor(user.id);
            QStringList parts;
            const QString tag = contracts::tagSubtitle(user.username, user.discriminator);
            if (!tag.isEmpty()) parts << tag;
            const auto found = mutual_.find(user.id);
            if (found != mutual_.end() && found->second && !found->second->empty()) {
                const auto& servers = *found->second;
                parts << (servers.size() == 1
                              ? tr.t("friends.mutual.one", {{"name", servers.front().name}})
                              : tr.plural("friends.mutual.many", static_cast<int>(servers.size())));
            }
            const QString id = user.id;
            const QString name = localNameOf(user, nicknames);
            const QString subtitle = parts.join(QStringLiteral(" · "));
            const QString acceptLabel = tr.t("friends.accept");
            const QString rejectLabel = tr.t("friends.reject");
            put(QStringLiteral("pending-row:") + id,
                PersonLook{user, name, subtitle, {acceptLabel, rejectLabel}}, [&] {
                    auto* accept = pill(
                        acceptLabel, QStringLiteral("pending-accept:") + id, true, [view, controllerPtr, id] {
                            fire(controllerPtr->aliveToken(), view,
                                 [controllerPtr, id] { return controllerPtr->acceptFriend(id); });
                        });
                    auto* reject = pill(rejectLabel, QStringLiteral("pending-reject:") + id, false,
                                        [view, controllerPtr, id] {
                                            fire(controllerPtr->aliveToken(), view, [controllerPtr, id] {
                                                return controllerPtr->cancelFriendRequest(id);
                                            });
                                        });
                    auto* row = new PersonRow(user, name, subtitle, {accept, reject},
                                              net::mediaObjectUrlIn(container(), user.avatarId));
                    row->setObjectName(QStringLiteral("pending-row:") + id);
                    return row;
                });
        }
    }
    if (!outgoing.empty()) {
        addGroupHeader(QStringLiteral("friends-group:outgoing"), tr.t("friends.pending.outgoing"),
                       static_cast<int>(outgoing.size()), !incoming.empty());
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
        for (const auto& request : outgoing) {
            const UserPayload& user = request.to;
            const QString id = user.id;
            const QString name = localNameOf(user, nicknames);
            const QString subtitle =
                tr.t("friends.requestSentAgo", {{"when", ui::formatLastSeen(tr, request.createdAt, now)}});
            const QString cancelLabel = tr.t("friends.cancelRequest");
            put(QStringLiteral("pending-row:") + id, PersonLook{user, name, subtitle, {cancelLabel}}, [&] {
                auto* cancel = pill(
                    cancelLabel, QStringLiteral("pending-cancel:") + id, false, [view, controllerPtr, id] {
                        fire(controllerPtr->aliveToken(), view,
                             [controllerPtr, id] { return controllerPtr->cancelFriendRequest(id); });
                    });
                auto* row = new PersonRow(user, name, subtitle, {cancel},
                                          net::mediaObjectUrlIn(container(), user.avatarId));
                row->setObjectName(QStringLiteral("pending-row:") + id);
                return row;
            });
        }
    }
}

void FriendsView::blockedPanel() {
    const auto tr = read(i18n::translatorProvider);
    const auto blocks = read(preferences::privacyControllerProvider).blocks;
    const QString query = search_->text();
    const auto& nicknames = preferences::LocalNicknames::current();
    std::vector<UserPayload> shown;
    for (const auto& user : blocks) {
        names_.watch(*this, user.id);
        if (personMatches(user, localNameOf(user, nicknames), query)) shown.push_back(user);
    }
    if (shown.empty()) {
        addEmpty(QStringLiteral("friends-blocked-empty"),
                 tr.t(!query.isEmpty() ? i18n::trKey("dm.new.empty") : i18n::trKey("privacy.blocked.empty")));
        return;
    }
    addGroupHeader(QStringLiteral("friends-group:blocked"), tr.t("friends.tab.blocked"),
                   static_cast<int>(shown.size()), false);
    QPointer<QWidget> view(this);
    auto* blockList = &container().read(preferences::privacyControllerProvider.notifier());
    for (const auto& user : shown) {
        const QString id = user.id;
        const QString name = localNameOf(user, nicknames);
        const QString subtitle = contracts::tagSubtitle(user.username, user.discriminator);
        const QString unblockLabel = tr.t("privacy.blocked.unblock");
        put(QStringLiteral("blocked-row:") + id, PersonLook{user, name, subtitle, {unblockLabel}}, [&] {
            ui::AppButton::Options look;
            look.kind = ui::AppButtonKind::outline;
            look.size = ui::AppButtonSize::small;
            auto* unblock = new ui::AppButton(
                unblockLabel,
                [view, blockList, id] {
                    fire(blockList->aliveToken(), view, [blockList, id] { return blockList->unblock(id); });
                },
                look);
            unblock->setObjectName(QStringLiteral("unblock:") + id);
            auto* row = new PersonRow(user, name, subtitle, {unblock},
                                      net::mediaObjectUrlIn(container(), user.avatarId));
            row->setObjectName(QStringLiteral("blocked-row:") + id);
            return row;
        });
    }
}

}  // namespace talemo::friends
