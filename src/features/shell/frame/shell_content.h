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

#include "shared/widgets/kit/screen.h"

namespace talemo::shell {

// Callbacks that children of a direct chat register to take an Escape press before the chat closes;
// asked newest first, the first that returns true takes it.
class EscapeWishes {
public:
    using Wish = std::function<bool()>;
    int add(Wish wish);
    void remove(int id);
    bool ask() const;

private:
    std::vector<std::pair<int, Wish>> wishes_;
    int next_ = 0;
};

// Wraps one direct chat's screen; closes the chat on an Escape key-down that no focused widget, menu,
// dialog or Escape claim took.
class EscClosesChat : public QWidget {
public:
    EscClosesChat(QString conversationId, QWidget* child, QWidget* parent = nullptr);
    ~EscClosesChat() override;
    EscapeWishes& wishes() { return wishes_; }
    const QString& conversationId() const { return conversationId_; }
    // Closes the chat when nothing stands in the way; false when something did.
    bool close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString conversationId_;
    EscapeWishes wishes_;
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
