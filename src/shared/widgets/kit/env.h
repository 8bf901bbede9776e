#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "shared/widgets/kit/tokens.h"

class QWidget;

namespace talemo::state {
class OwnerToken;
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {

class LayerHost;

// What every screen of one window shares: the active account's provider container, the translator, the
// theme's tokens and the window's layer stack (menus, modals, pages; toasts above them).
//
//   auto& env = installEnv(window);          // once per top-level window, before its screens are built
//   env.setContainer(&container);            // the active account's graph (replaced on an account switch)
//   envOf(anyWidget).layers().push(...);     // from any widget of the window
//
// A widget outside any window with an env sees the process default (dark tokens, no container).
class Env : public QObject {
    Q_OBJECT
public:
    explicit Env(QWidget* window);

    state::ProviderContainer* container() const { return container_; }
    // Throws std::logic_error when the window has no container.
    state::ProviderContainer& requireContainer() const;
    void setContainer(state::ProviderContainer* container);

    // The window's translator (the account graph's); the kit's widgets take translated texts from their
    // callers and use it only for their own few keys ("common.close").
    const i18n::Translator* translator() const { return translator_; }
    void setTranslator(const i18n::Translator* translator) { translator_ = translator; }
    // The text of a translation key (written where it is chosen with i18n::trKey); the key itself while no
    // translator is set.
    QString text(const char* key) const;

    const Tokens& tokens() const { return tokens_; }
    // A scheme change repaints every widget of the window.
    void setTokens(Tokens tokens);

    // The signed-in user's id (the account graph's), which avatars compare with their own; "" signed out.
    const QString& selfUserId() const { return selfUserId_; }
    void setSelfUserId(QString id);

    // The window's layer stack (made on first use).
    LayerHost& layers();
    QWidget* window() const { return window_; }

Q_SIGNALS:
    void containerChanged();

private:
    QWidget* window_;
    state::ProviderContainer* container_ = nullptr;
    const i18n::Translator* translator_ = nullptr;
    Tokens tokens_ = Tokens::dark();
    QString selfUserId_;
    QPointer<LayerHost> layers_;
};

// Gives the window its env (or returns the one it has).
Env& installEnv(QWidget* window);
// The env of the widget's window, or the process default.
Env& envOf(const QWidget* widget);
// The env of the widget's window, or none (a widget not yet placed in a window with an env).
Env* findEnv(const QWidget* widget);

// The container `widget` works for: that of the nearest bound ui::Screen it is part of, else that of its
// window; null when there is none.
state::ProviderContainer* accountContainerOf(const QWidget* widget);
// The container of `account` as `widget` reaches it after a wait (a modal's answer): null when the widget
// has gone, when it now shows another account (an account switch gives the window another container), or
// when the account has gone. A flow that asked a question reads its account again through this before it
// acts. A flow whose widget may be rebuilt meanwhile (a row of a list) passes the widget's window.
state::ProviderContainer* containerStillOf(const QWidget* widget, const state::OwnerToken& account);

}  // namespace talemo::ui
