#pragma once

// The bar that stands in the conversation header's place while messages are selected: the count, and
// clear, copy (as text), forward and delete (offered only when every picked message may be deleted by the
// user). The actions work on the selected messages loaded in the conversation's bucket, in selection
// order; the count is that of the selected ids.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "features/conversations/data/ui_message.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat {

using TextResolver = std::function<std::optional<QString>(const QString&)>;

// The text form of several messages, oldest first: per message a head line "name, [dd.MM.yyyy hh:mm]"
// (local time; an unreadable time leaves the brackets empty), then its text (what `resolveText` makes of
// it when given) or, without text, one line per attachment's file name; blocks joined by an empty line.
QString selectionCopyText(const std::vector<conversations::UiMessage>& messages,
                          const std::function<QString(const conversations::UiMessage&)>& nameOf,
                          const TextResolver& resolveText = {});

class SelectionBar : public ui::Screen {
public:
    SelectionBar(QString conversationId, bool directChat, QWidget* parent = nullptr);

    // The selected messages loaded in the bucket, in selection order.
    std::vector<conversations::UiMessage> picked() const;

protected:
    void refresh() override;

private:
    bool canDelete(const conversations::UiMessage& m) const;
    void copy();
    void forward();
    void removePicked();

    QString conversationId_;
    bool directChat_;
    ui::TextBox* count_ = nullptr;
    ui::ChromeButton* clear_ = nullptr;
    ui::ChromeButton* copy_ = nullptr;
    ui::ChromeButton* forward_ = nullptr;
    ui::ChromeButton* delete_ = nullptr;
    QWidget* deleteGap_ = nullptr;
};

}  // namespace talemo::chat
