#pragma once

// The two panes the control settings show to a manager: the control's journal, page by page and filtered
// by person or scenario, and the preview of what one role would see and may do on the control.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "shared/widgets/kit/screen.h"

class QVBoxLayout;
class QBoxLayout;
class QHBoxLayout;

namespace talemo::ui {
class AppButton;
class AppSelectField;
class SpinningIcon;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class ControlJournalPager;
class ControlRolePreviewLoader;

class ControlJournalPane : public ui::Screen {
public:
    ControlJournalPane(QWidget* context, QString channelId, bool wide, QWidget* parent = nullptr);
    ~ControlJournalPane() override;

protected:
    void refresh() override;

private:
    void pickPerson(const QString& id);
    void pickScenario(const QString& id);
    QWidget* makeRow(int index);
    void replaceSelect(ui::AppSelectField*& select, const QString& key, const QString& label,
                       const QString& value, const std::vector<std::pair<QString, QString>>& choices,
                       bool person);

    QString channelId_;
    bool wide_;
    std::unique_ptr<ControlJournalPager> pager_;
    // A row in the wide form, a column in the narrow one.
    QBoxLayout* filters_;
    ui::AppSelectField* person_ = nullptr;
    ui::AppSelectField* scenario_ = nullptr;
    QStringList shownPeople_{QStringLiteral("-")};
    QStringList shownScenarios_{QStringLiteral("-")};
    ui::AppButton* refresh_;
    ui::TextBox* error_;
    ui::TextBox* empty_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> rowWidgets_;
    QStringList shownRows_;
    QString shownPerson_;
    ui::SpinningIcon* spinner_;
    ui::AppButton* more_;
};

class ControlRolePreviewPane : public ui::Screen {
public:
    ControlRolePreviewPane(QWidget* context, QString channelId, bool wide, QWidget* parent = nullptr);
    ~ControlRolePreviewPane() override;

protected:
    void refresh() override;

private:
    void rebuildPreview();

    QString channelId_;
    bool wide_;
    std::unique_ptr<ControlRolePreviewLoader> loader_;
    QVBoxLayout* column_;
    ui::AppSelectField* role_ = nullptr;
    QStringList shownRoles_{QStringLiteral("-")};
    ui::SpinningIcon* spinner_;
    ui::TextBox* error_;
    QWidget* preview_ = nullptr;
    std::uint64_t shownPreview_ = 0;
    std::uint64_t previewSeq_ = 0;
};

}  // namespace talemo::control
