#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "core/i18n/translator.h"
#include "core/state/provider_subscription.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::ui {
class StatusToastHost;
}  // namespace talemo::ui
namespace talemo::accounts {
class AppSessionHost;
}  // namespace talemo::accounts

namespace talemo::app {

// The program's main window: frameless (the application draws its own title bar), showing one root view:
// the session host once start-up has finished, or the start-up failure. Closed after a failed start-up,
// the program ends with a non-zero code (failed()).
//
// The window carries the screen kit's env: the active container with its translator, the theme's tokens
// (kept by the root application, TalemoApp), the one layer stack of menus, modals and pages above the root
// view, and one toast host above the layers.
//
// Made with a `frame` (the main window the host program showed before the application library was loaded),
// the root window fills that frame instead of being a window of its own: the env, the layers and the toasts
// then belong to the frame, which is the top-level window (window()).
class RootWindow : public QWidget {
public:
    explicit RootWindow(QWidget* frame = nullptr);
    ~RootWindow() override;

    // Makes `view` the window's content (the previous one is deleted).
    void setRootView(QWidget* view);
    QWidget* rootView() const { return view_; }

    // Makes the session host the window's content; the env follows its active container on every swap.
    void setSessionHost(accounts::AppSessionHost* host);
    // The env's container from now on. What belonged to the previous one goes: its open menus and modals are
    // closed and its toast host replaced by one of the new container.
    void useContainer(std::shared_ptr<state::ProviderContainer> container);
    const std::shared_ptr<state::ProviderContainer>& container() const { return container_; }
    ui::StatusToastHost* toastHost() const { return toastHost_; }

    // Shows the failure text with the log file's location in place of any content and shows the window.
    void showFailure(const QString& error, const std::optional<QString>& logFile, const QString& language);
    bool failed() const { return failed_; }

    // The root view's first frame is painted: the host program's frame stops painting its backdrop.
    void firstFramePainted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A focused control hidden outside any layer (the notice strip closed) passes the focus on without a
    // focus mark: that move is the window's own, not the user's Tab.
    bool focusNextPrevChild(bool next) override;

private:
    void releaseContainer();

    QPointer<QWidget> view_;
    bool failed_ = false;
    std::shared_ptr<state::ProviderContainer> container_;
    std::vector<state::ProviderSubscription> subscriptions_;
    i18n::Translator translator_;
    ui::StatusToastHost* toastHost_ = nullptr;
};

// The plain text shown for a failed start-up: the title, the error, and where the log file is.
QString startupFailureText(const QString& error, const std::optional<QString>& logFile,
                           const QString& language);

}  // namespace talemo::app
