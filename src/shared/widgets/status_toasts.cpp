#include "shared/widgets/status_toasts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

const state::NotifierProvider<StatusToasts> statusToastsProvider("statusToastsProvider");

int StatusToasts::show(const QString& message, ToastOptions options) {
    auto toast = std::make_shared<StatusToast>();
    toast->id = ++lastId_;
    toast->message = message;
    toast->kind = options.kind;
    toast->onClosed = std::move(options.onClosed);
    toast->action = std::move(options.action);
    toast->title = options.title;
    toast->icon = options.icon;
    toast->lifetime = options.lifetime;
    toast->phoneDuration = options.phoneDuration;
    toast->textAction = std::move(options.textAction);
    toast->key = options.key;
    const std::shared_ptr<const StatusToast> previous = state().toast;
    setState({toast});
    if (previous && previous->onClosed) previous->onClosed();
    return toast->id;
}

void StatusToasts::dismiss(int id) {
    const std::shared_ptr<const StatusToast> current = state().toast;
    if (!current || current->id != id) return;
    setState({});
    if (current->onClosed) current->onClosed();
}

void StatusToasts::runAction(int id) {
    const std::shared_ptr<const StatusToast> current = state().toast;
    if (!current || current->id != id || !current->action) return;
    dismiss(id);
    if (current->action->onPressed) current->action->onPressed();
}

void StatusToasts::runTextAction(int id) {
    const std::shared_ptr<const StatusToast> current = state().toast;
    if (!current || current->id != id || !current->textAction) return;
    dismiss(id);
    if (current->textAction->onPressed) current->textAction->onPressed();
}

std::chrono::milliseconds statusToastLifetime(const QString& message, bool withAction) {
    using std::chrono::seconds;
    if (withAction) return seconds(8);
    const int n = graphemeCount(message);
    if (n <= 60) return seconds(4);
    return std::min<std::chrono::milliseconds>(seconds(4 + (n - 60 + 19) / 20), seconds(8));
}

std::chrono::milliseconds statusToastLifetime(const StatusToast& toast) {
    return toast.lifetime.value_or(statusToastLifetime(toast.message, toast.action.has_value()));
}

const state::NotifierProviderFamily<StatusToasts, int> scopedStatusToastsProvider(
    "scopedStatusToastsProvider", [](const int&) { return std::make_shared<StatusToasts>(); },
    state::Disposal::autoDispose);

namespace {

const char* const kToastScope = "talemoToastScope";

}  // namespace

void showStatusToast(QWidget* context, const QString& message, ToastOptions options) {
    state::ProviderContainer& container = envOf(context).requireContainer();
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant scope = w->property(kToastScope);
        if (scope.isValid()) {
            container.read(scopedStatusToastsProvider(scope.toInt()).notifier())
                .show(message, std::move(options));
            return;
        }
    }
    container.read(statusToastsProvider.notifier()).show(message, std::move(options));
}

StatusToastHost* installToastScope(QWidget* area, state::ProviderContainer& container, int top) {
    static int lastScope = 0;
    const int scope = ++lastScope;
    area->setProperty(kToastScope, scope);
    return new StatusToastHost(area, container, top, scopedStatusToastsProvider(scope));
}

