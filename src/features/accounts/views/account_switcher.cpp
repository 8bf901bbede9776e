#include "features/accounts/views/account_switcher.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/views/account_views_metrics.h"
#include "features/accounts/views/layer_fit.h"
#include "features/accounts/views/profile_editor.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/surfaces.h"

namespace talemo::accounts {

namespace {

constexpr std::chrono::milliseconds kLongPress{500};

state::ProviderContainer* graphOf(const QWidget* widget) {
    ui::Env* env = widget ? ui::findEnv(widget) : nullptr;
    return env ? env->container() : nullptr;
}

// The confirmation before a switch that would end the voice session.
QWidget* makeSwitchConfirm(ui::Layer& modal, const i18n::Translator& tr, const QString& name) {
    auto* column = new QWidget;
    column->setObjectName("accounts-switch-confirm");
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(new ui::ModalHeader(tr.t("accounts.switchConfirm.title", {{"name", name}})));
    box->addWidget(new ui::ModalBody(tr.t("accounts.switchConfirm.body")));
    QPointer<ui::Layer> layer = &modal;
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] {
        if (layer) layer->close(false);
    });
    cancel->setObjectName("accounts-switch-confirm-cancel");
    auto* go = ui::makePrimaryButton(tr.t("accounts.switchConfirm.action"), [layer] {
        if (layer) layer->close(true);
    });
    go->setObjectName("accounts-switch-confirm-go");
    box->addWidget(new ui::ModalFooter({cancel, go}));
    return column;
}

}  // namespace

QCoro::Task<AccountSwitch> switchAccountFrom(QWidget* context, QString userId) {
    QPointer<QWidget> from = context;
    state::ProviderContainer* graph = graphOf(from);
    if (!graph) co_return AccountSwitch::none;
    // The hub outlives every graph; holding it keeps the switch going while the graph is replaced.
    std::shared_ptr<AccountsHub> hub = graph->read(accountsHubProvider);
    const StoredAccount* account = hub->state().list.byId(userId);
    if (!account) co_return AccountSwitch::none;
    if (graph->read(voice::voiceControllerProvider).active) {
        // The graph may be replaced while the dialog is open: after it, the window's graph is looked up again
        // and must still be the one the switch started from.
        const state::OwnerToken started = graph->ownerToken();
        // The dialog goes on the window's own layer stack, whatever view asked.
        QPointer<QWidget> window = from->window();
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        const QString name = account->username;
        ui::ModalOptions options;
        options.width = AccountsPopoverMetrics::switchConfirmWidth;
        // The builder and the task are named: temporaries inside a co_await expression are not safe with
        // every compiler.
        const std::function<QWidget*(ui::Layer&)> builder = [tr, name](ui::Layer& modal) {
            return makeSwitchConfirm(modal, tr, name);
        };
        auto asking = ui::showAppModal<bool>(window, builder, options);
        const std::optional<bool> confirmed = co_await std::move(asking);
        if (!confirmed || !*confirmed || !window) co_return AccountSwitch::none;
        state::ProviderContainer* current = graphOf(window);
        if (!current || current->ownerToken() != started) co_return AccountSwitch::none;
        current->read(voice::voiceControllerProvider.notifier()).leaveChannel();
        if (!window || graphOf(window) != current) co_return AccountSwitch::none;
    }
    co_return co_await hub->switchTo(userId);
}

std::optional<QString> accountRowNote(const i18n::Translator& tr, const AccountsState& state,
                                      const StoredAccount& account) {
    if (state.list.activeId == account.userId) return tr.t("accounts.current");
    const auto found = state.unread.find(account.userId);
    const std::int64_t unread = found == state.unread.end() ? 0 : found->second;
    if (unread >= 1) return tr.plural("accounts.unread", unread);
    return std::nullopt;
}

