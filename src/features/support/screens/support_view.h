#pragma once

// The support screen, the settings' support section: the user's tickets, one ticket's thread with a reply
// field, and the form that opens a new ticket. On the desktop the tickets are cards and the form is a modal;
// on the phone a compact list, a thread with the dock's reply row and an inline form. Everything comes from
// the support controller; a late answer for a ticket the user has left is dropped.

#include <QPointer>
#include <QString>
#include <optional>

#include "core/contracts/support.gen.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class InputGroup;
}

namespace talemo::support {

class SupportView : public ui::Screen {
public:
    enum class Pane { list, detail, create };

    explicit SupportView(QWidget* parent = nullptr);
    ~SupportView() override;

    Pane pane() const { return pane_; }
    const std::optional<QString>& openId() const { return openId_; }
    const std::optional<contracts::SupportTicketDetailPayload>& detail() const { return detail_; }

    void open(const QString& id);
    void backToList();

protected:
    void bind() override;
    void refresh() override;

private:
    void reload(QString id);
    void send();
    void attachLog();
    void openCreateModal();
    void showCreated(contracts::SupportTicketDetailPayload detail);
    void build();
    void buildList(QVBoxLayout* column);
    void buildThread(QVBoxLayout* column);
    bool phone() const;
    void addAttachLogChip(QVBoxLayout* column);
    void addErrorLine(QVBoxLayout* column);
    void createOnPhone();
    void buildPhoneList(QVBoxLayout* column);
    void buildPhoneThread(QVBoxLayout* column);
    void buildPhoneForm(QVBoxLayout* column);

    Pane pane_ = Pane::list;
    std::optional<QString> openId_;
    std::optional<contracts::SupportTicketDetailPayload> detail_;
    bool busy_ = false;
    std::optional<QString> error_;
    QString replyText_;
    // The phone form's choice and texts.
    QString category_ = QStringLiteral("other");
    QString subject_;
    QString body_;
    QPointer<ui::InputGroup> reply_;
    QString replyFor_;
    int seenUpdateSeq_ = 0;
    QString shape_;
};

// Registers the settings' support section.
void registerSupportScreens();

}  // namespace talemo::support
