#pragma once

// The card of a control's message in the chat: a row block of kind control card that sizes and paints the
// whole card from its layout (replies included), and, while its row is on screen, a pooled live widget
// over it that carries only the card's pressables, the inputs of its input elements and their tooltips.
// The card's clock, the watch of its conversation and its running clocks run while the widget is bound.
// `ControlCardView` is the same card as a widget of its own (the editor's preview, review pictures).

#include <QString>
#include <QWidget>
#include <memory>

#include "core/contracts/control/control_card.gen.h"
#include "core/state/alive_token.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

struct CardWorld;
struct CardViewStore;
class CardBlock;

struct CardViewEnv {
    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    bool usable() const { return container && alive; }
};

// Installs the card view of control card messages for the account of `env`.
void installControlCardViews(CardViewEnv env);

class ControlCardView : public QWidget {
public:
    // `messageId` "draft" for a preview.
    ControlCardView(state::ProviderContainer* container, QString messageId, QString conversationId,
                    std::shared_ptr<const contracts::ControlCardPayload> card, bool phone, bool preview,
                    QWidget* parent = nullptr);
    ~ControlCardView() override;
    void setCard(std::shared_ptr<const contracts::ControlCardPayload> card);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The painted pieces by key (after layout), as the message list names them.
    std::vector<ui::RowBlock::Piece> parts() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebind();
    std::shared_ptr<CardWorld> world_;
    std::shared_ptr<CardViewStore> views_;
    QString messageId_, conversationId_;
    bool phone_, preview_;
    std::shared_ptr<CardBlock> block_;
    QWidget* live_ = nullptr;
};

}  // namespace talemo::control