QCoro::Task<> openAccountRowMenu(QWidget* context, QString userId, QPoint globalPos) {
    QPointer<QWidget> from = context;
    state::ProviderContainer* graph = graphOf(from);
    if (!graph) co_return;
    std::shared_ptr<AccountsHub> hub = graph->read(accountsHubProvider);
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPos);
    options.width = AccountsPopoverMetrics::rowMenuWidth;
    const ui::MenuRows rows = [tr, userId](ui::Layer& menu) -> std::vector<QWidget*> {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("accounts-menu:") + userId);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        ui::MenuItem item;
        item.label = tr.t("accounts.logoutThis");
        item.icon = ui::AppIconName::signOut;
        item.danger = true;
        item.key = QStringLiteral("accounts-menu:logout");
        QPointer<ui::Layer> layer = &menu;
        item.onTap = [layer] {
            if (layer) layer->close(true);
        };
        column->addWidget(ui::contextMenuItem(std::move(item)));
        return {content};
    };
    auto menu = ui::showAdaptiveMenu<bool>(from, rows, options);
    const std::optional<bool> chosen = co_await std::move(menu);
    if (!chosen || !*chosen) co_return;
    if (hub->state().list.activeId == userId) {
        co_await hub->logoutCurrent();
    } else {
        co_await hub->logoutOther(userId);
    }
}

// ----- rows

AccountRow::AccountRow(AccountRowLook look, QWidget* parent) : ui::ChromeButton(parent), look_(look) {
    setFeedback(ui::ChromeFeedback::underlay);
    setRadius(look_.radius);
    setMinimumHeight(look_.minHeight);
    auto* row = contentLayout();
    row->setContentsMargins(look_.side, look_.topBottom, look_.side, look_.topBottom);
    row->setSpacing(look_.spacing);
    ui::AvatarSpec picture;
    picture.size = look_.avatar;
    avatar_ = new ui::Avatar(picture);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AccountRowLook::nameGap);
    name_ = new ui::TextBox({}, ui::TextStyle::of(look_.name).ink(ui::Ink::text).lines(1));
    note_ = new ui::TextBox({}, ui::TextStyle::of(look_.note).ink(ui::Ink::n400).lines(1));
    column->addWidget(name_);
    column->addWidget(note_);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    check_ = new ui::AppIcon(ui::AppIconName::check, look_.check);
    check_->setInk(ui::Ink::accent);
    check_->setObjectName("accounts-row-check");
    row->addWidget(check_, 0, Qt::AlignVCenter);
    ui::CountBadge::Look badge;
    badge.size = look_.badgeSize;
    badge.fontSize = look_.badgeFont;
    badge.padding = look_.badgePadding;
    badge_ = new ui::CountBadge(0, badge);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    if (!look_.phone) {
        setOnSecondaryTap([this](QPoint at) {
            if (setup_.onMenu) setup_.onMenu(at);
        });
    }
    hold_ = std::make_unique<QTimer>();
    hold_->setSingleShot(true);
    hold_->setInterval(kLongPress);
    QObject::connect(hold_.get(), &QTimer::timeout, this, [this] {
        held_ = true;
        if (setup_.onMenu) setup_.onMenu(lastDown_.value_or(QPoint(0, 0)));
    });
}

AccountRow::~AccountRow() = default;

void AccountRow::setup(Setup next) {
    const QString id = next.account.userId;
    ui::AvatarSpec picture;
    picture.imageUrl = next.imageUrl;
    picture.name = ui::Avatar::letterName(next.displayName, next.account.username);
    picture.userId = id;
    picture.size = look_.avatar;
    avatar_->setSpec(picture);
    name_->setText(next.account.username);
    note_->setText(next.note.value_or(QString()));
    note_->setObjectName(QStringLiteral("accounts-row-note:") + id);
    note_->setVisible(next.note.has_value());
    check_->setVisible(next.current);
    badge_->setObjectName(QStringLiteral("accounts-row-count:") + id);
    badge_->setCount(static_cast<int>(std::min<std::int64_t>(next.unread, 1 << 20)));
    badge_->setVisible(!next.current && next.unread > 0);
    // The active account's row is not a button to press, but it is not dimmed either.
    setDimWhenDisabled(!next.current);
    setActive(next.current);
    setAccessibleName(next.account.username);
    setOnTap(next.onSwitch);
    setup_ = std::move(next);
    update();
}

