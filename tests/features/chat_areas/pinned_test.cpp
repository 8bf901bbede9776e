// The pinned bar's walk through the pins, the texts of a pin, and the pinned panel: its rows, the empty
// hints, unpinning (also a pin that no loaded page holds) with the server's refusal, and Escape.
#include <QEnterEvent>
#include <QLineEdit>
#include <algorithm>

#include "chat_areas_fixture.h"
#include "core/platform/window_state.h"
#include "features/chat/areas/pin_texts.h"
#include "features/chat/areas/pinned_bar.h"
#include "features/chat/areas/pinned_panel.h"
#include "features/preferences/settings_controller.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::chat;
using conversations::UiMessage;
using test::uiMessage;

namespace {

class PinnedTest : public test::ChatAreasTest {
protected:
    QString textOf(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box && box->isVisible() ? box->text() : QString();
    }
    void tapBar() {
        auto* bar = find<ui::ChromeButton>(QStringLiteral("pinned-bar"));
        ASSERT_TRUE(bar);
        QTest::mouseClick(bar, Qt::LeftButton);
        settle();
    }
    PinnedPanel* openPanel(bool dm = false) {
        anchor = new QWidget(window.get());
        anchor->setGeometry(900, 0, 30, 32);
        anchor->show();
        if (dm) {
            view::ViewState v = container->read(view::viewControllerProvider);
            v.view = view::AppView::homeDm;
            v.dmId = QStringLiteral("dm1");
            container->read(view::viewControllerProvider.notifier()).setState(v);
            settle();
        } else {
            conversations::MessagesState s = messagesOf().state();
            s.channelConversationId = QStringLiteral("convA");
            messagesOf().setState(s);
        }
        PinnedPanel::toggle(*container, anchor);
        settle();
        return PinnedPanel::openIn(window.get());
    }
    // The shown rows, top to bottom.
    QStringList rowKeys() {
        std::vector<std::pair<int, QString>> rows;
        for (auto* row : window->findChildren<ui::ChromeButton*>()) {
            if (row->objectName().startsWith(QStringLiteral("pins-row:")) && row->isVisible())
                rows.emplace_back(row->mapTo(window.get(), QPoint()).y(), row->objectName());
        }
        std::sort(rows.begin(), rows.end());
        QStringList keys;
        for (const auto& [y, key] : rows) keys.push_back(key);
        return keys;
    }
    void unpinRow(const QString& id) {
        auto* row = find<ui::ChromeButton>(QStringLiteral("pins-row:") + id);
        ASSERT_TRUE(row);
        auto* time = row->findChild<QWidget*>(QStringLiteral("pins-time"));
        ASSERT_TRUE(time);
        const int height = row->height();
        const QRect slot = time->geometry();
        // The unpin button shows in the time's place while the row is hovered; the row keeps its height.
        QTest::mouseMove(row, QPoint(40, 10));
        QEnterEvent enter(QPointF(40, 10), row->mapTo(window.get(), QPointF(40, 10)),
                          row->mapToGlobal(QPointF(40, 10)));
        QApplication::sendEvent(row, &enter);
        settle();
        auto* unpin = row->findChild<ui::ChromeButton*>(QStringLiteral("pins-unpin"));
        ASSERT_TRUE(unpin && unpin->isVisible());
        EXPECT_FALSE(time->isVisible());
        EXPECT_EQ(row->height(), height);
        EXPECT_EQ(unpin->geometry().right(), slot.right());
        EXPECT_LE(std::abs(unpin->geometry().center().y() - slot.center().y()), 1);
        QTest::mouseClick(unpin, Qt::LeftButton);
    }
    QWidget* anchor = nullptr;
};

TEST_F(PinnedTest, TapsWalkThroughThePinsAndANewFirstPinRestartsTheWalk) {
    auto* bar = new PinnedBar(QStringLiteral("convA"), false, window.get());
    bar->setGeometry(0, 0, 800, 41);
    settle();
    EXPECT_FALSE(bar->isVisible());  // no pins: no space at all
    EXPECT_EQ(bar->height(), 0);

    setPins({uiMessage("30", "third **pin**"), uiMessage("20", "second"), uiMessage("10", "first")});
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(textOf("pinned-bar-text"), QStringLiteral("ann: third pin"));
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        seen << textOf("pinned-bar-index") + QLatin1Char(' ') + bar->shownId().value_or(QString());
        tapBar();
    }
    EXPECT_EQ(seen, (QStringList{"#3 30", "#2 20", "#1 10", "#3 30"}));

