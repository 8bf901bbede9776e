#include "features/friends/screens/new_dm_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_metrics.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_widgets.h"
#include "features/preferences/local_nicknames.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_seats.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::friends {

using contracts::UserPayload;

namespace {

using NewDm = NewDmDialogMetrics;

// One friend: the avatar, the name over the status line, and a caret.
ui::ChromeButton* newDmRow(const UserPayload& user, const QString& name, const PeerStatus& line,
                           std::function<void()> onTap, QWidget* parent) {
    // Made inside the list, so that the colours below are the window's scheme.
    auto* row = new ui::ChromeButton(parent);
    row->setObjectName(QStringLiteral("new-dm-row:") + user.id);
    row->setRadius(NewDm::rowRadius);
    row->setMinimumHeight(NewDm::rowHeight);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(NewDm::rowSide, NewDm::rowSide, NewDm::rowRight, NewDm::rowSide);
    layout->setSpacing(NewDm::rowSpacing);
    ui::AvatarSpec look;
    look.name = name;
    look.userId = user.id;
    look.size = NewDm::avatar;
    look.status = user.status.value_or(QString());
    look.dotBorderColor = ui::tokensOf(row).surface;  // the ring of the dot takes the dialog's card colour
    layout->addWidget(new ui::Avatar(look), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(NewDm::nameGap);
    text->addWidget(new ui::TextBox(name, ui::TextStyle::of(NewDm::name, 500).ink(ui::Ink::text).lines(1)));
    auto* status = new ui::TextBox(line.text, ui::TextStyle::of(NewDm::status).lines(1));
    status->setObjectName(QStringLiteral("new-dm-status:") + user.id);
    status->setStyle(status->style().ink(peerToneColour(ui::tokensOf(row), line.tone)));
    text->addWidget(status);
    layout->addLayout(text, 1);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, NewDm::caret);
    caret->setInk(ui::Ink::n400);
    layout->addWidget(caret, 0, Qt::AlignVCenter);
    row->setOnTap(std::move(onTap));
    return row;
}

// Starts (or opens) the chat with the user for a dialog: on success the chat is shown and the dialog's layer
// closes; a refusal is explained through `failed`, while the dialog is still shown.
void startDmFrom(QWidget* dialog, QPointer<ui::Layer> layer, state::ProviderContainer* container,
                 const QString& userId, std::function<void(const QString& error)> failed) {
    auto run = [](QPointer<QWidget> dialog, QPointer<ui::Layer> layer, state::ProviderContainer* container,
                  QString userId, std::function<void(const QString&)> failed) -> QCoro::Task<> {
        // The chat is started in the dialog's account; the dialog is checked on its own.
        const state::Owner owner(container->ownerToken());
        std::exception_ptr failure;
        try {
            auto start = state::owned(owner, container->read(directChatsProvider.notifier()).startDm(userId));
            const auto chat = co_await start;
            if (!dialog) co_return;
            container->read(view::viewControllerProvider.notifier()).selectDm(chat.conversationId);
            // The home list brings the chat into view, wherever it sits.
            container->read(shell_slots::shellRevealRequestProvider.notifier()).dm(chat.conversationId);
            if (layer) layer->close();
            co_return;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!dialog) co_return;
        const auto tr = container->read(i18n::translatorProvider);
        failed(refusalExplanation(tr, failure, i18n::trKey("dm.new.failed")));
    };
    state::spawnFor(container->ownerToken())(
        run(QPointer<QWidget>(dialog), std::move(layer), container, userId, std::move(failed)),
        QStringLiteral("newDm start"));
}

// The avatar address of a user, none when the graph has no REST client (tests).
QString avatarUrlOf(const ui::Screen& screen, const UserPayload& user) {
    return net::mediaObjectUrlIn(screen.container(), user.avatarId);
}

// One friend of the phone form: the avatar, the user name over the tag line (when the discriminator is
// valid), and a send mark.
ui::ChromeButton* phoneNewDmRow(const UserPayload& user, const QString& imageUrl, std::function<void()> onTap,
                                QWidget* parent) {
    auto* row = new ui::ChromeButton(parent);
    row->setObjectName(QStringLiteral("new-dm-row:") + user.id);
    row->setRadius(NewDm::phoneRowRadius);
    row->setMinimumHeight(NewDm::phoneRowHeight);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(NewDm::phoneRowLeft, NewDm::phoneRowTopBottom, NewDm::phoneRowRight,
                               NewDm::phoneRowTopBottom);
    layout->setSpacing(NewDm::rowSpacing);
    ui::AvatarSpec look;
    look.imageUrl = imageUrl;
    look.name = ui::Avatar::letterName(user.displayName, user.username);
    look.userId = user.id;
    look.size = NewDm::phoneAvatar;
    layout->addWidget(new ui::Avatar(look), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(NewDm::nameGap);
    text->addStretch(1);
    text->addWidget(
        new ui::TextBox(user.username, ui::TextStyle::of(NewDm::phoneName, 500).ink(ui::Ink::text).lines(1)));
    const QString tag = contracts::tagSubtitle(user.username, user.discriminator);
    if (!tag.isEmpty()) {
        auto* line = new ui::TextBox(tag, ui::TextStyle::of(NewDm::phoneTag).ink(ui::Ink::n400).lines(1));
        line->setObjectName(QStringLiteral("new-dm-tag:") + user.id);
        text->addWidget(line);
    }
    text->addStretch(1);
    layout->addLayout(text, 1);
    auto* send = new ui::AppIcon(ui::AppIconName::paperPlaneTilt, NewDm::phoneSend);
    send->setInk(ui::Ink::accent);
    layout->addWidget(send, 0, Qt::AlignVCenter);
    row->setOnTap(std::move(onTap));
    return row;
}

}  // namespace

NewDmDialogBase::NewDmDialogBase(ui::Layer& layer, QWidget* parent) : Screen(parent), layer_(&layer) {}

void NewDmDialogBase::syncError() {
    error_->setVisible(errorText_.has_value());
    if (errorText_) error_->setText(*errorText_);
}

void NewDmDialogBase::keyRows() {
    keyed_ = std::make_unique<ui::KeyedRows>(rows_);
}

NewDmDialogBase::~NewDmDialogBase() = default;

void NewDmDialogBase::start(const QString& userId) {
    if (starting_) return;
    starting_ = true;
    errorText_.reset();
    markDirty();
    startDmFrom(this, layer_, &container(), userId, [this](const QString& error) {
        starting_ = false;
        errorText_ = error;
        markDirty();
    });
}

NewDmDialog::NewDmDialog(ui::Layer& layer, QWidget* parent) : NewDmDialogBase(layer, parent) {
    setObjectName(QStringLiteral("new-dm-dialog"));
    const auto& env = ui::envOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(NewDm::spacing);
    column->addWidget(new ui::ModalHeader(env.text(i18n::trKey("dm.new.title"))));
    search_ = new SearchBox(
        env.text(i18n::trKey("home.search")), QStringLiteral("new-dm-search-input"), [this] { markDirty(); },
        NewDm::searchHeight);
    search_->setObjectName(QStringLiteral("new-dm-search"));
    column->addWidget(search_);
    error_ = ui::makeModalErrorText({});
    error_->setObjectName(QStringLiteral("new-dm-error"));
    column->addWidget(error_);
    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("new-dm-list"));
    ui::makePlainScroll(list_);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the wheel scrolls it
    auto* content = new QWidget;
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(NewDm::rowsSpacing);
    keyRows();
    list_->setWidget(content);
    list_->setAutoFillBackground(false);
    content->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(list_);
    empty_ =
        new ui::TextBox(env.text(i18n::trKey("dm.new.empty")),
                        ui::TextStyle::of(NewDm::emptyText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    empty_->setObjectName(QStringLiteral("new-dm-empty"));
    empty_->setContentsMargins(0, NewDm::emptyTopBottom, 0, NewDm::emptyTopBottom);
    column->addWidget(empty_);

    watch(i18n::translatorProvider);
    watch(state::select(friendListProvider, [](const FriendListState& s) { return s.friends; }));
    // Friends in voice sort first and tell their seat.
    watch(voice::visibleVoiceUserIdsProvider);
    watch(voice::friendsInVoiceProvider);
    refresh();
    QPointer<NewDmDialog> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->search_->edit()->setFocus(Qt::OtherFocusReason);
    });
}