void AccountRow::paintEvent(QPaintEvent* event) {
    ui::ChromeButton::paintEvent(event);
    if (!setup_.divider) return;
    QPainter painter(this);
    painter.fillRect(QRectF(AccountsGroupMetrics::phoneDividerStart, 0,
                            width() - AccountsGroupMetrics::phoneDividerStart, 1),
                     ui::tokensOf(this).divider);
}

void AccountRow::mousePressEvent(QMouseEvent* event) {
    // The menu opens from every row, the active account's (which cannot be pressed) too.
    if (!look_.phone && event->button() == Qt::RightButton) {
        event->accept();
        if (setup_.onMenu) setup_.onMenu(event->globalPosition().toPoint());
        return;
    }
    if (look_.phone && event->button() == Qt::LeftButton) {
        lastDown_ = event->globalPosition().toPoint();
        held_ = false;
        hold_->start();
    }
    ui::ChromeButton::mousePressEvent(event);
}

void AccountRow::mouseReleaseEvent(QMouseEvent* event) {
    hold_->stop();
    if (look_.phone && held_ && event->button() == Qt::LeftButton) {
        // The long press opened the menu: the release ends the press without a tap.
        held_ = false;
        QMouseEvent outside(event->type(), QPointF(-1, -1), event->globalPosition(), event->button(),
                            event->buttons(), event->modifiers());
        ui::ChromeButton::mouseReleaseEvent(&outside);
        return;
    }
    ui::ChromeButton::mouseReleaseEvent(event);
}

namespace {

// A dashed circle around a plus, the mark of the add row.
class DashedCircle : public QWidget {
public:
    DashedCircle(qreal size, qreal iconSize) : size_(size), iconSize_(iconSize) {
        setFixedSize(static_cast<int>(size), static_cast<int>(size));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        ui::paintDashedRoundedBorder(painter, box, t.step(500), size_ / 2, 1, 3, 3);
        ui::paintAppIcon(painter, QRectF(rect()), ui::AppIconName::plus, iconSize_, t.step(300));
    }

private:
    qreal size_, iconSize_;
};

}  // namespace

AccountAddRow::AccountAddRow(AccountRowLook look, QWidget* parent) : ui::ChromeButton(parent), look_(look) {
    setObjectName("accounts-add");
    setFeedback(ui::ChromeFeedback::underlay);
    setRadius(look_.radius);
    setMinimumHeight(look_.addMinHeight);
    auto* row = contentLayout();
    row->setContentsMargins(look_.side, AccountRowLook::addTopBottom, look_.side,
                            AccountRowLook::addTopBottom);
    row->setSpacing(look_.spacing);
    row->addWidget(new DashedCircle(look_.avatar, look_.addIcon), 0, Qt::AlignVCenter);
    label_ = new ui::TextBox({}, ui::TextStyle::of(look_.addName).ink(ui::Ink::n200).lines(1));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    if (!look_.phone) {
        left_ = new ui::TextBox({}, ui::TextStyle::of(AccountRowLook::addLeft).ink(ui::Ink::n500).lines(1));
        left_->setObjectName("accounts-add-left");
        left_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(left_, 0, Qt::AlignVCenter);
    }
}

void AccountAddRow::setup(const QString& label, const QString& left, std::function<void()> onAdd,
                          bool divider) {
    label_->setText(label);
    if (left_) left_->setText(left);
    setAccessibleName(label);
    divider_ = divider;
    setOnTap(std::move(onAdd));
    update();
}

