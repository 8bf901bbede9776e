#pragma once

// The conversation header's place: the normal header, or the selection bar while messages of this
// conversation are selected. While the bar shows, Escape (with no layer over the window and no incoming
// call covering it) ends the selection.

#include <QString>

#include "shared/widgets/kit/screen.h"

namespace talemo::chat {

class SelectionHeader : public ui::Screen {
public:
    SelectionHeader(QString conversationId, bool directChat, QWidget* header, QWidget* parent = nullptr);
    ~SelectionHeader() override;
    QWidget* header() const { return header_; }
    // Puts `header` in the old one's place (the old one is deleted).
    void replaceHeader(QWidget* header);
    // Whether the selection bar may take the header's place: not while a call takes the whole column
    // (its messages, and so the selection, are out of sight).
    void setBarAllowed(bool allowed);

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindEscape(bool on);

    QString conversationId_;
    bool directChat_;
    QWidget* header_;
    QWidget* bar_ = nullptr;
    bool escapeBound_ = false;
    bool barAllowed_ = true;
};

}  // namespace talemo::chat
