#pragma once

// The header row of a channel's chat area: "# name", a subtitle (the topic, else the server's name) that
// names who is typing while people type, the notification bell with its menu, and the settings button for
// those who may manage channels.

#include <functional>

#include "core/contracts/server.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class HeaderLineFade;
class SidebarIconButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat {

// The typing sentence on one line, the names cut before the verb: "who" shrinks (with an ellipsis) while
// "doing" keeps its width; when not even "doing" fits, the whole sentence on one ellipsised line.
class TypingWordsLine : public QWidget {
public:
    TypingWordsLine(QString who, QString doing, qreal fontSize, QWidget* parent = nullptr);
    // Whether the names and the verb are shown apart (else one text).
    bool split() const { return split_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, height()); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void arrange();

    QString who_;
    QString doing_;
    qreal fontSize_;
    ui::TextBox* whoBox_ = nullptr;
    ui::TextBox* doingBox_ = nullptr;
    ui::TextBox* wholeBox_ = nullptr;
    bool split_ = false;
};

// The line under a header's title: `fallback` while nobody types in the conversation (keyed
// "subtitle-rest"), else the typing sentence (keyed "subtitle-typing:" and the sentence), cross-faded.
class TypingSubtitle : public ui::Screen {
public:
    // `fallback` makes the line shown while nobody types (the subtitle keeps it).
    TypingSubtitle(std::optional<QString> conversationId, std::function<QWidget*()> fallback, qreal fontSize,
                   QWidget* parent = nullptr);
    // Makes a new fallback line (its inputs changed).
    void resetFallback();
    QString shownKey() const;

protected:
    void refresh() override;

private:
    std::optional<QString> conversationId_;
    std::function<QWidget*()> fallback_;
    qreal fontSize_;
    ui::HeaderLineFade* fade_ = nullptr;
    QString shown_;
};

class ChannelHeader : public ui::Screen {
public:
    ChannelHeader(contracts::ChannelPayload channel, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void openNotifyMenu();

    contracts::ChannelPayload channel_;
    ui::TextBox* name_ = nullptr;
    TypingSubtitle* subtitle_ = nullptr;
    ui::SidebarIconButton* bell_ = nullptr;
    ui::SidebarIconButton* settings_ = nullptr;
    QString fallbackText_;
};

}  // namespace talemo::chat
