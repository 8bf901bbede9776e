#include "features/calls/rooms/screens/call_room_ask_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/spawn.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

ui::AppButton::Options compact(ui::AppButtonKind kind) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = ui::AppButtonSize::compact;
    return o;
}

// The small ring beside the waiting line: a 14 × 14 arc of stroke 2 in the accent, a quarter open, turning
// once a second by the kit clock (a card rebuilt in between goes on where it was).
class WaitingRing final : public QWidget {
public:
    explicit WaitingRing(QWidget* parent)
        : QWidget(parent), ticker_(this, std::chrono::milliseconds(1000), [this] { update(); }) {
        setObjectName(QStringLiteral("call-room-ask-ring"));
        setFixedSize(14, 14);
        ticker_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::tokensOf(this).accent, 2, Qt::SolidLine, Qt::RoundCap));
        const double turn = double(ui::kitClock().monotonicNow().count() % 1000) / 1000.0;
        painter.drawArc(QRectF(1, 1, 12, 12), qRound((90 - 360 * turn) * 16), -270 * 16);
    }

private:
    ui::PhaseTicker ticker_;
};

// The card: rebuilt when the request or the headcount changes, and once a second for the retry time.
class AskCard : public QWidget {
public:
    AskCard(state::ProviderContainer& graph, contracts::ChannelPayload channel, ui::Layer& layer)
        : graph_(graph), channel_(std::move(channel)), layer_(&layer) {
        setObjectName(QStringLiteral("call-room-ask-card:") + channel_.id);
        // The card is as tall as what it shows: the menu is placed by that height, and takes the new one
        // (kept inside the window) when a state line comes or goes.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(8);
        body_ = new QWidget(this);
        column->addWidget(body_);
        rooms_ = graph.listen(callRoomsControllerProvider, [this](const auto* before, const auto& now) {
            const bool wasIn = before && before->rooms.end() != findRoom(*before);
            const bool isIn = now.rooms.end() != findRoom(now);
            if (!wasIn && isIn) {
                close();
                return;
            }
            rebuild();
        });
        // The retry time moves on the kit's shared second tick. Only a running countdown is rebuilt (its
        // button is disabled until it ends), so a press on the card's buttons is never cut by a tick; a tick
        // once the card is gone does nothing.
        ticker_ = std::make_unique<ui::SecondTick>([self = QPointer<AskCard>(this)] {
            if (self && self->isVisible() && self->countingDown_) self->rebuild();
        });
        rebuild();
    }
    ~AskCard() override { rooms_.close(); }

private:
    std::vector<contracts::CallRoomPayload>::const_iterator findRoom(const CallRoomsState& s) const {
        return std::find_if(s.rooms.begin(), s.rooms.end(), [&](const auto& r) {
            return channel_.callRoomId && r.id == *channel_.callRoomId;
        });
    }
    void close() {
        if (layer_) layer_->close();
    }

    void ask() {
        if (busy_) return;
        busy_ = true;
        error_.clear();
        rebuild();
        state::spawnFor(this)(knocking(this), QStringLiteral("callRooms ask"));
    }