    // Showing the last pin, which is unpinned: the bar shows the new last one.
    tapBar();  // now at "10"
    ASSERT_EQ(bar->shownId(), QStringLiteral("10"));
    setPins({uiMessage("30", "third"), uiMessage("20", "second")});
    EXPECT_EQ(bar->shownId(), QStringLiteral("20"));
    EXPECT_EQ(textOf("pinned-bar-index"), QStringLiteral("#1"));

    // A new pin in front restarts at it; a single pin has no number.
    setPins({uiMessage("40", "new"), uiMessage("30", "third"), uiMessage("20", "second")});
    EXPECT_EQ(bar->shownId(), QStringLiteral("40"));
    EXPECT_EQ(textOf("pinned-bar-index"), QStringLiteral("#3"));
    setPins({uiMessage("40", "new")});
    EXPECT_EQ(textOf("pinned-bar-index"), QString());
}

// A direct chat's bar names the peer by the nickname given here, and follows it being set and cleared.
TEST_F(PinnedTest, ADirectChatsBarFollowsThePeersLocalNickname) {
    auto* bar = new PinnedBar(QStringLiteral("dm1"), true, window.get());
    bar->setGeometry(0, 0, 800, 41);
    setPins({uiMessage("30", "see you", "u3", "dm1")}, true);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(textOf("pinned-bar-text"), QStringLiteral("Fallback: see you"));
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    prefs.setLocalNickname(QStringLiteral("u3"), QStringLiteral("Bobby"));
    settle();
    EXPECT_EQ(textOf("pinned-bar-text"), QStringLiteral("Bobby: see you"));
    prefs.setLocalNickname(QStringLiteral("u3"), {});
    settle();
    EXPECT_EQ(textOf("pinned-bar-text"), QStringLiteral("Fallback: see you"));
}

// A pinned control card shows in the card form: the card's key, its live dot and its name; the walk and
// the position number are those of every pin.
// The pinned message's emoji is drawn as the picture of the emoji set (here each emoji is a magenta square).
TEST_F(PinnedTest, ThePinsEmojiIsDrawnAsItsPicture) {
    const QString party = QStringLiteral("\U0001F389");
    ui::installNameEmoji([party](const QString& name) {
        std::vector<ui::NameEmoji> found;
        const qsizetype at = name.indexOf(party);
        if (at >= 0)
            found.push_back({int(at), int(party.size()),
                             [](QPainter& p, const QRectF& box) { p.fillRect(box, QColor(255, 0, 255)); }});
        return found;
    });
    auto* bar = new PinnedBar(QStringLiteral("convA"), false, window.get());
    bar->setGeometry(0, 0, 800, 41);
    setPins({uiMessage("30", QStringLiteral("party ") + party)});
    ASSERT_TRUE(bar->isVisible());
    settle();
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int magenta = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) magenta += image.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
    ui::installNameEmoji({});
    EXPECT_GT(magenta, 50);
}

TEST_F(PinnedTest, APinnedControlCardShowsItsLiveDotAndItsName) {
    auto* bar = new PinnedBar(QStringLiteral("convA"), false, window.get());
    bar->setGeometry(0, 0, 800, 41);
    UiMessage card = uiMessage("50", "");
    card.kind = 3;
    card.editRare().card =
        std::make_shared<const contracts::ControlCardPayload>(contracts::ControlCardPayload::fromJson(
            Json{{"id", "card7"}, {"controlId", "c1"}, {"name", "Server status"}, {"state", "ok"}}));
    setPins({card, uiMessage("20", "second")});
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->objectName(), QStringLiteral("pinned-bar-card:card7"));
    EXPECT_EQ(textOf("pinned-bar-card-text:card7"), QStringLiteral("Server status"));
    EXPECT_EQ(textOf("pinned-bar-text"), QString());
    EXPECT_EQ(textOf("pinned-bar-index"), QStringLiteral("#2"));
    // The next pin is an ordinary message: the ordinary form again.
    tapBar();
    EXPECT_EQ(bar->shownId(), QStringLiteral("20"));
    EXPECT_EQ(bar->objectName(), QStringLiteral("pinned-bar-host"));
    EXPECT_EQ(textOf("pinned-bar-text"), QStringLiteral("ann: second"));
    EXPECT_EQ(textOf("pinned-bar-card-text:card7"), QString());
    // A paused card shows its dot muted; the card's own colour shows only while it is live and answered.
    card.editRare().card = std::make_shared<const contracts::ControlCardPayload>(
        contracts::ControlCardPayload::fromJson(Json{{"id", "card7"},
                                                     {"controlId", "c1"},
                                                     {"name", "Server status"},
                                                     {"state", "ok"},
                                                     {"paused", true}}));
    setPins({card});
    const QImage paused = bar->grab().toImage();
    card.editRare().card =
        std::make_shared<const contracts::ControlCardPayload>(contracts::ControlCardPayload::fromJson(
            Json{{"id", "card7"}, {"controlId", "c1"}, {"name", "Server status"}, {"state", "ok"}}));
    setPins({card});
    const QImage live = bar->grab().toImage();
    const auto greenIn = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 120 && c.green() > c.red() + 40 && c.green() > c.blue() + 20) ++n;
            }
        return n;
    };
    EXPECT_EQ(greenIn(paused), 0);
    EXPECT_GT(greenIn(live), 10);
}

