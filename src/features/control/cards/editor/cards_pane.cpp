// The cards pane of the control settings.
#include "features/control/cards/editor/cards_pane.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/cards/cards_controller.h"
#include "features/control/cards/editor/editor_parts.h"
#include "features/control/cards/view/card_delete_flow.h"
#include "features/control/scenario/scenario_words.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/card_format/card_format.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

// What a row shows; a row is made again only when it changes.
struct PaneRowLook {
    QString id, name, source, channel, schedule, lamp;
    bool lampOn = false;
    bool enabled = true;
    bool phone = false;
    bool operator==(const PaneRowLook&) const = default;
};

class LampDot : public QWidget {
public:
    explicit LampDot(bool on) : on_(on) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(on_ ? t.online : t.step(500));
        p.drawEllipse(QRectF(rect()));
    }

private:
    bool on_;
};

const contracts::ControlCardFull* cardIn(const ControlCardsState& st, const QString& controlId,
                                         const QString& id) {
    const auto found = st.lists.find(controlId);
    if (found == st.lists.end() || !found->second) return nullptr;
    for (const auto& c : *found->second)
        if (c.card.id == id) return &c;
    return nullptr;
}

}  // namespace

ControlCardsPane::ControlCardsPane(QWidget* context, QString controlId, contracts::ControlPayload control,
                                   std::function<void(CardEditTarget)> onEditCard, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent),
      controlId_(std::move(controlId)),
      control_(std::move(control)),
      onEditCard_(std::move(onEditCard)) {
    setObjectName(QStringLiteral("control-cards:") + controlId_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    count_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400));
    count_->setObjectName(QStringLiteral("control-cards-count"));
    head->addWidget(count_, 1, Qt::AlignVCenter);
    if (mayEdit()) {
        add_ = new ui::AppButton(
            tr.t("controlCard.list.add"),
            [this] {
                if (onEditCard_) onEditCard_(CardEditTarget{});
            },
            cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::medium, ui::AppIconName::plus));
        add_->setObjectName(QStringLiteral("control-cards-add"));
        head->addWidget(add_);
    }
    column->addLayout(head);
    column->addSpacing(14);
    errorText_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400));
    errorText_->setObjectName(QStringLiteral("control-cards-error"));
    column->addWidget(errorText_);
    // The empty state.
    empty_ = new CardFrame(14);
    empty_->setObjectName(QStringLiteral("control-cards-empty"));
    {
        auto* box = new QVBoxLayout(empty_);
        box->setContentsMargins(24, 22, 24, 22);
        box->setSpacing(8);
        auto* icon = new ui::AppIcon(ui::AppIconName::squaresFour, 22);
        icon->setFixedSize(22, 22);
        icon->setInk(ui::Ink::n400);
        box->addWidget(icon, 0, Qt::AlignHCenter);
        box->addWidget(
            new ui::TextBox(tr.t("controlCard.list.emptyTitle"),
                            ui::TextStyle::of(15, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text)));
        box->addWidget(
            new ui::TextBox(tr.t("controlCard.list.emptyBody"),
                            ui::TextStyle::of(13, 400, 1.5).aligned(Qt::AlignHCenter).ink(ui::Ink::n300)));
    }
    column->addWidget(empty_);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400));
    spinner_->setFixedSize(22, 22);
    spinner_->setObjectName(QStringLiteral("control-cards-loading"));
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    rowsBox_ = new QVBoxLayout;
    rowsBox_->setSpacing(6);
    column->addLayout(rowsBox_);
    rows_ = std::make_unique<ui::KeyedRows>(rowsBox_);
    if (!onEditCard_ && platform::isMobileShell(context)) {
        column->addSpacing(12);
        column->addWidget(
            new ui::TextBox(tr.t("controlCard.menu.phoneEdit"), ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
    }
    column->addSpacing(12);
    column->addWidget(
        new ui::TextBox(tr.t("controlCard.editor.notRuns"), ui::TextStyle::of(12).ink(ui::Ink::n400)));
    column->addStretch(1);
    const QString id = controlId_;
    watch(state::select(controlCardsControllerProvider, [id](const ControlCardsState& st) {
        const auto found = st.lists.find(id);
        return found == st.lists.end() ? nullptr : found->second;
    }));
    watch(servers::activeServerDetailProvider);
    watch(i18n::translatorProvider);
    refresh();
    const state::AliveToken alive = life_.token();
    state::scheduleMicrotask([this, alive] {
        if (alive) {
            const state::Owner owner(this);
            state::spawnFor(owner)(load(), QStringLiteral("control.cards.pane.load"));
        }
    });
}

ControlCardsPane::~ControlCardsPane() {
    life_.end();
}

bool ControlCardsPane::mayEdit() const {
    return onEditCard_ && !platform::isMobileShell(this);
}

QCoro::Task<> ControlCardsPane::load() {
    try {
        auto loading =
            state::owned(life_.token(), read(controlCardsControllerProvider.notifier()).loadList(controlId_));
        co_await loading;
        if (error_) {
            error_.reset();
            markDirty();
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        error_ = error_texts::controlErrorText(read(i18n::translatorProvider), std::current_exception());
        markDirty();
    }
}

void ControlCardsPane::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlCardsState& st = read(controlCardsControllerProvider);
    const auto found = st.lists.find(controlId_);
    const std::vector<contracts::ControlCardFull>* list =
        found != st.lists.end() && found->second ? found->second.get() : nullptr;
    count_->setText(list ? tr.plural("controlCard.list.count", qint64(list->size()))
                         : tr.t("controlCard.list.loading"));
    errorText_->setVisible(!list && error_);
    errorText_->setText(error_.value_or(QString()));
    empty_->setVisible(list && list->empty());
    spinner_->setVisible(!list && !error_);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const bool phone = platform::isMobileShell(this);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    rows_->begin();
    if (list) {
        for (const contracts::ControlCardFull& full : *list) {
            const contracts::ControlCardPayload& card = full.card;
            PaneRowLook look;
            look.id = card.id;
            look.name = card.name;
            look.phone = phone;
            look.enabled = card.enabled;
            look.channel = QStringLiteral("—");
            if (detail)
                for (const auto& ch : detail->channels)
                    if (ch.id == full.channelId) look.channel = u'#' + ch.name;
            if (full.source.kind == u"scenario") {
                look.schedule = full.schedule ? scheduleWords(tr, full.schedule->json()) : QString();
                if (look.schedule.isEmpty()) look.schedule = tr.t("controlCard.source.byEvent");
                look.source = tr.t("controlCard.list.scenarioRow",
                                   {{"name", card.scenarioName}, {"n", qint64(card.fields.size())}});
            } else {
                look.schedule = tr.t(QStringLiteral("controlCard.editor.interval.%1").arg(card.intervalS));
                look.source = tr.t(
                    "controlCard.list.row",
                    {{"connection", tr.t(QStringLiteral("controlCard.connection.") + full.source.connection)},
                     {"command", full.source.command},
                     {"n", qint64(card.fields.size())}});
            }
            const std::optional<std::int64_t> down = card_format::cardInstant(card.downSince);
            if (!card.enabled) {
                look.lamp = tr.t("controlCard.list.stateOff");
            } else if (card.state == u"down" && !down) {
                look.lamp = tr.t("controlCard.lamp.offlineNever");
            } else if (card.state == u"down") {
                look.lamp = tr.t("controlCard.lamp.offline", {{"time", card_format::cardClock(*down)}});
            } else if (card.state == u"ok") {
                look.lampOn = true;
                look.lamp = tr.t("controlCard.lamp.online") + QStringLiteral(" · ") +
                            card_format::cardFreshness(
                                card, now, tr, [](std::int64_t ms) { return card_format::cardClock(ms); });
            } else {
                look.lamp = tr.t("controlCard.lamp.first");
            }
            QPointer<ControlCardsPane> self(this);
            rows_->put(QStringLiteral("control-cards-row:") + card.id, look, [self, look] {
                auto* row = new CardFrame(10);
                row->setObjectName(QStringLiteral("control-cards-row:") + look.id);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(12, 10, 10, 10);
                line->setSpacing(12);
                auto* tile = new ui::AppIcon(ui::AppIconName::terminalWindow, 16);
                tile->setFixedSize(28, 28);
                tile->setInk(ui::Ink::n300);
                line->addWidget(tile, 0, Qt::AlignVCenter);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(2);
                auto* name =
                    new ui::TextBox(look.name, ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text));
                name->setObjectName(QStringLiteral("control-cards-name:") + look.id);
                texts->addWidget(name);
                texts->addWidget(
                    new ui::TextBox(look.source, ui::TextStyle::of(12).lines(2).ink(ui::Ink::n400)));
                if (look.phone) {
                    auto* third = new QHBoxLayout;
                    third->setSpacing(6);
                    third->addWidget(new LampDot(look.lampOn), 0, Qt::AlignVCenter);
                    third->addWidget(new ui::TextBox(look.channel + QStringLiteral(" · ") + look.schedule +
                                                         QStringLiteral(" · ") + look.lamp,
                                                     ui::TextStyle::of(12).lines(1).ink(ui::Ink::n300)),
                                     1);
                    texts->addLayout(third);
                }
                line->addLayout(texts, 1);
                if (!look.phone) {
                    auto* channel =
                        new ui::TextBox(look.channel, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
                    channel->setFixedWidth(120);
                    line->addWidget(channel, 0, Qt::AlignVCenter);
                    auto* schedule =
                        new ui::TextBox(look.schedule, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
                    schedule->setFixedWidth(104);
                    line->addWidget(schedule, 0, Qt::AlignVCenter);
                    auto* lamp = new QWidget;
                    lamp->setFixedWidth(170);
                    auto* lampRow = new QHBoxLayout(lamp);
                    lampRow->setContentsMargins(0, 0, 0, 0);
                    lampRow->setSpacing(6);
                    lampRow->addWidget(new LampDot(look.lampOn), 0, Qt::AlignVCenter);
                    auto* lampText =
                        new ui::TextBox(look.lamp, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
                    lampText->setObjectName(QStringLiteral("control-cards-lamp:") + look.id);
                    lampRow->addWidget(lampText, 1);
                    line->addWidget(lamp, 0, Qt::AlignVCenter);
                }
                const QString id = look.id;
                auto* toggle = new ui::ClassicSwitch(look.enabled, [self, id](bool on) {
                    if (self) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->enable(id, on), QStringLiteral("control.cards.enable"));
                    }
                });
                toggle->setObjectName(QStringLiteral("control-cards-toggle:") + id);
                line->addWidget(toggle, 0, Qt::AlignVCenter);
                auto* menu = new ui::ChromeButton;
                menu->setObjectName(QStringLiteral("control-cards-menu:") + id);
                menu->setFixedSize(30, 30);
                menu->setRadius(6);
                auto* dots = new ui::AppIcon(ui::AppIconName::dotsThree, 16);
                dots->setFixedSize(16, 16);
                dots->setInk(ui::Ink::n300);
                dots->setAttribute(Qt::WA_TransparentForMouseEvents);
                menu->contentLayout()->addWidget(dots, 0, Qt::AlignCenter);
                QPointer<QWidget> anchor(menu);
                menu->setOnTap([self, id, anchor] {
                    if (self) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->openMenu(id, anchor),
                                               QStringLiteral("control.cards.menu"));
                    }
                });
                line->addWidget(menu, 0, Qt::AlignVCenter);
                return row;
            });
        }
    }
    rows_->end();
}