void AccountAddRow::paintEvent(QPaintEvent* event) {
    ui::ChromeButton::paintEvent(event);
    if (!divider_) return;
    QPainter painter(this);
    painter.fillRect(QRectF(AccountsGroupMetrics::phoneDividerStart, 0,
                            width() - AccountsGroupMetrics::phoneDividerStart, 1),
                     ui::tokensOf(this).divider);
}

AccountRowsScreen::AccountRowsScreen(AccountRowLook look, std::function<void()> onLeave, QWidget* parent)
    : ui::Screen(parent),
      look_(look),
      onLeave_(std::move(onLeave)),
      rows_(new QVBoxLayout(this)),
      list_(rows_) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    add_ = new AccountAddRow(look_);
    rows_->addWidget(add_);
    add_->hide();
}

void AccountRowsScreen::showEvent(QShowEvent* event) {
    ui::Screen::showEvent(event);
    if (bound_) return;
    bound_ = true;
    watch(accountsControllerProvider);
    watch(i18n::translatorProvider);
    watch(accounts::authControllerProvider);
    refresh();
}

void AccountRowsScreen::refresh() {
    if (!bound_) return;
    const AccountsState state = read(accountsControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    std::shared_ptr<net::RestClient> rest;
    try {
        rest = read(sharedRestClientProvider);
    } catch (const std::exception&) {
        rest = nullptr;  // letters only
    }
    QPointer<QWidget> window = this->window();
    const auto signedIn = read(accounts::authControllerProvider).user;
    std::vector<QString> keys;
    std::map<QString, const StoredAccount*> byKey;
    for (const StoredAccount& account : state.list.accounts) {
        const QString key = QStringLiteral("accounts-row:") + account.userId;
        keys.push_back(key);
        byKey[key] = &account;
    }
    const auto leave = onLeave_;
    std::size_t index = 0;
    list_.update(
        keys, [this](const QString&) { return new AccountRow(look_); },
        [&](AccountRow* row, const QString& key) {
            const StoredAccount& account = *byKey.at(key);
            const QString id = account.userId;
            AccountRow::Setup setup;
            setup.account = account;
            if (rest) setup.imageUrl = rest->mediaObjectUrl(account.avatarId).value_or(QString());
            setup.note = accountRowNote(tr, state, account);
            setup.current = state.list.activeId == id;
            if (setup.current && signedIn && signedIn->id == id) setup.displayName = signedIn->displayName;
            const auto found = state.unread.find(id);
            setup.unread = found == state.unread.end() ? 0 : found->second;
            if (!setup.current && !state.switching) {
                setup.onSwitch = [window, leave, id] {
                    if (leave) leave();
                    const state::Owner owner(window.data());
                    state::spawnFor(owner)(
                        [](QPointer<QWidget> from, QString target) -> QCoro::Task<> {
                            co_await switchAccountFrom(from, target);
                        }(window, id),
                        QStringLiteral("accounts switch"));
                };
            }
            setup.onMenu = [window, id](QPoint at) {
                const state::Owner owner(window.data());
                state::spawnFor(owner)(openAccountRowMenu(window, id, at),
                                       QStringLiteral("accounts row.menu"));
            };
            setup.divider = look_.phone && index > 0;
            ++index;
            row->setup(std::move(setup));
        });
    const int stored = static_cast<int>(state.list.accounts.size());
    const bool addable = stored < AccountList::maxAccounts;
    add_->setVisible(addable);
    if (addable) {
        std::function<void()> onAdd;
        if (!state.switching) {
            onAdd = [window, leave] {
                if (leave) leave();
                state::ProviderContainer* graph = graphOf(window);
                if (!graph) return;
                std::shared_ptr<AccountsHub> hub = graph->read(accountsHubProvider);
                const state::Owner owner(window.data());
                state::spawnFor(owner)(
                    [](std::shared_ptr<AccountsHub> h) -> QCoro::Task<> { co_await h->beginAdd(); }(hub),
                    QStringLiteral("accounts add"));
            };
        }
        const int left = AccountList::maxAccounts - stored;
        add_->setup(tr.t("accounts.add"), tr.plural("accounts.left", left), std::move(onAdd),
                    look_.phone && stored > 0);
    }
    // The add row stays last.
    if (rows_->indexOf(add_) != rows_->count() - 1) {
        rows_->removeWidget(add_);
        rows_->addWidget(add_);
    }
    updateGeometry();
    if (look_.phone) refitLayerOf(this);
}

// ----- desktop block

DesktopAccountsSection::DesktopAccountsSection(std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent) {
    setObjectName("accounts-section");
    rows_ = new AccountRowsScreen(AccountRowLook::desktop(), std::move(onLeave), parent);
    rowsObject_ = rows_;
    rows_->installEventFilter(this);
    rows_->raise();
}

DesktopAccountsSection::~DesktopAccountsSection() {
    delete rows_.data();
}

QSize DesktopAccountsSection::sizeHint() const {
    const QSize rows = rows_ ? rows_->sizeHint() : QSize();
    return {std::max(0, rows.width() - 2 * bleed), rows.height()};
}

QSize DesktopAccountsSection::minimumSizeHint() const {
    return sizeHint();
}

int DesktopAccountsSection::heightForWidth(int width) const {
    if (!rows_) return 0;
    QLayout* layout = rows_->layout();
    return layout->hasHeightForWidth() ? layout->heightForWidth(width + 2 * bleed)
                                       : rows_->sizeHint().height();
}

bool DesktopAccountsSection::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

bool DesktopAccountsSection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && watched == rowsObject_) {
        updateGeometry();
        QTimer::singleShot(0, this, [this] { place(); });
    }
    return false;
}

