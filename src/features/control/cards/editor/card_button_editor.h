#pragma once

// The card's buttons in the card editor: the button form (a quick button made from a console command, or
// the presentation of a scenario button) and the buttons box that lists, adds, picks, edits, removes and
// reorders them (at most 6; quick ones need an RCON connection). The box edits the editor's drafts in place
// and calls `onChange` after every change.

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "features/control/cards/card_button_form_model.h"

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class ReorderableList;
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

QCoro::Task<std::optional<CardButtonDraft>> showCardButtonForm(QWidget* context,
                                                               state::ProviderContainer* container,
                                                               i18n::Translator tr, CardButtonDraft draft,
                                                               CardButtonFormInput input);

struct CardButtonsBoxInput {
    QString controlId;
    QString cardName;
    std::optional<QString> channelId;
    QString channelName;
    std::vector<contracts::ControlCardField> tables;
    std::vector<contracts::ControlCardField> elements;
    bool rcon = false;
};

class CardButtonsBox : public QWidget {
public:
    CardButtonsBox(state::ProviderContainer* container, std::vector<CardButtonDraft>& drafts,
                   std::function<void()> onChange, QWidget* parent = nullptr);
    void update(const i18n::Translator& tr, CardButtonsBoxInput input);
    // A new quick button bound to an element (the fields list's offer).
    void addFor(const contracts::ControlCardField& element);

private:
    QCoro::Task<> add(std::optional<contracts::ControlCardField> element);
    QCoro::Task<> pick();
    QCoro::Task<> edit(int index);
    CardButtonFormInput formInput(int except, bool fresh) const;

    state::ProviderContainer* container_;
    std::vector<CardButtonDraft>& drafts_;
    std::function<void()> onChange_;
    CardButtonsBoxInput input_;
    i18n::Translator tr_;
    QString rowsSig_;
    ui::TextBox* empty_;
    ui::ReorderableList* list_;
    ui::AppButton* add_;
    ui::AppButton* pick_;
};

}  // namespace talemo::control
