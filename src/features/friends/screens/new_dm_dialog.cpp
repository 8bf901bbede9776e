#include "features/friends/screens/new_dm_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "core/state/spawn.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_widgets.h"
#include "features/settings/local_nicknames.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::friends {

using contracts::UserPayload;

namespace {

constexpr int kListMax = 376;

// One friend: the avatar, the name over the status line, and a caret.
ui::ChromeButton* newDmRow(const UserPayload& user, const QString& name, const PeerStatus& line,
                           std::function<void()> onTap, QWidget* parent) {
    // Made inside the list, so that the colours below are the window's scheme.
    auto* row = new ui::ChromeButton(parent);
    row->setObjectName(QStringLiteral("new-dm-row:") + user.id);
    row->setRadius(8);
    row->setMinimumHeight(52);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(8, 8, 10, 8);
    layout->setSpacing(12);
    ui::AvatarSpec look;
    look.name = name;
    look.userId = user.id;
    look.size = 36;
    look.status = user.status.value_or(QString());
    look.dotBorderColor = ui::tokensOf(row).surface;  // the ring of the dot takes the dialog's card colour
    layout->addWidget(new ui::Avatar(look), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new ui::TextBox(name, ui::TextStyle::of(14, 500).ink(ui::Ink::text).lines(1)));
    auto* status = new ui::TextBox(line.text, ui::TextStyle::of(12.5).lines(1));
    status->setObjectName(QStringLiteral("new-dm-status:") + user.id);
    status->setStyle(status->style().ink(peerToneColour(ui::tokensOf(row), line.tone)));
    text->addWidget(status);
    layout->addLayout(text, 1);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, 14);
    caret->setInk(ui::Ink::n400);
    layout->addWidget(caret, 0, Qt::AlignVCenter);
    row->setOnTap(std::move(onTap));
    return row;
}

}  // namespace

NewDmDialog::NewDmDialog(ui::Layer& layer, QWidget* parent) : Screen(parent), layer_(&layer) {
    setObjectName(QStringLiteral("new-dm-dialog"));
    const auto& env = ui::envOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new ui::ModalHeader(env.text(i18n::trKey("dm.new.title"))));
    search_ = new SearchBox(
        env.text(i18n::trKey("home.search")), QStringLiteral("new-dm-search-input"), [this] { markDirty(); },
        42);
    search_->setObjectName(QStringLiteral("new-dm-search"));
    column->addWidget(search_);
    error_ = ui::makeModalErrorText({});
    error_->setObjectName(QStringLiteral("new-dm-error"));
    column->addWidget(error_);
    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("new-dm-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the wheel scrolls it
    list_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    list_->setWidget(content);
    list_->setAutoFillBackground(false);
    content->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(list_);
    empty_ = new ui::TextBox(env.text(i18n::trKey("dm.new.empty")),
                             ui::TextStyle::of(13.5).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    empty_->setObjectName(QStringLiteral("new-dm-empty"));
    empty_->setContentsMargins(0, 16, 0, 16);
    column->addWidget(empty_);

    watch(i18n::translatorProvider);
    watch(state::select(friendsControllerProvider, [](const FriendsState& s) { return s.friends; }));
    refresh();
    QPointer<NewDmDialog> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->search_->edit()->setFocus(Qt::OtherFocusReason);
    });
}

void NewDmDialog::refresh() {
    const auto tr = read(i18n::translatorProvider);
    const auto& nicknames = settings::LocalNicknames::current();
    const auto friendsList = read(friendsControllerProvider).friends.toVector();
    const auto shown = orderNewDmFriends(filterNewDmFriends(friendsList, search_->text(), nicknames), {},
                                         tr.language(), nicknames);
    error_->setVisible(errorText_.has_value());
    if (errorText_) error_->setText(*errorText_);
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
    QPointer<NewDmDialog> self(this);
    int height = 0;
    for (const auto& user : shown) {
        PeerFacts facts;
        facts.status = user.status;
        facts.lastSeenAt = user.lastSeenAt;
        const QString id = user.id;
        auto* row = newDmRow(
            user, localNameOf(user, nicknames), peerStatusLine(facts, now, tr, false),
            [self, id] {
                if (self) self->start(id);
            },
            list_->widget());
        rows_->addWidget(row);
        height += row->sizeHint().height() + rows_->spacing();
    }
    list_->setVisible(!shown.empty());
    list_->setFixedHeight(std::min(height, kListMax));
    empty_->setVisible(shown.empty());
}

void NewDmDialog::start(const QString& userId) {
    if (starting_) return;
    starting_ = true;
    errorText_.reset();
    markDirty();
    auto run = [](QPointer<NewDmDialog> self, state::ProviderContainer* container,
                  QString userId) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto start = container->read(friendsControllerProvider.notifier()).startDm(userId);
            const auto chat = co_await std::move(start);
            if (!self) co_return;
            container->read(view::viewControllerProvider.notifier()).selectDm(chat.conversationId);
            if (self->layer_) self->layer_->close();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        const auto tr = container->read(i18n::translatorProvider);
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            text = refusalExplanation(tr, error, i18n::trKey("dm.new.failed"));
        } catch (...) {
            text = tr.t(i18n::trKey("dm.new.failed"));
        }
        self->starting_ = false;
        self->errorText_ = text;
        self->markDirty();
    };
    state::spawn(run(QPointer<NewDmDialog>(this), &container(), userId), QStringLiteral("newDm start"));
}

void showNewDmDialog(QWidget* context) {
    ui::ModalOptions options;
    options.width = 440;
    // Made inside the window first, so that its watches find the window's container; the modal then takes it.
    QWidget* window = context->window();
    ui::openAppModal(
        context, [window](ui::Layer& layer) -> QWidget* { return new NewDmDialog(layer, window); }, options);
}

}  // namespace talemo::friends
