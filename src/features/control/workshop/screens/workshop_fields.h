#pragma once

// The answers to a workshop package's settings and the list that edits them by type: a text channel of
// the open server for "channel", a switch for "boolean", a one-line text for anything else. The dialog
// that makes the answers owns them.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/workshop.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::control {

struct WorkshopAnswer {
    explicit WorkshopAnswer(contracts::WorkshopSetting setting);

    contracts::WorkshopSetting setting;
    // The text as typed (settings other than "channel" and "boolean").
    QString text;
    // The chosen text channel ("channel"); a package's channel default is not applied.
    std::optional<QString> channel;
    // The switch ("boolean"): on exactly when the default is JSON true.
    bool flag = false;
};

// The field's first text: empty for no default, a channel or a switch; a text default as it is; any other
// default as JSON text.
QString workshopAnswerStart(const contracts::WorkshopSetting& setting);

class WorkshopSettingsFields : public ui::Screen {
public:
    WorkshopSettingsFields(std::vector<std::shared_ptr<WorkshopAnswer>> answers,
                           std::function<void()> onChange, QWidget* parent = nullptr);

protected:
    void bind() override;
    void refresh() override;

private:
    void build();
    std::vector<std::shared_ptr<WorkshopAnswer>> answers_;
    std::function<void()> onChange_;
    QStringList channelsShown_;
};

}  // namespace talemo::control
