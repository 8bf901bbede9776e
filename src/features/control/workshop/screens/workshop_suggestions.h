#pragma once

// Up to three popular packages for a control whose scenario list is empty, for those who may manage it;
// a tile opens the workshop at its package.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "core/contracts/workshop.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::control {

class WorkshopSuggestions : public ui::Screen {
public:
    WorkshopSuggestions(QString channelId, bool canManage, QWidget* parent = nullptr);
    ~WorkshopSuggestions() override;

protected:
    void bind() override;
    void refresh() override;

private:
    static QCoro::Task<> takeSuggestion(QPointer<WorkshopSuggestions> self, QString itemId);

    QString channelId_;
    bool canManage_;
    std::optional<json::List<contracts::WorkshopItemCard>> cards_;
    bool built_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