namespace {

QColor kindColour(const Tokens& t, StatusToastKind kind) {
    switch (kind) {
        case StatusToastKind::error:
            return t.danger;
        case StatusToastKind::notice:
            return t.step(300);
        case StatusToastKind::success:
            return t.accent;
    }
    return t.danger;
}

const char* kindName(StatusToastKind kind) {
    switch (kind) {
        case StatusToastKind::error:
            return "error";
        case StatusToastKind::notice:
            return "notice";
        case StatusToastKind::success:
            return "success";
    }
    return "error";
}

// A toast's button: its label on one line, `side` of inner space each side; it runs `onTap`. Its key is the
// action's own, else `fallback`.
ChromeButton* toastButton(const StatusToastAction& action, const QString& fallback, const TextStyle& style,
                          int height, int side, std::function<void()> onTap) {
    auto* button = new ChromeButton;
    button->setObjectName(action.key.isEmpty() ? fallback : action.key);
    button->setRadius(6);
    button->setFixedHeight(height);
    button->contentLayout()->setContentsMargins(side, 0, side, 0);
    button->contentLayout()->addWidget(new TextBox(action.label, style.lines(1)));
    button->setOnTap(std::move(onTap));
    return button;
}

class ToastCard : public QWidget {
public:
    ToastCard(const StatusToast& toast, StatusToasts& toasts, QWidget* parent)
        : QWidget(parent), kind_(toast.kind) {
        setObjectName("status-toast");
        const bool withAction = toast.action.has_value();
        auto* row = new QHBoxLayout(this);
        row->setSizeConstraint(QLayout::SetFixedSize);
        row->setContentsMargins(withAction ? QMargins(12, 10, 14, 10) : QMargins(12, 8, 8, 8));
        row->setSpacing(0);
        const Tokens& t = tokensOf(parent);
        AppIconName icon = AppIconName::warningCircleFill;
        if (toast.kind == StatusToastKind::notice) icon = toast.icon.value_or(AppIconName::info);
        if (toast.kind == StatusToastKind::success) icon = AppIconName::checkCircleFill;
        auto* glyph = new AppIcon(icon, 18, kindColour(t, toast.kind));
        glyph->setObjectName(QStringLiteral("status-toast-") + kindName(toast.kind));
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        row->addSpacing(10);
        if (toast.title.isEmpty()) {
            auto* text = new TextBox(toast.message, TextStyle::of(13.5).ink(Ink::text).lines(2));
            text->setObjectName("status-toast-message");
            text_ = text;
            row->addWidget(text, 1, Qt::AlignVCenter);
        } else {
            auto* column = new QWidget;
            column->setObjectName("status-toast-titled");
            auto* lines = new QVBoxLayout(column);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(0);
            lines->addWidget(new TextBox(toast.title, TextStyle::of(13.5, 500).ink(Ink::text).lines(1)));
            auto* message =
                new TextBox(toast.message, TextStyle::of(12.5, 400, 1.45).ink(Ink::n300).lines(2));
            message->setObjectName("status-toast-message");
            lines->addWidget(message);
            text_ = column;
            row->addWidget(column, 1, Qt::AlignVCenter);
        }
        const int id = toast.id;
        if (!toast.key.isEmpty()) setObjectName(toast.key);
        if (toast.textAction) {
            row->addSpacing(10);
            row->addWidget(toastButton(*toast.textAction, QStringLiteral("status-toast-text-action"),
                                       TextStyle::of(13.5, 500).ink(Ink::text), 28, 10,
                                       [&toasts, id] { toasts.runTextAction(id); }),
                           0, Qt::AlignVCenter);
        }
        if (withAction) {
            row->addSpacing(10);
            row->addWidget(toastButton(*toast.action, QStringLiteral("status-toast-action"),
                                       TextStyle::of(13.5, 500).ink(Ink::accent200), 28, 10,
                                       [&toasts, id] { toasts.runAction(id); }),
                           0, Qt::AlignVCenter);
        }
        row->addSpacing(10);
        auto* close = new ChromeButton;
        close->setObjectName("status-toast-close");
        close->setTooltip(envOf(parent).text(i18n::trKey("common.close")));
        close->setRadius(8);
        const int side = withAction ? 28 : 26;
        close->setFixedSize(side, side);
        auto* x = new AppIcon(AppIconName::x, withAction ? 16 : 15);
        close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        close->setOnState([close, x](const ChromeState& s) {
            const Tokens& tokens = tokensOf(close);
            x->setColor(s.hovered || s.pressed ? tokens.text : tokens.step(400));
        });
        close->setOnTap([&toasts, id] { toasts.dismiss(id); });
        row->addWidget(close, 0, Qt::AlignVCenter);
    }

