#include "talemo_app.h"

#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/frame_layers.h"
#include "app/hidden_window_gate.h"
#include "app/root_navigator.h"
#include "app/ui_scale_scope.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "core/theme/color_schemes.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::app {

namespace {

// The page stack: each layer fills it, later layers above earlier ones.
class PageStack : public QWidget {
public:
    PageStack() { setObjectName(QStringLiteral("PageStack")); }

protected:
    void resizeEvent(QResizeEvent*) override {
        for (QObject* child : children()) {
            if (auto* widget = qobject_cast<QWidget*>(child)) widget->setGeometry(rect());
        }
    }
};

// The part of the settings the theme is made of.
using SchemeChoice = std::tuple<QString, theme::CustomSchemeSpec, double>;

theme::TalemoTokens tokensOf(const SchemeChoice& choice) {
    const auto& [schemeId, custom, glass] = choice;
    return theme::buildSchemeTokens(theme::effectiveScheme(schemeId, custom), glass);
}

// The toolkit's "disable animations" flag (the kit's reduced motion) is on while the system asks for reduced
// motion, or when something else had already turned it on; only what this scope turned on it turns off.
void followSystemReduceMotion(bool reduced) {
    static bool turnedOn = false;
    if (reduced && !ui::reducedMotion()) {
        ui::setReducedMotion(true);
        turnedOn = true;
    } else if (!reduced && turnedOn) {
        ui::setReducedMotion(false);
        turnedOn = false;
    }
}

}  // namespace

TalemoApp::TalemoApp(std::shared_ptr<state::ProviderContainer> container, QWidget* parent)
    : QWidget(parent),
      container_(std::move(container)),
      from_(theme::fallbackTokens()),
      target_(from_),
      shown_(from_) {
    setObjectName(QStringLiteral("TalemoApp"));
    setWindowTitle(title());
    themeAnimation_ = new QVariantAnimation(this);
    themeAnimation_->setStartValue(0.0);
    themeAnimation_->setEndValue(1.0);
    themeAnimation_->setDuration(kThemeAnimationMs);
    themeAnimation_->setEasingCurve(QEasingCurve::Linear);
    connect(themeAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& t) { present(from_.lerp(target_, t.toDouble())); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPage());
    present(shown_);
    if (!container_) return;

    const auto schemeChoice =
        state::select(preferences::settingsControllerProvider, [](const preferences::SettingsState& s) {
            return SchemeChoice{s.schemeId, s.customScheme, s.glassTransparency};
        });
    subscriptions_.push_back(container_->listen(
        schemeChoice,
        [this](const SchemeChoice* previous, const SchemeChoice& next) {
            if (previous) {
                setTokens(tokensOf(next));
                return;
            }
            from_ = target_ = tokensOf(next);  // the first theme is shown as it is
            present(target_);
        },
        true));
    subscriptions_.push_back(container_->listen(
        platform::windowVisibilityProvider,
        [this](const bool*, const bool& visible) {
            for (HiddenWindowGate* gate : gates_) gate->setWindowVisible(visible);
        },
        true));
    // The system's wish for reduced motion turns the theme's fade into a jump.
    subscriptions_.push_back(container_->listen(
        platform::systemReduceMotionProvider,
        [this](const bool*, const bool& reduced) {
            setReducedMotion(reduced);
            followSystemReduceMotion(reduced);
        },
        true));
    // Signing in or out rebuilds the view; the route stays the same.
    const auto signedIn = state::select(accounts::authControllerProvider,
                                        [](const accounts::AuthState& s) { return s.user.has_value(); });
    subscriptions_.push_back(container_->listen(signedIn, [this](const bool*, const bool&) { update(); }));
    subscriptions_.push_back(container_->listen(
        i18n::localeControllerProvider,
        [this](const QString*, const QString& code) {
            language_ = code;
            setLocale(QLocale(code));
        },
        true));
}

