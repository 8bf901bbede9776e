// Review pictures of the forward dialog, the message search panel with marked words and the selection bar
// (written under Xvfb when TALEMO_REVIEW_DIR is set; nothing compares them).
#include <QLineEdit>

#include "chat_areas_fixture.h"
#include "core/state/spawn.h"
#include "features/chat/areas/selection_header.h"
#include "features/chat/dialogs/forward_dialog.h"
#include "features/chat/dialogs/message_search.h"
#include "features/conversations/controller/message_selection.h"
#include "features/friends/friends_controller.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"

using namespace talemo;
using test::uiMessage;

namespace {

class MessageDialogsReview : public test::ChatAreasTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        ChatAreasTest::SetUp();
        window->resize(1000, 800);
        test::addReviewGround(window.get());
    }
    void save(const QString& name, QRect area = {}) {
        for (int i = 0; i < 4; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(
            test::writeReviewPicture((area.isNull() ? window->grab() : window->grab(area)), dir, name));
    }
    QString dir;
};

contracts::DmPayload chatWith(const QString& conversation, const QString& name) {
    contracts::DmPayload dm;
    dm.conversationId = conversation;
    dm.user.id = QStringLiteral("id-") + name;
    dm.user.username = name;
    dm.user.displayName = name;
    return dm;
}

TEST_F(MessageDialogsReview, ForwardSearchAndSelection) {
    friends::FriendsState f = container->read(friends::friendsControllerProvider);
    f.dms = json::List<contracts::DmPayload>({chatWith("dm1", "anna"), chatWith("dm2", "boris"),
                                              chatWith("dm3", "clara"), chatWith("dm4", "dmitri")});
    container->read(friends::friendsControllerProvider.notifier()).setState(f);
    servers::ServersState s = container->read(servers::serversControllerProvider);
    contracts::ServerPayload one;
    one.id = QStringLiteral("s1");
    one.name = QStringLiteral("Demo Server");
    one.ownerId = QStringLiteral("owner");
    s.servers = json::List<contracts::ServerPayload>({one});
    container->read(servers::serversControllerProvider.notifier()).setState(s);
    openChannel();
    conversations::MessagesState m = messagesOf().state();
    m.channelConversationId = QStringLiteral("convA");
    messagesOf().setState(m);
    std::vector<conversations::UiMessage> rows{
        uiMessage("101", "The red car is parked by the reddish cat", "u2"),
        uiMessage("102", "Who took the red **car** this morning? <@u2> knows", "me"),
        uiMessage("103",
                  "Car keys are on the shelf, next to the red notebook and a very long line that wraps "
                  "onto the second line and is cut there with an ellipsis because it goes on and on",
                  "u2")};
    messagesOf().channelBucket().replaceAll(rows);
    settle();

    // The selection bar in the header's place.
    auto* header = new chat::SelectionHeader(QStringLiteral("convA"), false, new QWidget, window.get());
    header->setGeometry(0, 0, 1000, 56);
    header->show();
    auto& selection = container->read(conversations::messageSelectionProvider.notifier());
    selection.start(QStringLiteral("convA"), QStringLiteral("102"));
    selection.toggle(QStringLiteral("101"));
    save(QStringLiteral("message_selection_bar"), QRect(0, 0, 1000, 56));
    selection.clear();

    // The search panel with a page of results.
    auto* anchor = new QWidget(window.get());
    anchor->setGeometry(940, 8, 30, 32);
    anchor->show();
    chat::MessageSearch::toggle(*container, anchor);
    settle();
    auto* search = chat::MessageSearch::in(window.get());
    ASSERT_TRUE(search);
    auto* query = window->findChild<QLineEdit*>(QStringLiteral("message-search-query"));
    ASSERT_TRUE(query);
    query->setText(QStringLiteral("red ca"));
    search->applyFirstPage(rows);
    save(QStringLiteral("message_search_panel"));
    search->toggleOpen();

    // The forward dialog with two targets picked.
    state::spawn(chat::showForwardDialog(window.get(), QStringLiteral("convA"), {QStringLiteral("101")}),
                 QStringLiteral("review forward"));
    settle();
    for (const char* key : {"forward-target:dm2", "forward-target:convA"}) {
        auto* row = window->findChild<ui::ChromeButton*>(QString::fromLatin1(key));
        ASSERT_TRUE(row) << key;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
        settle();
    }
    save(QStringLiteral("message_forward_dialog"));
}

}  // namespace
