#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/boot/start_session.h"
#include "app/startup.h"
#include "core/state/alive_token.h"

namespace talemo::app {

class AccountsHub;

// The root view: shows the child built inside the active provider container. Entering a new session
// builds a new container with the builder, closes the pages pushed on the root navigator, shows the new
// child, logs "accounts graph.new #<n> <kind>" and disposes the old container after the next frame.
class AppSessionHost : public QWidget {
public:
    using ChildBuilder = std::function<QWidget*(std::shared_ptr<state::ProviderContainer> container)>;
    // Told of the active container: at once when set, then on every swap, before the new child is built.
    using ContainerObserver = std::function<void(const std::shared_ptr<state::ProviderContainer>& container)>;

    AppSessionHost(std::shared_ptr<AccountsHub> hub, std::shared_ptr<state::ProviderContainer> first,
                   ContainerBuilder builder, ChildBuilder child, QWidget* parent = nullptr);
    ~AppSessionHost() override;

    const std::shared_ptr<state::ProviderContainer>& container() const { return container_; }
    QWidget* child() const { return child_; }
    int swaps() const { return swaps_; }

    QCoro::Task<> enterSession(StartSession session);

    void setContainerObserver(ContainerObserver observer);

private:
    void showChild();

    std::shared_ptr<AccountsHub> hub_;
    std::shared_ptr<state::ProviderContainer> container_;
    ContainerBuilder builder_;
    ChildBuilder childBuilder_;
    ContainerObserver observer_;
    QWidget* child_ = nullptr;
    int swaps_ = 0;
    state::Lifetime lifetime_;
};

}  // namespace talemo::app