TalemoApp::~TalemoApp() {
    for (const auto& subscription : subscriptions_) subscription.close();
}

void TalemoApp::setTokens(const theme::TalemoTokens& tokens) {
    if (tokens == target_) return;
    themeAnimation_->stop();
    target_ = tokens;
    if (reducedMotion_) {
        present(target_);
        return;
    }
    from_ = shown_;
    themeAnimation_->start();
}

void TalemoApp::present(const theme::TalemoTokens& tokens) {
    shown_ = tokens;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, tokens.ground);
    colours.setColor(QPalette::Base, tokens.surface);
    colours.setColor(QPalette::WindowText, tokens.textPrimary);
    colours.setColor(QPalette::Text, tokens.textPrimary);
    colours.setColor(QPalette::PlaceholderText, tokens.textTertiary);
    colours.setColor(QPalette::Highlight, tokens.accentSoft);
    setPalette(colours);
    // Tooltips are windows of their own and take their colours from QToolTip's palette, not from this
    // widget: give them the scheme's raised surface and text, on every step of a scheme change.
    QPalette tips = QToolTip::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        tips.setColor(group, QPalette::ToolTipBase, tokens.surface);
        tips.setColor(group, QPalette::ToolTipText, tokens.textPrimary);
        tips.setColor(group, QPalette::Window, tokens.surface);
        tips.setColor(group, QPalette::WindowText, tokens.textPrimary);
        tips.setColor(group, QPalette::Text, tokens.textPrimary);
    }
    QToolTip::setPalette(tips);
    shareTokens();
    update();
}

void TalemoApp::shareTokens() {
    // A view on its way out (hidden by the session host until it is deleted) no longer speaks for the window.
    if (isHidden()) return;
    if (ui::Env* env = ui::findEnv(this)) env->setTokens(ui::Tokens::fromTheme(shown_));
}

bool TalemoApp::event(QEvent* event) {
    // Placed in a window (or shown there again): the window's kit widgets paint with this theme.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) shareTokens();
    return QWidget::event(event);
}

// Inside out: the page stack (the route's navigator, then the overlays), the hidden-window gate, the
// animation switch, the window's chrome, the shake layer (a poke moves the title bar too), then the shell's
// wrappers up to the reduced-motion scope.
QWidget* TalemoApp::buildPage() {
    auto* stack = new PageStack;
    navigator_ = new RootNavigator(stack);
    navigator_->setRoutePage(makeFrameLayer(FrameLayer::authGate, nullptr, container_.get()));
    for (const FrameLayer overlay : kStackOverlays) makeFrameLayer(overlay, stack, container_.get());

    QWidget* content = stack;
    for (const auto role : {HiddenWindowGate::Role::contentGate, HiddenWindowGate::Role::animationSwitch}) {
        gates_.push_back(new HiddenWindowGate(role, content));
        content = gates_.back();
    }
    for (const FrameWrapper wrapper :
         {FrameWrapper::desktopWindowChrome, FrameWrapper::shakeLayer, FrameWrapper::schemeIconSync,
          FrameWrapper::desktopShellBinding, FrameWrapper::tapOutsideKeyboard,
          FrameWrapper::phoneKeyboardScope, FrameWrapper::shellModeScope, FrameWrapper::uiScale,
          FrameWrapper::reduceMotionScope}) {
        // The interface scale follows this view's account unless a feature put its own wrapper there.
        if (wrapper == FrameWrapper::uiScale && container_ && !frameWrapperMakers.has(wrapper)) {
            content = new UiScaleScope(*container_, content);
            continue;
        }
        content = frameWrapperMakers(wrapper, content);
        if (wrapper == FrameWrapper::shellModeScope)
            platform::setShellModeScope(content, platform::kShellMode);
    }
    return content;
}

void TalemoApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), shown_.windowGradient.over(QRectF(rect())));
    if (!painted_) {
        painted_ = true;
        Q_EMIT firstFramePainted();
    }
}

}  // namespace talemo::app
