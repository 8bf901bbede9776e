#pragma once

// The content column of the desktop shell: the screen that belongs to the current view state, chosen anew
// whenever the view, the open chat or the open channel's kind changes. An open direct chat closes on an
// Escape nobody else wanted; a direct chat the client does not know yet is resolved first; a server with no
// channel open shows a centred note.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::shell {

// The wishes children of a direct chat register to take an Escape press before the chat closes.
using EscapeWishes = ui::EscapeWishes;

// Wraps one direct chat's screen; closes the chat on an Escape key-down that no focused widget, menu,
// dialog or Escape claim took.
class EscClosesChat : public QWidget, public ui::EscapeScope {
public:
    EscClosesChat(QString conversationId, QWidget* child, QWidget* parent = nullptr);
    ~EscClosesChat() override;
    const QString& conversationId() const { return conversationId_; }
    // Closes the chat when nothing stands in the way; false when something did.
    bool close();
    bool closeOnEscape() override { return close(); }

private:
    QString conversationId_;
    // The late key handler on the application's key route.
    int lateKeys_ = 0;
};

// Resolves a direct chat that is not in the chat list: a spinner while the friends controller fetches it;
// when the server does not know it either, back to the friends view.
class MissingDmResolver : public QWidget {
public:
    MissingDmResolver(QString conversationId, QWidget* parent = nullptr);
};

// A title centred in the area (18, bold) over a muted hint.
class CenteredStub : public QWidget {
public:
    CenteredStub(const QString& title, const QString& hint, QWidget* parent = nullptr);
};

class ShellContent : public ui::Screen {
public:
    explicit ShellContent(QWidget* parent = nullptr);
    // What the area shows now ("friends", "dm:<id>", "chat:<channel>", ...).
    const QString& shownKey() const { return key_; }
    QWidget* shown() const { return shown_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString key_;
    QPointer<QWidget> shown_;
};

}  // namespace talemo::shell
