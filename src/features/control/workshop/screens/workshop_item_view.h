#pragma once

// The page of one workshop package: its name, meta line and status notice, the owner's and others'
// actions, the description, what it does, its settings, previews of its graphs, its versions, and its
// reviews with the user's own review editor. The page is a viewer of its item in the workshop controller
// while it is shown.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/workshop.gen.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class ChromeButton;
class InputGroup;
class TextBox;
class WrapLayout;
}  // namespace talemo::ui

namespace talemo::control {

class WorkshopGraphPreview;

class WorkshopItemView : public ui::Screen {
public:
    WorkshopItemView(QString itemId, QString channelId, std::function<void()> onBack,
                     QWidget* parent = nullptr);
    ~WorkshopItemView() override;

    int stars() const { return stars_; }
    bool busy() const { return busy_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void build(const std::shared_ptr<const contracts::WorkshopItemPage>& page);
    void syncEditor(const contracts::WorkshopItemPage* page);
    void syncReviews(const contracts::WorkshopItemPage& page);
    void guard(std::function<QCoro::Task<>()> action);
    void report(const contracts::WorkshopItemPage& page);
    void setBusy(bool busy);

    QString itemId_;
    QString channelId_;
    std::function<void()> onBack_;
    bool phone_ = false;
    std::optional<QString> chosen_;
    int stars_ = 0;
    bool seeded_ = false;
    bool busy_ = false;
    std::shared_ptr<const contracts::WorkshopItemPage> shown_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    ui::TextBox* status_ = nullptr;  // the spinner's place or the error
    QWidget* spinner_ = nullptr;
    QWidget* upper_ = nullptr;   // header and the sections before the previews
    QWidget* graphs_ = nullptr;  // the previews' section
    QWidget* previewChips_ = nullptr;
    WorkshopGraphPreview* preview_ = nullptr;
    QWidget* lower_ = nullptr;  // versions
    QWidget* reviewsHead_ = nullptr;
    ui::TextBox* reviewsTitle_ = nullptr;
    QWidget* editor_ = nullptr;
    std::vector<ui::ChromeButton*> starButtons_;
    ui::InputGroup* reviewText_ = nullptr;
    ui::AppButton* save_ = nullptr;
    ui::AppButton* delete_ = nullptr;
    QWidget* reviewList_ = nullptr;
    ui::AppButton* moreReviews_ = nullptr;
    std::vector<QPointer<ui::AppButton>> guarded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