    // The text takes what the card leaves of `maxWidth` beside its icon and buttons, so a long message
    // grows the card up to that width before it wraps.
    void fitWithin(int maxWidth) {
        if (!text_) return;
        text_->setMaximumWidth(QWIDGETSIZE_MAX);
        layout()->invalidate();
        const int others = layout()->sizeHint().width() - text_->sizeHint().width();
        text_->setMaximumWidth(std::max(0, maxWidth - others));
        layout()->invalidate();
        layout()->activate();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens& t = tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor border =
            kind_ == StatusToastKind::notice ? t.step(700) : tint(kindColour(t, kind_), 0.4);
        painter.setPen(QPen(border, 1));
        painter.setBrush(t.surface);
        painter.drawRoundedRect(box, 9.5, 9.5);
    }

private:
    StatusToastKind kind_;
    QWidget* text_ = nullptr;  // the message, or the title and message column
};

// The phone shell's form of a toast: a snack bar along the bottom edge, the message (under its title when
// there is one) and the action; no icon and no close button.
class SnackBar : public QWidget {
public:
    SnackBar(const StatusToast& toast, StatusToasts& toasts, QWidget* parent) : QWidget(parent) {
        setObjectName("status-snack-bar");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 8, 14);
        row->setSpacing(8);
        auto* lines = new QVBoxLayout;
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        if (!toast.title.isEmpty()) {
            auto* title = new TextBox(toast.title, TextStyle::of(14, 600).ink(Ink::bg).lines(1));
            title->setObjectName("status-snack-bar-title");
            lines->addWidget(title);
        }
        auto* message = new TextBox(toast.message, TextStyle::of(14, 400, 1.43).ink(Ink::bg).lines(2));
        message->setObjectName("status-snack-bar-message");
        lines->addWidget(message);
        row->addLayout(lines, 1);
        if (!toast.key.isEmpty()) setObjectName(toast.key);
        const int id = toast.id;
        if (toast.textAction)
            row->addWidget(toastButton(*toast.textAction, QStringLiteral("status-snack-bar-text-action"),
                                       TextStyle::of(14, 500).ink(Ink::bg), 36, 12,
                                       [&toasts, id] { toasts.runTextAction(id); }),
                           0, Qt::AlignVCenter);
        if (toast.action)
            row->addWidget(toastButton(*toast.action, QStringLiteral("status-snack-bar-action"),
                                       TextStyle::of(14, 500).ink(Ink::accent200), 36, 12,
                                       [&toasts, id] { toasts.runAction(id); }),
                           0, Qt::AlignVCenter);
        setMinimumHeight(48);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The inverse of the scheme: the text colour as ground.
        QPainter(this).fillRect(rect(), tokensOf(this).text);
    }
};

// The card's shadow, painted outside its box.
class ToastShadow : public QWidget {
public:
    ToastShadow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    QPointer<QWidget> card;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card || !card->isVisible()) return;
        QPainter painter(this);
        paintRingShadow(painter, QRectF(card->geometry()), 10, tokensOf(this).panelShadow);
    }
};

}  // namespace

StatusToastHost::StatusToastHost(QWidget* window, state::ProviderContainer& container, int top)
    : StatusToastHost(window, container, top, statusToastsProvider) {
    envOf(window).layers().addAbove(this);
}

StatusToastHost::StatusToastHost(QWidget* area, state::ProviderContainer& container, int top,
                                 state::NotifierProvider<StatusToasts> source)
    : QWidget(area), container_(container), top_(top), source_(std::move(source)) {
    setObjectName("status-toast-host");
    // The window's focus as the platform layer reports it, read on every tick.
    focused_ = [this] { return container_.read(platform::windowFocusProvider); };
    area->installEventFilter(this);
    new ToastShadow(this);
    subscription_ = container_.listen(
        source_, [this](const StatusToastState*, const StatusToastState& next) { follow(next); }, false);
    follow(container_.read(source_));
}