// On the phone the strip is 44 high and reads the label and the preview: no author, no number; a pinned
// card there keeps its number and drops the label.
TEST_F(PinnedTest, OnThePhoneTheStripReadsTheLabelAndThePreviewOnly) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    auto* bar = new PinnedBar(QStringLiteral("convA"), false, window.get());
    bar->setGeometry(0, 0, 400, 45);
    setPins({uiMessage("30", "third **pin**"), uiMessage("20", "second")});
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 45);
    EXPECT_EQ(textOf("pinned-bar-text"), QStringLiteral("third pin"));
    EXPECT_EQ(textOf("pinned-bar-index"), QString());
    UiMessage card = uiMessage("50", "");
    card.kind = 3;
    card.editRare().card =
        std::make_shared<const contracts::ControlCardPayload>(contracts::ControlCardPayload::fromJson(
            Json{{"id", "card7"}, {"controlId", "c1"}, {"name", "Server status"}, {"state", "ok"}}));
    setPins({card, uiMessage("20", "second")});
    EXPECT_EQ(textOf("pinned-bar-card-text:card7"), QStringLiteral("Server status"));
    EXPECT_EQ(textOf("pinned-bar-index"), QStringLiteral("#2"));
    bool labelShown = false;
    for (QWidget* w : bar->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w);
            box && box->isVisible() && box->text() == test::translatorFor(language).t("pinned.label"))
            labelShown = true;
    EXPECT_FALSE(labelShown);
}

TEST_F(PinnedTest, PinTextsNameAuthorsAndFallBackToTheAttachmentCount) {
    const i18n::Translator tr = test::translatorFor(QStringLiteral("en"));
    PinNames names;
    contracts::ServerDetailPayload numbered = detail();
    contracts::ChannelPayload general = numbered.channels[0];
    general.id = QStringLiteral("301");
    numbered.channels = json::List<contracts::ChannelPayload>({general});
    names.detail = servers::shareDetail(numbered);
    names.displayNames = json::Map<QString>()
                             .with(QStringLiteral("u2"), QStringLiteral("ann"))
                             .with(QStringLiteral("102"), QStringLiteral("ann"));
    names.nicknames = json::Map<QString>().with(QStringLiteral("u3"), QStringLiteral("Bobby"));

    contracts::AttachmentPayload file;
    file.url = QStringLiteral("/f");
    UiMessage spaces = uiMessage("1", "   ");
    spaces.attachments = json::List<contracts::AttachmentPayload>({file});
    UiMessage twoFiles = uiMessage("2", "");
    twoFiles.attachments = json::List<contracts::AttachmentPayload>({file, file});
    const struct {
        UiMessage message;
        QString preview;
    } previews[] = {
        {spaces, QStringLiteral("📎 1")},
        {twoFiles, QStringLiteral("📎 2")},
        {uiMessage("3", "<:101:png>  <:102:png>"), QStringLiteral("📎 0")},
        {uiMessage("4", "hi  <@102>,   see <#301> and <#999>\n\nnow"),
         QStringLiteral("hi @ann, see #general and #unknown now")},
    };
    for (const auto& c : previews)
        EXPECT_EQ(pinPreviewText(c.message, names, tr).toStdString(), c.preview.toStdString());

    UiMessage control = uiMessage("5", "x");
    control.editRare().controlName = QStringLiteral("Server bot");
    UiMessage stranger = uiMessage("6", "x", "u3");
    EXPECT_EQ(pinAuthorName(control, names), QStringLiteral("Server bot"));
    EXPECT_EQ(pinAuthorName(uiMessage("7", "x"), names), QStringLiteral("ann"));
    // A nickname given here names the author also outside the server's member table.
    EXPECT_EQ(pinAuthorName(stranger, names), QStringLiteral("Bobby"));
    names.nicknames = {};
    EXPECT_EQ(pinAuthorName(stranger, names), QStringLiteral("Fallback"));
    names.nicknames = json::Map<QString>().with(QStringLiteral("u3"), QStringLiteral("Bobby"));
    names.directChat = true;
    EXPECT_EQ(pinAuthorName(stranger, names), QStringLiteral("Bobby"));
}