void DesktopAccountsSection::place() {
    if (!rows_) return;
    rows_->setVisible(!isHidden());
    rows_->setGeometry(geometry().adjusted(-bleed, 0, bleed, 0));
    rows_->raise();
}

// ----- phone group

class PhoneAccountsGroup::Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) { setObjectName("accounts-group"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ui::paintRoundedBox(painter, QRectF(rect()), AccountsGroupMetrics::radius, std::nullopt,
                            ui::tokensOf(this).divider);
    }
};

PhoneAccountsGroup::PhoneAccountsGroup(bool showTitle, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AccountsGroupMetrics::titleGap);
    if (showTitle) {
        title_ = new ui::TextBox({}, ui::TextStyle::of(AccountsGroupMetrics::title, 600)
                                         .caps()
                                         .spacing(AccountsGroupMetrics::titleLetterSpacing)
                                         .ink(ui::Ink::n400)
                                         .lines(1));
        title_->setObjectName("accounts-group-title");
        title_->setContentsMargins(AccountsGroupMetrics::titleSide, 0, AccountsGroupMetrics::titleSide, 0);
        column->addWidget(title_);
    }
    auto* card = new Card(this);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(AccountsGroupMetrics::border, AccountsGroupMetrics::border,
                               AccountsGroupMetrics::border, AccountsGroupMetrics::border);
    inside->addWidget(new AccountRowsScreen(AccountRowLook::touch(), std::move(onLeave), card));
    column->addWidget(card);
}

void PhoneAccountsGroup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The heading is translated once the group is in its window.
    if (title_) title_->setText(ui::envOf(this).text(i18n::trKey("accounts.title")));
}

QCoro::Task<> showAccountsSheet(QWidget* context) {
    QPointer<QWidget> from = context;
    if (!from) co_return;
    ui::Env& env = ui::envOf(from);
    ui::MenuOptions options;
    options.globalPosition = QPointF(from->window()->mapToGlobal(QPoint(0, 0)));
    options.width = AccountsGroupMetrics::sheetWidth;
    options.sheetTitle = env.text(i18n::trKey("accounts.title"));
    const bool phone = platform::isMobileShell(from);
    const ui::MenuRows rows = [phone](ui::Layer& sheet) -> std::vector<QWidget*> {
        QPointer<ui::Layer> layer = &sheet;
        auto* padded = new QWidget(&sheet);
        auto* box = new QVBoxLayout(padded);
        box->setContentsMargins(phone ? AccountsGroupMetrics::phoneSheetSide : 0, 0,
                                phone ? AccountsGroupMetrics::phoneSheetSide : 0, 0);
        box->addWidget(new PhoneAccountsGroup(
            false,
            [layer] {
                if (layer) layer->close();
            },
            padded));
        return {padded};
    };
    auto sheet = ui::showAdaptiveMenu<bool>(from, rows, options);
    co_await std::move(sheet);
}

