#pragma once

// The update screens: the title bar's update plaque (spinner while checking, a progress ring while
// downloading, a pulsing dot once an update is there), the confirmation before an install (with its
// downgrade form), the install from the tray, and the download plaque with its menu of the client for each
// platform.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "features/update/updater_service.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class TitleBarPlaque;
}

namespace talemo::update {

// The plaque of the updater (key "update-button"); no size while the platform cannot update itself.
class UpdateTopBarButton : public ui::Screen {
public:
    explicit UpdateTopBarButton(QWidget* parent = nullptr);
    // The whole number shown by the ring (0 to 100; 0 without progress).
    static int percentOf(const DesktopUpdateState& state);

protected:
    void refresh() override;
    void bind() override;

private:
    void tapped();
    // The check the user asked for has ended: says that the client is up to date, that the update did not
    // take, or that the check failed (a found update shows on the button itself).
    void tellCheckEnd(const DesktopUpdateState& s, const i18n::Translator& tr);
    ui::TitleBarPlaque* plaque_ = nullptr;
    int builtFor_ = -1;
    // While a check the user asked for runs: the check time the state had before it.
    std::optional<std::optional<QString>> askedCheck_;
};

// The plaque that offers the client for other platforms (key "download-button"); its menu lists the three
// platforms with their latest versions.
class DownloadTopBarButton : public ui::Screen {
public:
    explicit DownloadTopBarButton(QWidget* parent = nullptr);

protected:
    void refresh() override;
    void bind() override;

private:
    void openMenu();
    ui::TitleBarPlaque* plaque_ = nullptr;
    bool open_ = false;
};

// Asks before installing `version` over `running` (its downgrade form when older). Only one is open at a
// time: a second request answers false at once.
QCoro::Task<bool> confirmUpdateInstall(QWidget* context, QString version, QString running);

// The tray's install: an upgrade installs at once; a downgrade shows the window and asks first.
QCoro::Task<> installFromTray(DesktopUpdateState state, std::function<QWidget*()> context,
                              std::function<void()> install, std::function<void()> showWindow);

// Fills the title bar's update and download slots.
void registerUpdateScreens();

}  // namespace talemo::update
