#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "features/shell/last_place/last_place.h"

namespace talemo::accounts {
struct AuthState;
}  // namespace talemo::accounts

namespace talemo::view {
struct ViewState;
}  // namespace talemo::view

namespace talemo::shell {

class LastPlaceStore;

// Records the place the window shows for the signed-in account and, once after the process started,
// reopens the place stored by the previous run when it belongs to the same account and its data arrived.
// Its state is the place last recorded for the current account, or none.
class LastPlaceKeeper : public state::Notifier<std::optional<LastPlace>> {
public:
    LastPlaceKeeper();
    ~LastPlaceKeeper() override;

    std::optional<LastPlace> build() override;

    // Reads the stored place for the first keeper of the process (called once by the start-up). A failure
    // is logged and leaves nothing preloaded.
    static QCoro::Task<> preload(std::shared_ptr<LastPlaceStore> store);

private:
    class WriteChain;

    void tryRestore();
    void placeGone(const LastPlace& place);
    void startWithoutPlace();
    void followView(const view::ViewState& view);
    void followAccount(const accounts::AuthState& next);
    void record(const view::ViewState& view);
    std::optional<LastPlace> placeOf(const QString& account, const view::ViewState& view) const;

    std::optional<QString> accountId_;
    std::optional<LastPlace> pending_;
    bool restoreSettled_ = true;
    bool storedInSync_ = false;
    bool dmsTrusted_ = false;
    bool serversTrusted_ = false;
    int viewGeneration_ = 0;
    bool halted_ = false;
    std::shared_ptr<WriteChain> writeChain_;
};

// Not disposed automatically.
extern const state::NotifierProvider<LastPlaceKeeper> lastPlaceKeeperProvider;

// For the accounts hub when an account's data is wiped from the device: forgets the preloaded place of that
// account and removes the stored one when it is that account's.
QCoro::Task<> removeAccountLastPlace(std::shared_ptr<LastPlaceStore> store, QString accountId);

}  // namespace talemo::shell
