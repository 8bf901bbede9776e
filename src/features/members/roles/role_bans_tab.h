#pragma once

// The bans tab of the role settings window: the server's banned members, each with its reason and an
// unban button, or what stands in their place (loading, failed with a retry, none). The list is asked for
// when the tab is first shown, and again when a ban or an unban reaches the gateway (at once while shown,
// else when shown next).

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/server.gen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class AppButton;
class KeyedRows;
class Screen;
class TextBox;
}  // namespace talemo::ui

namespace talemo::members {

struct BanRowLook;
struct RoleFocusChain;

class BansTab : public QWidget {
public:
    // `panel` is the window's screen: its container, its refresh and the context of toasts.
    BansTab(ui::Screen* panel, QString serverId, const i18n::Translator& tr);
    ~BansTab() override;

    // Listens for bans and unbans of the server.
    void subscribe();
    // Whether the window shows this tab now.
    void setCurrent(bool current) { current_ = current; }
    // The window shows the tab: the list is asked for the first time, or again after a change meanwhile.
    void showing();
    // The tab's button was pressed: the list is asked for again when it never came or went stale.
    void chosen();
    void refresh(const i18n::Translator& tr);
    void focusOrder(RoleFocusChain& chain);

private:
    struct GatewaySubscriptionHolder {
        std::function<void()> end;
        GatewaySubscriptionHolder(std::function<void()> e) : end(std::move(e)) {}
        GatewaySubscriptionHolder(GatewaySubscriptionHolder&& o) noexcept
            : end(std::exchange(o.end, nullptr)) {}
        GatewaySubscriptionHolder& operator=(GatewaySubscriptionHolder&&) = delete;
        ~GatewaySubscriptionHolder() {
            if (end) end();
        }
    };

    void refreshBans();
    void unban(QString userId);
    QWidget* makeBanRow(const BanRowLook& ban);

    ui::Screen* panel_;
    QString serverId_;
    QWidget* bansStatus_ = nullptr;
    ui::TextBox* bansLoading_ = nullptr;
    ui::TextBox* bansFailed_ = nullptr;
    ui::AppButton* bansRetry_ = nullptr;
    ui::TextBox* bansEmpty_ = nullptr;
    std::unique_ptr<ui::KeyedRows> banRows_;
    std::vector<contracts::BanPayload> bans_;
    bool bansLoaded_ = false;
    bool bansStale_ = false;  // a ban changed while the bans were not shown
    bool bansRequested_ = false;
    bool current_ = false;
    std::optional<const char*> bansFailure_;
    std::vector<GatewaySubscriptionHolder> bansSubs_;
};

}  // namespace talemo::members