    static QCoro::Task<> knocking(QPointer<AskCard> self) {
        state::ProviderContainer* graph = &self->graph_;
        auto& rooms = graph->read(callRoomsControllerProvider.notifier());
        const contracts::ChannelPayload channel = self->channel_;
        // The answer is this card's to show, and opening the room is the rooms controller's.
        const state::Owner owner(self.data(), rooms.aliveToken());
        try {
            auto knocking = state::owned(owner, rooms.knock(channel));
            const std::optional<contracts::CallRoomPayload> room = co_await knocking;
            self->busy_ = false;
            if (room) {
                const bool chat = !platform::isMobileShell(self);
                QPointer<QWidget> from = self->parentWidget() ? self->window() : nullptr;
                self->close();
                state::spawnFor(rooms.aliveToken())(rooms.open(*room, chat, true, from),
                                                    QStringLiteral("callRooms ask open"));
                co_return;
            }
            self->rebuild();
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!self) co_return;
            self->busy_ = false;
            self->error_ = callRoomErrorText(self->graph_.read(i18n::translatorProvider), failure);
            self->rebuild();
        }
    }

    void rebuild() {
        if (graph_.disposed()) return;
        delete body_;
        body_ = new QWidget(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, body_);
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const CallRoomsState& s = graph_.read(callRoomsControllerProvider);
        std::optional<contracts::CallRoomRequest> request;
        if (s.request && channel_.callRoomId && s.request->roomId == *channel_.callRoomId)
            request = s.request;
        const int count = graph_.read(voice::voiceControllerProvider).presence.headcountOf(channel_.id);

        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(new ui::AppIcon(ui::AppIconName::speakerHigh, 16, std::nullopt, body_));
        auto* name =
            new ui::TextBox(channel_.name, ui::TextStyle::of(14, 600).lines(1).ink(ui::Ink::text), body_);
        name->setObjectName(QStringLiteral("call-room-ask-name"));
        head->addWidget(name, 1);
        if (count > 0) {
            head->addWidget(new ui::AppIcon(ui::AppIconName::user, 14, std::nullopt, body_));
            auto* people = new ui::TextBox(QString::number(count), ui::TextStyle::of(12.5, 500), body_);
            people->setObjectName(QStringLiteral("call-room-ask-count"));
            head->addWidget(people);
        }
        column->addLayout(head);
        column->addWidget(new ui::TextBox(tr.t("callRoom.ask.body"), ui::TextStyle::of(13, 400, 1.4), body_));

        QString line;
        std::optional<ui::AppIconName> icon;
        bool ring = false;  // waiting: the turning ring stands before the line
        AppButtonRow buttons;
        countingDown_ = false;
        const auto again = [&](bool enabled, const QString& label) {
            buttons.outline = label;
            buttons.outlineKey = QStringLiteral("call-room-ask-again");
            buttons.outlineEnabled = enabled;
        };
        if (!request) {
            buttons.outline = tr.t("callRoom.ask.button");
            buttons.outlineKey = QStringLiteral("call-room-ask");
            buttons.outlineEnabled = !busy_;
            buttons.word = tr.t("common.cancel");
            buttons.wordKey = QStringLiteral("call-room-ask-cancel");
            buttons.onWord = [this] { close(); };
        } else if (request->status == CallRoomRequestStatus::waiting) {
            line = tr.t("callRoom.ask.waiting");
            ring = true;
            buttons.word = tr.t("callRoom.ask.withdraw");
            buttons.wordKey = QStringLiteral("call-room-ask-withdraw");
            buttons.onWord = [this] {
                auto& rooms = graph_.read(callRoomsControllerProvider.notifier());
                state::spawnFor(rooms.aliveToken())(rooms.cancelRequest(),
                                                    QStringLiteral("callRooms withdraw"));
            };
        } else if (request->status == CallRoomRequestStatus::declined) {
            line = tr.t("callRoom.ask.declined", {{"call", channel_.name}});
            icon = ui::AppIconName::prohibit;
            if (request->retryAt) {
                const qint64 now = ui::kitClock().wallNowMs();
                const auto left = std::chrono::milliseconds(request->retryAt->millisecondsSinceEpoch() - now);
                countingDown_ = left.count() > 0;
                if (countingDown_)
                    again(false, tr.t("callRoom.ask.again") + QStringLiteral(" · ") + knockWaitingText(left));
                else
                    again(!busy_, tr.t("callRoom.ask.again"));
            } else {
                line += QLatin1Char('\n') + tr.t("callRoom.ask.noMore");
            }
        } else if (request->status == CallRoomRequestStatus::expired) {
            line = tr.t("callRoom.ask.noAnswer");
            again(!busy_, tr.t("callRoom.ask.again"));
        } else {
            line = tr.t("callRoom.ask.closed");
        }

        if (!line.isEmpty()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            if (ring) row->addWidget(new WaitingRing(body_), 0, Qt::AlignTop);
            if (icon) row->addWidget(new ui::AppIcon(*icon, 14, std::nullopt, body_), 0, Qt::AlignTop);
            auto* text = new ui::TextBox(line, ui::TextStyle::of(12.5, 500, 1.35), body_);
            text->setObjectName(QStringLiteral("call-room-ask-state"));
            row->addWidget(text, 1);
            column->addLayout(row);
        }
        if (!error_.isEmpty()) {
            auto* error = new ui::TextBox(error_, ui::TextStyle::of(12.5).ink(ui::Ink::dangerInk), body_);
            error->setObjectName(QStringLiteral("call-room-ask-error"));
            column->addWidget(error);
        }
        if (!buttons.outline.isEmpty() || !buttons.word.isEmpty()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            if (!buttons.outline.isEmpty()) {
                std::function<void()> onPressed;
                if (buttons.outlineEnabled) onPressed = [this] { ask(); };
                auto* outline =
                    new ui::AppButton(buttons.outline, onPressed, compact(ui::AppButtonKind::outline), body_);
                outline->setObjectName(buttons.outlineKey);
                outline->setEnabled(buttons.outlineEnabled);
                row->addWidget(outline);
            }
            if (!buttons.word.isEmpty()) {
                auto* word =
                    new ui::AppButton(buttons.word, buttons.onWord, compact(ui::AppButtonKind::text), body_);
                word->setObjectName(buttons.wordKey);
                row->addWidget(word);
            }
            row->addStretch(1);
            column->addLayout(row);
        }
        body_->show();
    }

    struct AppButtonRow {
        QString outline, outlineKey, word, wordKey;
        bool outlineEnabled = false;
        std::function<void()> onWord;
    };

    state::ProviderContainer& graph_;
    contracts::ChannelPayload channel_;
    QPointer<ui::Layer> layer_;
    QWidget* body_ = nullptr;
    std::unique_ptr<ui::SecondTick> ticker_;
    state::ProviderSubscription rooms_;
    bool countingDown_ = false;  // a declined knock's retry time is shown
    bool busy_ = false;
    QString error_;
};

}  // namespace

void showCallRoomAsk(QWidget* context, contracts::ChannelPayload channel, std::optional<QRect> anchor) {
    if (!context) return;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph || graph->disposed()) return;
    ui::MenuOptions options;
    const QRect box = anchor ? *anchor : QRect(context->mapToGlobal(QPoint()), context->size());
    options.anchorRect = box.isEmpty() ? QRectF() : QRectF(box);
    options.align = ui::AnchoredAlign::start;
    options.grow = ui::MenuGrow::right;
    options.width = 300;
    options.sheetTitle = channel.name;
    ui::openAdaptiveMenu(
        context,
        [graph, channel](ui::Layer& layer) -> std::vector<QWidget*> {
            return {new AskCard(*graph, channel, layer)};
        },
        options);
}

}  // namespace talemo::calls
