#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "core/state/provider_subscription.h"

#include "core/theme/talemo_tokens.h"

class QVariantAnimation;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::app {

class RootNavigator;

// The root application view, inside the active provider container: themed from the token set of the scheme
// in effect (the settings' scheme id, custom scheme and glass transparency; a change animates for 200 ms,
// linearly, and no other setting touches the theme), in the container's interface language, titled "talemo",
// with the single route "/" whose page is the auth gate, and every routed page wrapped in the layers the
// whole client relies on (the page stack of overlays, the hidden-window gate and animation switch, and the
// shell's wrappers, made by the frame layer factory). The screen kit's tokens of the window it is placed in
// follow the theme painted now (during the fade too), so a scheme change repaints every kit widget.
class TalemoApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeAnimationMs = 200;

    explicit TalemoApp(std::shared_ptr<state::ProviderContainer> container, QWidget* parent = nullptr);
    ~TalemoApp() override;

    static QString title() { return QStringLiteral("talemo"); }
    // The interface languages offered, in order.
    static QStringList supportedLanguages() { return {QStringLiteral("ru"), QStringLiteral("en")}; }

    // The tokens painted now (mid-animation, the blend) and the ones the theme moves to.
    const theme::TalemoTokens& tokens() const { return shown_; }
    const theme::TalemoTokens& targetTokens() const { return target_; }
    // Moves the theme to `tokens`: animated over kThemeAnimationMs, at once under reduced motion.
    void setTokens(const theme::TalemoTokens& tokens);
    void setReducedMotion(bool reduced) { reducedMotion_ = reduced; }

    RootNavigator* navigator() const { return navigator_; }
    // The interface language of the container ("ru" or "en").
    const QString& languageCode() const { return language_; }
    const std::shared_ptr<state::ProviderContainer>& container() const { return container_; }

Q_SIGNALS:
    // After the first paint of the view.
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void present(const theme::TalemoTokens& tokens);
    void shareTokens();
    QWidget* buildPage();

    std::shared_ptr<state::ProviderContainer> container_;
    theme::TalemoTokens from_;
    theme::TalemoTokens target_;
    theme::TalemoTokens shown_;
    QVariantAnimation* themeAnimation_ = nullptr;
    std::vector<class HiddenWindowGate*> gates_;
    RootNavigator* navigator_ = nullptr;
    std::vector<state::ProviderSubscription> subscriptions_;
    QString language_;
    bool reducedMotion_ = false;
    bool painted_ = false;
};

}  // namespace talemo::app