void NewDmDialog::refresh() {
    const auto tr = read(i18n::translatorProvider);
    const auto& nicknames = preferences::LocalNicknames::current();
    const auto friendsList = read(friendListProvider).friends.toVector();
    const auto shown = orderNewDmFriends(filterNewDmFriends(friendsList, search_->text(), nicknames),
                                         read(voice::visibleVoiceUserIdsProvider), tr.language(), nicknames);
    syncError();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
    QPointer<NewDmDialog> self(this);
    int height = 0;
    keyed_->begin();
    for (const auto& user : shown) {
        PeerFacts facts;
        facts.status = user.status;
        facts.lastSeenAt = user.lastSeenAt;
        facts.voice = voice::peerVoiceSeat(container(), user.id);
        const QString id = user.id;
        const QString name = localNameOf(user, nicknames);
        const PeerStatus line = peerStatusLine(facts, now, tr, false);
        QWidget* parent = list_->widget();
        QWidget* row =
            keyed_->put(QStringLiteral("new-dm-row:") + id, std::make_tuple(user, name, line), [&] {
                return newDmRow(
                    user, name, line,
                    [self, id] {
                        if (self) self->start(id);
                    },
                    parent);
            });
        height += row->sizeHint().height() + rows_->spacing();
    }
    keyed_->end();
    list_->setVisible(!shown.empty());
    list_->setFixedHeight(std::min(height, NewDm::listMostHeight));
    empty_->setVisible(shown.empty());
}

