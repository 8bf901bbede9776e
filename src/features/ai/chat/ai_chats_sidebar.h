#pragma once

// The left column of the AI view: the header with the new-chat button, the search field, the chats newest
// first under day captions, and today's token use against the daily allowance. Ctrl+K focuses the search
// while the column is on screen; Escape clears the search, then leaves it.

#include <QKeyEvent>
#include <QPointer>
#include <optional>

#include "features/ai/ai_controller.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::home {
class SidebarSearchField;
}  // namespace talemo::home

namespace talemo::ui {
class TextBox;
}  // namespace talemo::ui

namespace talemo::ai {

// The bar of the day's use: 2 high across the column, filled to the fraction used; nothing without a limit.
class AiUsageBar : public QWidget {
public:
    explicit AiUsageBar(QWidget* parent = nullptr);
    void setUsage(const std::optional<contracts::AiUsagePayload>& usage);
    std::optional<double> fraction() const { return fraction_; }
    // The phone sheet's form: 3 high with corners rounded by 2.
    void setRounded();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<double> fraction_;
    qreal radius_ = 0;
};

class AiChatsSidebar : public ui::Screen {
public:
    explicit AiChatsSidebar(QWidget* parent = nullptr);
    ~AiChatsSidebar() override;
    home::SidebarSearchField* search() const { return search_; }

protected:
    void bind() override;
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Ctrl+K focuses the search; true when it did.
    bool takeCtrlK(const QKeyEvent& key);
    void newChat();
    void selectChat(const QString& id);
    void openMenu(const contracts::AiChatPayload& chat, std::optional<QRectF> under,
                  std::optional<QPointF> at);

    home::SidebarSearchField* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    ui::TextBox* usage_ = nullptr;
    AiUsageBar* bar_ = nullptr;
    // What the list was built from.
    std::vector<contracts::AiChatPayload> shownChats_;
    std::optional<QString> shownActive_;
    QString shownQuery_;
    bool built_ = false;
    int ctrlK_ = 0;  // the Ctrl+K handler on the application's key route
};

}  // namespace talemo::ai
