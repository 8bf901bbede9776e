#pragma once

// The quick-button form: a label, one console command with fields in braces, a confirmation and where the
// answer goes. Saving turns them into a button scenario and stores it as a new enabled scenario.

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::control {

struct QuickButtonFormResult {
    bool editor = false;                // continue in the scenario editor
    std::optional<QString> scenarioId;  // the saved scenario, none when nothing was saved
};

// Opens the form in a modal 520 wide; none when the modal is dismissed.
QCoro::Task<std::optional<QuickButtonFormResult>> showQuickButtonForm(QWidget* context,
                                                                      state::ProviderContainer* container,
                                                                      QString channelId, QString controlName);

}  // namespace talemo::control
