#pragma once

// After an install: the toast that offers to open the new scenarios or to switch them all on (they arrive
// switched off), and the item page's block that names the controls holding scenarios of the item, with a
// way to their scenarios and to an offered update.

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "core/contracts/workshop.gen.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

// Shows the toast for the install; returns at once. One per window: a newer one replaces it.
void showWorkshopInstalledToast(QWidget* context, const contracts::WorkshopInstallResult& result);

// Brings the user to the scenarios tab of the control: asks the workshop (its open screen closes on it),
// then opens the channel when it is one of the open server's.
void openWorkshopScenarios(state::ProviderContainer& container, const QString& channelId);

// The desktop toast: 8 s on the kit clock in 100 ms steps, paused while the pointer is on it.
class WorkshopInstalledToast : public QWidget {
public:
    WorkshopInstalledToast(QWidget* window, state::ProviderContainer& container, const QString& text,
                           std::function<void()> onOpen, std::function<void()> onEnable);
    ~WorkshopInstalledToast() override;

    // Closes the toast once; later calls do nothing.
    void closeOnce();
    std::chrono::milliseconds left() const { return left_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    void place();

    QPointer<QWidget> window_;
    std::unique_ptr<state::ClockTimer> timer_;
    state::ProviderSubscription statusToasts_;
    std::chrono::milliseconds left_{8000};
    bool hovered_ = false;
    bool closed_ = false;
};

// The item page's lines of the controls that hold scenarios of the item.
class WorkshopInstalledBlock : public ui::Screen {
public:
    WorkshopInstalledBlock(QString itemId, QWidget* parent = nullptr);

protected:
    void bind() override;
    void refresh() override;

private:
    QString itemId_;
    QString shown_;
};

}  // namespace talemo::control