StatusToastHost::~StatusToastHost() {
    // A removed host must not act on its account graph.
    subscription_.close();
    timer_.reset();
}

void StatusToastHost::follow(const StatusToastState& state) {
    const int id = state.toast ? state.toast->id : 0;
    if (id == followed_) return;
    if (timer_) timer_->stop();
    if (!state.toast || followed_ == 0) hovered_ = false;
    followed_ = id;
    if (card_) {
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    auto* shadow = findChild<ToastShadow*>();
    if (!state.toast) {
        hide();
        return;
    }
    phone_ = platform::isMobileShell(parentWidget());
    remaining_ = phone_
                     ? state.toast->phoneDuration.value_or(std::chrono::seconds(state.toast->action ? 8 : 4))
                     : statusToastLifetime(*state.toast);
    if (!timer_) timer_ = kitClock().createTimer([this] { tick(); });
    timer_->start(std::chrono::milliseconds(100), true);
    QWidget* card = nullptr;
    if (phone_) {
        card = new SnackBar(*state.toast, container_.read(source_.notifier()), this);
    } else {
        // The card is keyed by the toast's id, so a replacing toast gets a new one; the frame inside it is
        // "status-toast".
        card = new QWidget(this);
        card->setObjectName(QStringLiteral("status-toast-") + QString::number(id));
        auto* around = new QHBoxLayout(card);
        around->setContentsMargins(0, 0, 0, 0);
        around->setSizeConstraint(QLayout::SetFixedSize);
        around->addWidget(new ToastCard(*state.toast, container_.read(source_.notifier()), card));
    }
    card->setProperty("toastId", id);
    card->installEventFilter(this);
    card->setAttribute(Qt::WA_Hover);
    card_ = card;
    if (shadow) shadow->card = card;
    place();
    card->show();
    show();
    raise();
}

void StatusToastHost::tick() {
    if (hovered_ || !focused_()) return;
    remaining_ -= std::chrono::milliseconds(100);
    if (remaining_.count() <= 0) {
        timer_->stop();
        container_.read(source_.notifier()).dismiss(followed_);
    }
}

void StatusToastHost::place() {
    // The host covers the card and its shadow only, so the window under it keeps its pointer.
    if (!card_) return;
    QWidget* window = parentWidget();
    if (phone_) {
        // The snack bar: the window's full width at its bottom edge.
        card_->setFixedWidth(window->width());
        const int height = std::max(card_->minimumHeight(), card_->heightForWidth(window->width()) > 0
                                                                ? card_->heightForWidth(window->width())
                                                                : card_->sizeHint().height());
        card_->setFixedHeight(height);
        setGeometry(0, window->height() - height, window->width(), height);
        card_->move(0, 0);
        if (auto* shadow = findChild<ToastShadow*>()) shadow->setGeometry(QRect());
        return;
    }
    const int maxWidth = std::min(560, window->width() - 32);
    card_->setMaximumWidth(maxWidth);
    if (auto* frame = card_->findChild<ToastCard*>(QString(), Qt::FindDirectChildrenOnly)) {
        frame->fitWithin(maxWidth);
        card_->layout()->invalidate();
        card_->layout()->activate();
    }
    card_->adjustSize();
    const QSize size = card_->size();
    const int reach = static_cast<int>(std::ceil(ringShadowReach(tokensOf(this).panelShadow)));
    setGeometry((window->width() - size.width()) / 2 - reach, top_ - reach, size.width() + 2 * reach,
                size.height() + 2 * reach);
    card_->move(reach, reach);
    if (auto* shadow = findChild<ToastShadow*>()) {
        shadow->setGeometry(rect());
        shadow->lower();
        shadow->update();
    }
}

bool StatusToastHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == card_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
            hovered_ = true;
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            if (hovered_) {
                hovered_ = false;
                remaining_ = std::max<std::chrono::milliseconds>(remaining_, std::chrono::milliseconds(1500));
            }
        }
    }
    return false;
}

}  // namespace talemo::ui
