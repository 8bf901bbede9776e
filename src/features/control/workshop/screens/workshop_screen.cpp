#include "features/control/workshop/screens/workshop_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/workshop/screens/workshop_item_view.h"
#include "features/control/workshop/screens/workshop_showcase.h"
#include "features/control/workshop/screens/workshop_suggestions.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/shell/phone/mobile_root_chrome.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/page_layer.h"

namespace talemo::control {

namespace {

class WorkshopLayer : public ui::PageLayer {
public:
    WorkshopLayer(QWidget* window, QString channelId, std::optional<QString> itemId)
        : ui::PageLayer(QStringLiteral("control-workshop")),
          channelId_(std::move(channelId)),
          openedOnItem_(itemId.has_value()) {
        setParent(window);
        setObjectName(QStringLiteral("control-workshop"));
        setBelowTitleBar(true);
        container_ = &ui::envOf(window).requireContainer();
        const i18n::Translator tr = container_->read(i18n::translatorProvider);
        phone_ = platform::isMobileShell(window);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QPointer<WorkshopLayer> self(this);
        if (phone_)
            column->addLayout(phoneHead(tr));
        else
            column->addLayout(desktopHead(tr));
        stack_ = new QStackedLayout;
        column->addLayout(stack_, 1);
        if (!openedOnItem_) {
            showcase_ = new WorkshopShowcase(channelId_, [self](const QString& id) {
                if (self) self->openItem(id);
            });
            stack_->addWidget(showcase_);
        }
        // 120 ms fades in and out; none under reduced motion.
        fadeIn();
        // An install that asks a control's scenarios to the front closes the workshop.
        lastAsk_ = container_->read(workshopControllerProvider).scenariosAsk;
        ask_ = container_->listen(
            workshopControllerProvider,
            [self](auto*, const WorkshopState& s) {
                if (!self || !s.scenariosAsk || s.scenariosAsk == self->lastAsk_) return;
                self->lastAsk_ = s.scenariosAsk;
                self->close();
            },
            false);
        if (itemId) {
            // The catalogue's first search runs in both cases: going back from the item finds it ready.
            state::spawnFor(this)(container_->read(workshopControllerProvider.notifier())
                                      .search(WorkshopShowcase::openingQuery(channelId_)),
                                  QStringLiteral("workshop search"));
            openItem(*itemId);
        }
        // Escape whatever holds the focus: a press no focused widget took (or with the focus on nothing, as
        // after a pressed chip was rebuilt) goes back or closes while this is the window's top layer.
        lateKeys_ = ui::HardwareKeyboard::addLate([self](const QKeyEvent& key) {
            if (!self || self->isClosed() || ui::HardwareKeyboard::keyWindow() != self->window() ||
                !ui::isEscapeDown(key) || !ui::lateEscapeIsFree(self))
                return false;
            self->back();
            return true;
        });
        setFocus(Qt::OtherFocusReason);
    }

    ~WorkshopLayer() override {
        ui::HardwareKeyboard::remove(lateKeys_);
        ask_.close();
    }

    // The desktop header: the puzzle piece, the title over the subtitle, and the round close button.
    QLayout* desktopHead(const i18n::Translator& tr) {
        auto* head = new QHBoxLayout;
        head->setContentsMargins(28, 22, 24, 10);
        head->setSpacing(12);
        auto* puzzle = new ui::AppIcon(ui::AppIconName::puzzlePiece, 26);
        puzzle->setFixedSize(26, 26);
        puzzle->setInk(ui::Ink::accent);
        head->addWidget(puzzle, 0, Qt::AlignVCenter);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* title = new ui::TextBox(tr.t("control.workshop.title"),
                                      ui::TextStyle::of(19, 600).lines(1).ink(ui::Ink::text));
        title->setObjectName(QStringLiteral("control-workshop-heading"));
        titles->addWidget(title);
        titles->addWidget(new ui::TextBox(tr.t("control.workshop.subtitle"),
                                          ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400)));
        head->addLayout(titles, 1);
        auto* close = new ui::ChromeButton;
        close->setObjectName(QStringLiteral("control-workshop-close"));
        close->setFixedSize(36, 36);
        close->setCircle(true);
        close->setBorderColor(ui::tokensOf(this).n[6]);
        close->setTooltip(tr.t("control.settings.close"));
        auto* x = new ui::AppIcon(ui::AppIconName::x, 16);
        x->setFixedSize(16, 16);
        x->setInk(ui::Ink::n300);
        x->setAttribute(Qt::WA_TransparentForMouseEvents);
        close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        QPointer<WorkshopLayer> self(this);
        close->setOnTap([self] {
            if (self) self->close();
        });
        head->addWidget(close, 0, Qt::AlignTop);
        return head;
    }

    // The phone header: the back button, then the title.
    QLayout* phoneHead(const i18n::Translator& tr) {
        auto* head = new QHBoxLayout;
        head->setContentsMargins(4, 6, 12, 6);
        head->setSpacing(4);
        QPointer<WorkshopLayer> self(this);
        auto* back = new shell::MobileBackButton(tr.t("common.back"), [self] {
            if (self) self->back();
        });
        back->setObjectName(QStringLiteral("control-workshop-phone-back"));
        head->addWidget(back, 0, Qt::AlignVCenter);
        auto* title = new ui::TextBox(tr.t("control.workshop.title"),
                                      ui::TextStyle::of(17, 600).lines(1).ink(ui::Ink::text));
        title->setObjectName(QStringLiteral("control-workshop-heading"));
        head->addWidget(title, 1, Qt::AlignVCenter);
        return head;
    }

    // Back from the phone header or Escape: the open item first, unless the screen was opened on it.
    void back() override {
        if (item_ && !openedOnItem_)
            closeItem();
        else
            close();
    }

    void openItem(const QString& id) {
        QPointer<WorkshopLayer> self(this);
        std::function<void()> back;
        if (!openedOnItem_)
            back = [self] {
                if (self) self->closeItem();
            };
        if (item_) item_->deleteLater();
        item_ = new WorkshopItemView(id, channelId_, back);
        stack_->addWidget(item_);
        stack_->setCurrentWidget(item_);
        setFocus(Qt::OtherFocusReason);
    }

    void closeItem() {
        if (!item_ || openedOnItem_) return;
        stack_->removeWidget(item_);
        item_->deleteLater();
        item_ = nullptr;
        stack_->setCurrentWidget(showcase_);
        setFocus(Qt::OtherFocusReason);
    }

private:
    QString channelId_;
    bool openedOnItem_;
    bool phone_ = false;
    state::ProviderContainer* container_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    WorkshopShowcase* showcase_ = nullptr;
    QPointer<WorkshopItemView> item_;
    std::optional<ScenariosAsk> lastAsk_;
    state::ProviderSubscription ask_;
    int lateKeys_ = -1;
};

}  // namespace

void openWorkshop(QWidget* from, QString channelId, std::optional<QString> itemId) {
    if (!from || !from->window() || !ui::envOf(from).container()) return;
    QToolTip::hideText();
    auto* layer = new WorkshopLayer(from->window(), std::move(channelId), std::move(itemId));
    ui::envOf(from).layers().push(layer);
}

void registerWorkshopScreens() {
    workshopOpener.set([](QWidget* from, QString channelId, std::optional<QString> itemId) {
        openWorkshop(from, std::move(channelId), std::move(itemId));
    });
    workshopSuggestionsMaker.set([](QString channelId, bool canManage, QWidget* parent) -> QWidget* {
        return new WorkshopSuggestions(std::move(channelId), canManage, parent);
    });
}

}  // namespace talemo::control
