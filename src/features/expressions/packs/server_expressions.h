#pragma once

// A server's shared emoji and sticker packs (at most five of each): reordered by dragging, removed, and
// added from the user's own or added packs, by a pack link, or as a new pack made in the editor.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <exception>
#include <functional>
#include <memory>

#include "core/contracts/sticker.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class ReorderableList;
class TextBox;
class AppButton;
}  // namespace talemo::ui

namespace talemo::expressions {

class KeyedListRows;

struct ServerPackOffer {
    std::vector<contracts::StickerPackPayload> own, added;
};
// The packs the user may add to a server: their own and the ones they added, without those it has.
ServerPackOffer serverPackOffer(const json::List<contracts::StickerPackPayload>& packs,
                                const std::optional<QString>& userId, const QSet<QString>& taken);
// The text of a refused change of a server's packs.
QString expressionRefusal(const i18n::Translator& tr, std::exception_ptr failure);

class ServerExpressionsView : public ui::Screen {
public:
    // `onRoles`: shows the link to the server's roles ("expressions-roles") beside the note on who may
    // change the expressions.
    explicit ServerExpressionsView(QString serverId, QWidget* parent = nullptr,
                                   std::function<void()> onRoles = {});
    ~ServerExpressionsView() override;
    bool busy() const { return busy_; }
    void movePack(const QString& kind, int from, int to);

protected:
    void refresh() override;

private:
    static QCoro::Task<> changeTask(QPointer<ServerExpressionsView> self, int action, QString kind,
                                    QStringList ids);
    static QCoro::Task<> addMenuTask(QPointer<ServerExpressionsView> self);
    void change(int action, const QString& kind, const QStringList& ids);

    QString serverId_;
    bool busy_ = false;
    std::unique_ptr<KeyedListRows> emojiRows_, stickersRows_;
    ui::TextBox* emojiHeader_ = nullptr;
    ui::TextBox* stickersHeader_ = nullptr;
    ui::ReorderableList* emojiList_ = nullptr;
    ui::ReorderableList* stickersList_ = nullptr;
    ui::AppButton* add_ = nullptr;
};

// The server's expressions: a modal page on the desktop; in the phone shell the full page below.
void openServerExpressions(QWidget* from, const QString& serverId);
// The phone page (route "server-expressions"): a header 56 high with the back button and the title over
// the view, which fills the rest; completes when the page is closed.
QCoro::Task<> showServerExpressionsScreen(QWidget* context, QString serverId);

}  // namespace talemo::expressions