// ----- desktop popover

namespace {

class AccountsCard : public QWidget {
public:
    explicit AccountsCard(QWidget* parent) : QWidget(parent) { setObjectName("accounts-popover-card"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(painter, QRectF(rect()), AccountsPopoverMetrics::radius, t.surface, t.step(800));
    }
};

class AccountsPopover : public ui::PopoverCard {
public:
    AccountsPopover(QRectF anchor, const QString& title)
        : ui::PopoverCard(QStringLiteral("accounts-popover")), anchor_(anchor) {
        // The card draws its own box; the layer its shadow.
        setCardLook(AccountsPopoverMetrics::radius, CardFill::none);
        auto* card = new AccountsCard(this);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(AccountsPopoverMetrics::side, AccountsPopoverMetrics::top,
                                   AccountsPopoverMetrics::side, AccountsPopoverMetrics::bottom);
        column->setSpacing(AccountsPopoverMetrics::spacing);
        auto* heading = new ui::TextBox(title, ui::TextStyle::of(AccountsPopoverMetrics::title, 600)
                                                   .caps()
                                                   .spacing(AccountsPopoverMetrics::titleLetterSpacing)
                                                   .ink(ui::Ink::n400)
                                                   .lines(1));
        heading->setObjectName("accounts-popover-title");
        column->addWidget(heading);
        QPointer<ui::Layer> self = this;
        column->addWidget(new DesktopAccountsSection(
            [self] {
                if (self) self->close();
            },
            card));
        // Until the settings screen holds the profile editor, the switcher leads to it.
        auto* edit = new ui::AppButton(
            ui::envOf(this).text(i18n::trKey("profile.edit")),
            [self] {
                if (!self) return;
                QWidget* window = self->window();
                self->close();
                if (window) openProfileEditor(window);
            },
            {}, card);
        edit->setObjectName(QStringLiteral("accounts-popover-edit-profile"));
        column->addWidget(edit);
        // The block grows once its rows are shown: the card is placed again.
        followLayoutOf(card);
        setCard(card);
    }

protected:
    QRect placeCard(QWidget& card) override {
        const QRectF anchor = ui::overlayRect(this, anchor_);
        const QSizeF room(width(), height());
        // Below the anchor, or above it when there is no room below.
        const ui::AnchoredPopupLayout layout =
            ui::AnchoredPopupLayout::below(ui::AnchoredAlign::start, anchor, AccountsPopoverMetrics::width,
                                           AccountsPopoverMetrics::anchorGap);
        const QSizeF most = layout.maxSize(room);
        const int w = static_cast<int>(most.width());
        QLayout* inside = card.layout();
        inside->activate();
        const int wanted =
            inside->hasHeightForWidth() ? inside->heightForWidth(w) : inside->sizeHint().height();
        const int h = std::min(wanted, static_cast<int>(most.height()));
        const QPointF at = layout.position(QSizeF(w, h), room);
        return QRect(at.toPoint(), QSize(w, h));
    }

private:
    QRectF anchor_;
};

}  // namespace

ui::Layer* openAccountSwitcher(QWidget* from) {
    ui::Env& env = ui::envOf(from);
    auto* layer = new AccountsPopover(ui::globalRectOf(from), env.text(i18n::trKey("accounts.title")));
    env.layers().push(layer);
    return layer;
}

}  // namespace talemo::accounts