TEST_F(PinnedTest, UnpinningAPinOutsideTheLoadedPageAsksTheServerAndARefusalBringsItBack) {
    openChannel();
    PinnedPanel* panel = openPanel();
    ASSERT_TRUE(panel);
    // 17 and 12 are old pins that no loaded page of the channel holds; the open panel follows the list.
    setPins({uiMessage("17", "old news"), uiMessage("12", "older news", "me")});
    EXPECT_EQ(rowKeys(), (QStringList{"pins-row:17", "pins-row:12"}));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("pins-panel"))->isVisible());

    // The rows are kept by key: a pin that goes or comes back leaves the other row's widget (and its hover).
    const QPointer<QWidget> kept = find<QWidget>(QStringLiteral("pins-row:12"));
    fake->refuse(QStringLiteral("message:pin"), QStringLiteral("forbidden"),
                 {.delay = std::chrono::milliseconds(50)});
    unpinRow(QStringLiteral("17"));
    settle();
    EXPECT_EQ(rowKeys(), QStringList{"pins-row:12"});  // gone at once
    EXPECT_TRUE(kept && kept == find<QWidget>(QStringLiteral("pins-row:12")));
    const auto sent = fake->payloads(QStringLiteral("message:pin"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["conversationId"], "convA");
    EXPECT_EQ(sent[0]["messageId"], "17");
    EXPECT_EQ(sent[0]["pinned"], false);
    clock.advance(std::chrono::milliseconds(60));
    settle();
    EXPECT_EQ(rowKeys(), (QStringList{"pins-row:17", "pins-row:12"}));  // refused: back, and no message
    EXPECT_TRUE(kept && kept == find<QWidget>(QStringLiteral("pins-row:12")));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("toast")));

    fake->reply(QStringLiteral("message:pin"), Json{{"pinned", false}});
    unpinRow(QStringLiteral("12"));
    settle();
    EXPECT_EQ(rowKeys().join(u',').toStdString(), "pins-row:17");
    EXPECT_EQ(fake->payloads(QStringLiteral("message:pin")).size(), 2u);
    EXPECT_EQ(PinnedPanel::openIn(window.get()), panel);  // the panel stays open
}

TEST_F(PinnedTest, ThePanelHintsDifferAndEscapeClosesOnlyAnOpenPanel) {
    auto* field = new QLineEdit(window.get());
    field->setGeometry(10, 600, 200, 30);
    field->show();
    field->setFocus();
    int reached = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++*n;
            return false;
        }
    } counter(&reached);
    field->installEventFilter(&counter);

    openChannel();
    ASSERT_TRUE(openPanel());
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("pins-empty"))->text(),
              QStringLiteral("This channel has no pinned messages yet."));
    EXPECT_TRUE(ui::EscapeClaims::any());
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(PinnedPanel::openIn(window.get()));
    EXPECT_EQ(reached, 0);  // consumed by the panel
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(reached, 1);  // with the panel closed, left to others

    ASSERT_TRUE(openPanel(true));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("pins-empty"))->text(),
              QStringLiteral("This chat has no pinned messages yet."));
    // A second tap on the plaque closes it.
    PinnedPanel::toggle(*container, anchor);
    settle();
    EXPECT_FALSE(PinnedPanel::openIn(window.get()));
}

}  // namespace

namespace {

// The panel's card stands out from what lies under it with the theme's ring shadow around its edge.
TEST_F(PinnedTest, ThePanelsCardCarriesTheRingShadow) {
    openChannel();
    ASSERT_TRUE(openPanel());
    auto* card = find<QWidget>(QStringLiteral("pins-panel"));
    ASSERT_TRUE(card);
    const QImage shot = window->grab().toImage();
    const QRect r(card->mapTo(window.get(), QPoint()), card->size());
    ASSERT_GT(r.left(), 60);
    const int y = r.center().y();
    EXPECT_NE(shot.pixelColor(r.left() - 1, y), shot.pixelColor(r.left() - 60, y))
        << "nothing around the card's edge";
}

TEST_F(PinnedTest, ADialogOverTheTitleBarClosesAnOpenPanelAfterThatFrame) {
    openChannel();
    ASSERT_TRUE(openPanel());
    auto& routes = container->read(shell_slots::rootRouteWatchProvider.notifier());
    routes.didPush(this, {1, QStringLiteral("root")});
    routes.didPush(this, {2, QStringLiteral("app-modal")});
    ASSERT_TRUE(PinnedPanel::openIn(window.get()));  // not within the change itself
    settle();
    EXPECT_FALSE(PinnedPanel::openIn(window.get()));
    EXPECT_FALSE(ui::EscapeClaims::any());
}

}  // namespace