QCoro::Task<> ControlCardsPane::enable(QString cardId, bool on) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    std::exception_ptr failure;
    try {
        auto enabling = state::owned(
            life_.token(), read(controlCardsControllerProvider.notifier()).enable(controlId_, cardId, on));
        co_await enabling;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The switch follows the list: a refusal puts it back.
    markDirty();
    if (failure) {
        if (ui::KeyedRows* rows = rows_.get();
            rows && rows->at(QStringLiteral("control-cards-row:") + cardId))
            if (auto* sw =
                    rows->at(QStringLiteral("control-cards-row:") + cardId)
                        ->findChild<ui::ClassicSwitch*>(QStringLiteral("control-cards-toggle:") + cardId))
                sw->setValue(!on);
        ui::showStatusToast(this, error_texts::controlErrorText(tr, failure));
    }
}

QCoro::Task<> ControlCardsPane::openMenu(QString cardId, QPointer<QWidget> anchor) {
    if (!anchor) co_return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const contracts::ControlCardFull* full = cardIn(read(controlCardsControllerProvider), controlId_, cardId);
    if (!full) co_return;
    const bool edit = mayEdit();
    const bool open = full->messageId.has_value();
    ui::MenuOptions options;
    options.anchorRect = QRectF(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
    options.width = 230;
    options.sheetTitle = full->card.name;
    enum Deed { editIt = 1, openIt, deleteIt };
    auto shown = ui::showAdaptiveMenu<int>(
        this,
        [tr, edit, open](ui::Layer& layer) {
            std::vector<QWidget*> rows;
            ui::Layer* l = &layer;
            if (edit) {
                ui::MenuItem item;
                item.label = tr.t("controlCard.menu.edit");
                item.icon = ui::AppIconName::pencilSimple;
                item.key = QStringLiteral("control-cards-menu:edit");
                item.onTap = [l] { l->close(int(editIt)); };
                rows.push_back(new ui::MenuRow(item));
            }
            if (open) {
                ui::MenuItem item;
                item.label = tr.t("controlCard.list.open");
                item.icon = ui::AppIconName::arrowSquareOut;
                item.key = QStringLiteral("control-cards-menu:open");
                item.onTap = [l] { l->close(int(openIt)); };
                rows.push_back(new ui::MenuRow(item));
            }
            rows.push_back(ui::contextMenuSeparator());
            ui::MenuItem item;
            item.label = tr.t("controlCard.menu.delete");
            item.icon = ui::AppIconName::trash;
            item.danger = true;
            item.key = QStringLiteral("control-cards-menu:delete");
            item.onTap = [l] { l->close(int(deleteIt)); };
            rows.push_back(new ui::MenuRow(item));
            return rows;
        },
        options);
    auto menu = state::owned(life_.token(), std::move(shown));
    const std::optional<int> deed = co_await menu;
    if (!deed) co_return;
    if (*deed == editIt && onEditCard_) onEditCard_(CardEditTarget{.cardId = cardId});
    if (*deed == openIt) state::spawnFor(this)(openInChat(cardId), QStringLiteral("control.cards.open"));
    if (*deed == deleteIt) state::spawnFor(this)(remove(cardId), QStringLiteral("control.cards.delete"));
}

QCoro::Task<> ControlCardsPane::openInChat(QString cardId) {
    const contracts::ControlCardFull* full = cardIn(read(controlCardsControllerProvider), controlId_, cardId);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    if (!full || !detail || !full->messageId) co_return;
    const QString serverId = detail->id;
    const QString channelId = full->channelId;
    const QString conversationId = full->conversationId;
    const QString messageId = *full->messageId;
    state::ProviderContainer& c = container();
    // The settings close by their name: a menu or a modal on top of them is not what goes.
    if (ui::Layer* settings = ui::envOf(this).layers().find(QStringLiteral("control-settings")))
        settings->close();
    // The pane closes with the settings: the jump and the selection after it belong to the account.
    const state::Owner owner(c.ownerToken());
    auto jumping = state::owned(
        owner,
        c.read(conversations::messagesControllerProvider.notifier()).requestJump(conversationId, messageId));
    try {
        co_await jumping;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
    }
    c.read(view::viewControllerProvider.notifier()).selectServer(serverId, channelId);
}

QCoro::Task<> ControlCardsPane::remove(QString cardId) {
    const contracts::ControlCardFull* full = cardIn(read(controlCardsControllerProvider), controlId_, cardId);
    if (!full) co_return;
    QString channelName;
    if (const servers::DetailPtr detail = read(servers::activeServerDetailProvider))
        for (const auto& ch : detail->channels)
            if (ch.id == full->channelId) channelName = ch.name;
    auto flow = deleteCardFlow(this, &container(), full->card, channelName);
    co_await std::move(flow);
}

}  // namespace talemo::control