PhoneNewDmDialog::PhoneNewDmDialog(ui::Layer& layer, QWidget* parent) : NewDmDialogBase(layer, parent) {
    setObjectName(QStringLiteral("new-dm-dialog"));
    const auto& env = ui::envOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, NewDm::phoneBottom);
    column->setSpacing(NewDm::phoneSpacing);
    column->addWidget(new ui::TextBox(env.text(i18n::trKey("dm.new.title")),
                                      ui::TextStyle::of(NewDm::phoneTitle, 600).ink(ui::Ink::text).lines(1)));
    search_ = new SearchBox(
        env.text(i18n::trKey("home.search")), QStringLiteral("new-dm-search-input"), [this] { markDirty(); },
        NewDm::phoneSearchHeight);
    search_->setObjectName(QStringLiteral("new-dm-search"));
    column->addWidget(search_);
    error_ = new ui::TextBox({}, ui::TextStyle::of(NewDm::phoneError).ink(ui::Ink::dangerInk));
    error_->setObjectName(QStringLiteral("new-dm-error"));
    column->addWidget(error_);
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(NewDm::rowsSpacing);
    keyRows();
    column->addLayout(rows_);
    empty_ = new ui::TextBox(
        env.text(i18n::trKey("dm.new.empty")),
        ui::TextStyle::of(NewDm::phoneEmptyText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    empty_->setObjectName(QStringLiteral("new-dm-empty"));
    empty_->setContentsMargins(0, NewDm::phoneEmptyTopBottom, 0, NewDm::phoneEmptyTopBottom);
    column->addWidget(empty_);
    column->addStretch(1);

    watch(i18n::translatorProvider);
    watch(state::select(friendListProvider, [](const FriendListState& s) { return s.friends; }));
    refresh();
    // As soon as the sheet holds the dialog (the keyboard rises with the sheet).
    QPointer<PhoneNewDmDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->search_->edit()->setFocus(Qt::OtherFocusReason);
    });
}

void PhoneNewDmDialog::refresh() {
    // User names only, in the roster's order.
    const auto shown = filterNewDmFriends(read(friendListProvider).friends.toVector(), search_->text(), {});
    syncError();
    QPointer<PhoneNewDmDialog> self(this);
    keyed_->begin();
    for (const auto& user : shown) {
        const QString id = user.id;
        const QString url = avatarUrlOf(*this, user);
        keyed_->put(QStringLiteral("new-dm-row:") + id, std::make_pair(user, url), [&] {
            return phoneNewDmRow(
                user, url,
                [self, id] {
                    if (self) self->start(id);
                },
                this);
        });
    }
    keyed_->end();
    empty_->setVisible(shown.empty());
}

void showNewDmDialog(QWidget* context) {
    QWidget* window = context->window();
    if (platform::isMobileShell(context)) {
        ui::openPhoneSheet(
            context, [window](ui::Layer& layer) -> QWidget* { return new PhoneNewDmDialog(layer, window); },
            QStringLiteral("new-dm-sheet"));
        return;
    }
    ui::ModalOptions options;
    options.width = NewDm::width;
    // Made inside the window first, so that its watches find the window's container; the modal then takes it.
    ui::openAppModal(
        context, [window](ui::Layer& layer) -> QWidget* { return new NewDmDialog(layer, window); }, options);
}

}  // namespace talemo::friends
