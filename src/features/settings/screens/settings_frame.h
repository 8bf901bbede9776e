#pragma once

// The settings frame: the sections, the column layout, the one desktop settings route with its section
// requests, and the settings screen with its navigation panel, header and section body.

#include <QCoroTask>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/state/alive_token.h"
#include "core/state/notifier.h"
#include "core/state/plug.h"
#include "core/state/provider.h"
#include "shared/shell_slots/settings_jump.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::settings {

class MicSelfTest;
class SettingsTextBlock;

// "voice", "controls", ...
QString settingsSectionName(shell_slots::SettingsSection section);
// "SettingsSection.voice".
QString toString(shell_slots::SettingsSection section);
std::optional<shell_slots::SettingsSection> settingsSectionFromName(const QString& name);
ui::AppIconName settingsSectionIcon(shell_slots::SettingsSection section);
// The title and the note of a section.
std::pair<QString, QString> settingsSectionHeading(const i18n::Translator& tr,
                                                   shell_slots::SettingsSection section);
// The sections of the navigation panel, in order: a guest's three, or the whole list (controls only off the
// phone, folders only while the folder list is loaded).
std::vector<shell_slots::SettingsSection> settingsNavSections(bool guest, bool phone, bool folders = false);

struct SettingsLayout {
    double inset = 48;
    double column = 720;
    bool stacked = false;
    bool operator==(const SettingsLayout&) const = default;
    // "SettingsLayout(inset: 48, column: 720, stacked: false)".
    QString toString() const;
};
// The column for the width right of the navigation panel.
SettingsLayout settingsLayoutFor(double width);

// A section's body. Sections register their maker at start; a section without one is a card naming it.
extern state::PlugTable<shell_slots::SettingsSection, QWidget*(QWidget* parent)> settingsSectionMakers;
// The section's registered body, or its card (also when the maker gives none).
QWidget* makeSettingsSection(shell_slots::SettingsSection section, QWidget* parent);

struct SettingsRouteState {
    bool isOpen = false;
    std::optional<shell_slots::SettingsSection> section = std::nullopt;
    int serial = 0;
    bool operator==(const SettingsRouteState&) const = default;
};

// Whether the desktop settings route is open, and the section requests made to it.
class SettingsRoute : public state::Notifier<SettingsRouteState> {
public:
    SettingsRouteState build() override { return {}; }
    void opened(ui::Layer* route);
    // Only for the recorded route: a stale route's end does not close a newer one.
    void closed(ui::Layer* route);
    void request(shell_slots::SettingsSection section);
    // Takes the open settings away, and the dialogs opened over them; false when none is open.
    bool close();
    ui::Layer* route() const { return route_; }

private:
    QPointer<ui::Layer> route_;
};
extern const state::NotifierProvider<SettingsRoute> settingsRouteProvider;

// Opens the settings at a section (none: account). Desktop: one route named "settings"; a request while it is
// open switches its section and completes at once. Phone: a page per call. Completes when the route closes.
QCoro::Task<> showSettingsModal(QWidget* context,
                                std::optional<shell_slots::SettingsSection> section = std::nullopt);
// The shell's settings opener: the section by its name (an unknown name opens account).
void registerSettingsOpener();

// The frame inside the settings route (desktop) or page (phone).
class SettingsScreen : public ui::Screen {
public:
    SettingsScreen(shell_slots::SettingsSection section, ui::Layer* route, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    shell_slots::SettingsSection category() const { return category_; }
    void selectCategory(shell_slots::SettingsSection section);
    // The Escape of the focused screen (the route's own key handler).
    bool onKey(const QKeyEvent& event);
    // Times _ensureSectionData ran for a section (tests).
    int loadsOf(shell_slots::SettingsSection section) const { return loads_[static_cast<int>(section)]; }

protected:
    void bind() override;
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    shell_slots::SettingsSection resolve(shell_slots::SettingsSection section) const;
    void ensureSectionData(shell_slots::SettingsSection section);
    bool watchCapture(const QKeyEvent& event);
    void pop();
    void build();
    // Sets the frame's own texts in the language of `tr`.
    void retranslate(const i18n::Translator& tr);
    void rebuildNav();
    void showBody();
    void applyLayout();
    bool phone() const;

    shell_slots::SettingsSection category_;
    QPointer<ui::Layer> route_;
    MicSelfTest* selfTest_ = nullptr;
    state::AliveToken selfTestAlive_;
    int watchId_ = 0;
    struct SeenKey {
        const QKeyEvent* event = nullptr;
        quint64 stamp = 0;
        bool matches(const QKeyEvent& e) const { return event == &e && stamp == e.timestamp(); }
    };
    std::optional<SeenKey> passedToCapture_, usedToClose_;
    int lastSerial_ = -1;
    std::vector<shell_slots::SettingsSection> navShown_;
    std::optional<shell_slots::SettingsSection> bodyShown_;
    std::optional<shell_slots::SettingsSection> headingShown_;
    QString textsLanguage_;
    std::array<int, shell_slots::kSettingsSectionCount> loads_{};

    bool built_ = false;
    // The first section's build is queued (showBody).
    bool firstBodyDue_ = false;
    bool phoneBuilt_ = false;
    QWidget* nav_ = nullptr;
    QVBoxLayout* navRows_ = nullptr;
    std::vector<std::pair<shell_slots::SettingsSection, ui::ChromeButton*>> rows_;
    QWidget* content_ = nullptr;
    QWidget* header_ = nullptr;
    QVBoxLayout* headTexts_ = nullptr;
    SettingsTextBlock* heading_ = nullptr;
    ui::TextBox* phoneTitle_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    shell_slots::SettingsJump* jump_ = nullptr;
    QWidget* body_ = nullptr;
    ui::TextBox* footer_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* logoutText_ = nullptr;
    ui::ChromeButton* close_ = nullptr;
    ui::ChromeButton* back_ = nullptr;
};

}  // namespace talemo::settings
