#pragma once

// Away ("idle" status) as the call screens show it: who is away, whether away silences the microphone
// (only with voice activity) and whether the user talks while away; the return button, the pulsing ring
// around it, the away banner and the compact pill of the phone call screens; and the back-from-away notice
// state.

#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::servers {
struct ServerMembersState;
}

namespace talemo::state {
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::ui {
class AppButton;
class AppIcon;
class TextBox;
class Tween;
}  // namespace talemo::ui

namespace talemo::voice {

// The signed-in user is away: `afkProvider` (features/voice/ui_state/voice_ui_state.h).
extern const state::Provider<bool> afkProvider;
// Away silences the microphone: away and the voice mode resolves to voice activity.
extern const state::Provider<bool> afkSilencesProvider;
// Away, silenced, and talking nevertheless.
extern const state::Provider<bool> afkSpeakingProvider;
// The away members of the active server, with the own id when the user is away and an id is given.
QSet<QString> afkUsersOf(const servers::ServerMembersState& members, bool selfAway,
                         const std::optional<QString>& selfId);
extern const state::Provider<QSet<QString>> afkUsersProvider;

// The back-from-away notice on show (its id), none when nothing shows.
class AfkReturnedToast : public state::Notifier<std::optional<int>> {
public:
    std::optional<int> build() override { return std::nullopt; }
    void post(int id) { setState(id); }
    // Clears the notice only when it is the one on show, so that an older timer hides no newer notice.
    void dismiss(int id);
};
extern const state::NotifierProvider<AfkReturnedToast> afkReturnedToastProvider;

enum class AfkReturnSize { banner, pill, strip };
QString afkReturnSizeName(AfkReturnSize size);

// A ring that spreads from the child's rounded outline and fades, every 1.6 s (none under reduced motion).
class AfkPulse : public QWidget {
public:
    // `verticalRoom` is the room above and below the child for the ring (the full spread is 10).
    AfkPulse(QWidget* child, qreal radius, int verticalRoom = 10, QWidget* parent = nullptr);
    ~AfkPulse() override;
    // Off: no ring and no animation (the child shows as it is).
    void setActive(bool active);
    bool active() const { return active_; }
    // The animation value (0 to 1); at 0.7 and above no ring is drawn.
    double phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void cycle();
    QWidget* child_;
    qreal radius_;
    bool active_ = false;
    double phase_ = 0.7;
    std::unique_ptr<ui::Tween> tween_;
};

// "I'm back": returns from away ("user:update" with status "online").
class AfkReturnButton : public ui::ChromeButton {
public:
    AfkReturnButton(AfkReturnSize size, QWidget* parent = nullptr);
    void setLabel(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AfkReturnSize size_;
    ui::AppIcon* icon_ = nullptr;
    ui::TextBox* label_ = nullptr;
};

// The away banner of the phone call screens (wide) or its compact pill (landscape).
class AfkBanner : public ui::Screen {
public:
    enum class Form { banner, pill };
    explicit AfkBanner(Form form, QWidget* parent = nullptr);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    Form form_;
    QString key_;
    ui::AppIcon* moon_ = nullptr;
    ui::AppIcon* wave_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* line_ = nullptr;
    AfkReturnButton* button_ = nullptr;
    AfkPulse* pulse_ = nullptr;
    bool speaking_ = false;
};

// The back-from-away notice over the whole application ("You're back", with a button that keeps the user
// away), shown only in the phone shell while a notice id is on show, and dismissed after 5 s. Every press
// outside its card goes through to the window below.
class AfkReturnedToastHost : public QWidget {
public:
    static constexpr std::chrono::seconds showFor{5};
    AfkReturnedToastHost(state::ProviderContainer& graph, QWidget* parent = nullptr);
    ~AfkReturnedToastHost() override;
    QWidget* card() const { return card_; }

protected:
    bool event(QEvent* event) override;

private:
    void follow(std::optional<int> id);
    void place();

    state::ProviderContainer& graph_;
    std::vector<state::ProviderSubscription> subscriptions_;
    std::optional<int> shown_;
    std::unique_ptr<state::ClockTimer> timer_;
    QWidget* card_ = nullptr;
    ui::TextBox* text_ = nullptr;
    ui::AppButton* keep_ = nullptr;
};

// Made by the root application as one of its overlays.
QWidget* makeAfkReturnedToastHost(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::voice
