// The expression panel as a user reaches it: in #general the composer's emoji button opens the panel, an
// emoji picked from the grid lands in the text, and a sticker picked on the sticker page is sent and shows
// up in the message list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "core/platform/file_picker.h"
#include "features/chat/list/message_list_view.h"
#include "features/composer/composer_field.h"
#include "features/expressions/packs/server_expressions.h"
#include "features/expressions/panel/painted_grid.h"
#include "journey_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ExpressionPanelJourney : public JourneyTest {
protected:
    // A picture of the window for review, when TALEMO_REVIEW_DIR is set.
    void shoot(const QString& name) {
        const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        // Under an X server the screen holds the layers and pop-ups as the user sees them.
        QScreen* screen = QGuiApplication::platformName() == QLatin1String("xcb")
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
        const QPixmap picture = screen ? screen->grabWindow(0) : window()->grab();
        picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Anna's own GIF message in #233, opened first; `videoUrl` is the server's video of it. The message id.
    QString postOwnGif(const char* attachmentId, std::optional<const char*> videoUrl = std::nullopt) {
        window()->resize(1400, 900);
        signIn(kAnna);
        openServer(kBigServer);
        tap(QStringLiteral("channel-row:233"));
        if (!waitShown(QStringLiteral("message-list"))) return {};
        nlohmann::ordered_json gif = {{"id", attachmentId},
                                      {"url", "/api/media/objects/seed/dance-1.gif"},
                                      {"filename", "dance.gif"},
                                      {"type", "image/gif"},
                                      {"width", 240},
                                      {"height", 240},
                                      {"thumbUrl", "/api/media/objects/seed/dance-1.gif"},
                                      {"gif", true}};
        if (videoUrl) gif["videoUrl"] = *videoUrl;
        const auto posted = backend().control(QStringLiteral("/messages/post"),
                                              {{"conversationId", "conv-233"},
                                               {"authorId", kAnna.userId},
                                               {"attachments", nlohmann::ordered_json::array({gif})}});
        if (!posted.contains("id")) return {};
        return QString::fromStdString(posted["id"].get<std::string>());
    }
    // Signed in as `who`, #233 open and the composer's expression panel shown.
    void openPanel(const DemoAccount& who) {
        window()->resize(1400, 900);
        signIn(who);
        openServer(kBigServer);
        tap(QStringLiteral("channel-row:233"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
        tap(QStringLiteral("composer-emoji"));
        ASSERT_TRUE(waitShown(QStringLiteral("expression-panel")));
    }
    // The same with the panel's sticker page.
    void openStickerPage(const DemoAccount& who) {
        openPanel(who);
        tap(QStringLiteral("expressionTabStickers"));
        ASSERT_TRUE(waitShown(QStringLiteral("sticker-ribbon")));
    }
    // The menu of a sticker on the sticker page opens the window of its pack.
    void openPackOf(const QString& cellKey) {
        auto* ribbon = findAs<expressions::PaintedGrid>(QStringLiteral("sticker-ribbon"));
        ASSERT_TRUE(ribbon);
        std::optional<QRect> cell;
        ASSERT_TRUE(spinUntil(
            [&] {
                cell = ribbon->cellRect(cellKey);
                return cell.has_value();
            },
            kShowWait));
        QTest::mouseClick(ribbon->viewport(), Qt::RightButton, {}, cell->center());
        tapMenu(QStringLiteral("sticker-menu-open-pack"));
    }
    void tapCell(const QString& gridKey, const QString& cell) {
        ASSERT_TRUE(waitShown(gridKey));
        auto* grid = findAs<expressions::PaintedGrid>(gridKey);
        ASSERT_TRUE(grid);
        std::optional<QRect> rect;
        ASSERT_TRUE(spinUntil(
            [&] {
                rect = grid->cellRect(cell);
                return rect.has_value();
            },
            kShowWait))
            << cell.toStdString() << " is not shown";
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect->center());
    }
};

// The darkest pixel of the widget's picture inside `box`.
int darkestIn(QWidget* painted, const QRect& box) {
    const QImage picture = painted->grab(box).toImage();
    int darkest = 255;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3) {
            const QColor c = picture.pixelColor(x, y);
            darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
        }
    return darkest;
}

}  // namespace

TEST_F(ExpressionPanelJourney, PicksAnEmojiIntoTheTextAndSendsASticker) {
    openPanel(kAnna);
    shoot(QStringLiteral("journey_expression_panel_emoji"));
    tapCell(QStringLiteral("emoji-grid"), QStringLiteral("emoji:\U0001F600"));
    ASSERT_TRUE(waitGone(QStringLiteral("expression-panel")));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->text().contains(QStringLiteral("\U0001F600")));

    // The composer's stickers button opens the panel at its tab and is lit; the emoji button turns the open
    // panel to emoji, and pressed again it closes the panel. The server offers GIFs: their button shows.
    EXPECT_TRUE(waitShown(QStringLiteral("composer-gif")));
    const auto lit = [this](const char* key) {
        auto* button = findAs<ui::ChromeButton>(QString::fromLatin1(key));
        return button && button->state().active;
    };
    tap(QStringLiteral("composer-stickers"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-ribbon")));
    EXPECT_TRUE(lit("composer-stickers"));
    EXPECT_FALSE(lit("composer-emoji"));
    tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("emoji-grid")));
    EXPECT_TRUE(waitShown(QStringLiteral("expression-panel")));
    EXPECT_TRUE(lit("composer-emoji"));
    EXPECT_FALSE(lit("composer-stickers"));
    tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitGone(QStringLiteral("expression-panel")));
    EXPECT_FALSE(lit("composer-emoji"));

    tap(QStringLiteral("composer-stickers"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-ribbon")));
    spinUntil([] { return false; }, std::chrono::milliseconds(1500));  // the pictures arrive
    shoot(QStringLiteral("journey_expression_panel_stickers"));
    // A category of the strip shows the stickers of its emoji in place of the ribbon; chosen again, the
    // ribbon comes back.
    const QString thinking = QStringLiteral("sticker-category:") + QString::fromUcs4(U"\U0001F914");
    tap(thinking);
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-results")));
    EXPECT_TRUE(spinUntil([&] {
        auto* results = findAs<expressions::PaintedGrid>(QStringLiteral("sticker-results"));
        if (!results) return false;
        for (const auto& section : results->sections())
            if (section.key == QLatin1String("results") && !section.cells.empty()) return true;
        return false;
    })) << "no sticker of the category";
    tap(thinking);
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-ribbon")));
    tapCell(QStringLiteral("sticker-ribbon"), QStringLiteral("pack:pack-faces|st-3"));
    ASSERT_TRUE(waitGone(QStringLiteral("expression-panel")));

    // The sticker message is stored and shown at the bottom of the list.
    QString id;
    QString clientId;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto stored =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            if (!stored.is_array() || stored.empty()) return false;
            const auto& last = stored.back();
            if (!last.contains("sticker") || last["sticker"].is_null()) return false;
            if (last["sticker"]["id"] != "st-3") return false;
            id = QString::fromStdString(last["id"].get<std::string>());
            if (last.contains("clientId") && last["clientId"].is_string())
                clientId = QString::fromStdString(last["clientId"].get<std::string>());
            return true;
        },
        kShowWait))
        << "no sticker message was stored";
    auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
    ASSERT_TRUE(spinUntil(
        [&] {
            // The own message's row may keep the key it was sent under.
            const auto keys = list->visibleRowKeys();
            return std::any_of(keys.begin(), keys.end(), [&](const QString& key) {
                return key == id || (!clientId.isEmpty() && key.contains(clientId));
            });
        },
        kShowWait))
        << "the sticker message is not shown; rows: " <<
        [&] {
            QStringList all;
            for (const auto& k : list->visibleRowKeys()) all << k;
            return all.join(QLatin1Char(' ')).toStdString();
        }()
        << " id " << id.toStdString() << " client " << clientId.toStdString();
}

// A sticker of a pack the user does not have: its menu opens the pack's window, the pack is added there,
// the panel then offers the pack, and one of its stickers is sent.
TEST_F(ExpressionPanelJourney, AddsAPackFromItsWindowAndSendsOneOfItsStickers) {
    openStickerPage(kAnna);
    // Boris's doodle is among the recent stickers; its pack is not among the user's packs.
    openPackOf(QStringLiteral("recents|dd-1"));
    EXPECT_FALSE(findAs<expressions::PaintedGrid>(QStringLiteral("sticker-ribbon"))
                     ->cellRect(QStringLiteral("pack:pack-doodles|dd-2"))
                     .has_value());

    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-window:pack-doodles")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-pack-line-row"), QStringLiteral("Boris")));
    ASSERT_TRUE(waitShown(QStringLiteral("pack-window-add")));
    spinUntil([] { return false; }, std::chrono::milliseconds(1000));  // the pictures arrive
    shoot(QStringLiteral("journey_pack_window_foreign"));
    tap(QStringLiteral("pack-window-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("pack-window-remove")));
    shoot(QStringLiteral("journey_pack_window_added"));

    // A press beside the window closes it; the panel under it now offers the pack.
    QWidget* modal = findAs<QWidget>(QStringLiteral("app-modal"));
    while (modal && !dynamic_cast<ui::Layer*>(modal)) modal = modal->parentWidget();
    ASSERT_TRUE(modal);
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-pack-window:pack-doodles")));
    ASSERT_TRUE(waitShown(QStringLiteral("expression-panel")));
    // The pack's tile in the strip brings its section into view.
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-tile-pack-doodles")));
    tap(QStringLiteral("sticker-pack-tile-pack-doodles"));
    spinUntil([] { return false; }, std::chrono::milliseconds(500));  // the pictures arrive
    shoot(QStringLiteral("journey_pack_in_panel"));
    tapCell(QStringLiteral("sticker-ribbon"), QStringLiteral("pack:pack-doodles|dd-2"));
    ASSERT_TRUE(waitGone(QStringLiteral("expression-panel")));

    ASSERT_TRUE(spinUntil(
        [&] {
            const auto stored =
                backend().query(QStringLiteral("/messages/conversation?conversationId=conv-233"));
            if (!stored.is_array() || stored.empty()) return false;
            const auto& last = stored.back();
            return last.contains("sticker") && last["sticker"].is_object() && last["sticker"]["id"] == "dd-2";
        },
        kShowWait))
        << "no message with the added pack's sticker was stored";

    // The sent sticker's menu copies its picture: one PNG on the clipboard.
    QGuiApplication::clipboard()->clear();
    auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
    ASSERT_TRUE(list);
    // The user's own message keeps the key it was sent under; it is the last row.
    ASSERT_FALSE(list->visibleRowKeys().empty());
    const QString rowKey = list->visibleRowKeys().back();
    QWidget* viewport = list->scroll()->viewport();
    // The sticker sits at the end of the user's own row.
    const QRect row = list->rowRect(rowKey);
    ASSERT_FALSE(row.isEmpty());
    const QPoint at = viewport->mapFrom(list, QPoint(row.right() - 60, row.center().y()));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menuEvent);
    tapMenu(QStringLiteral("message-cm-copy-sticker"));
    QImage copied;
    ASSERT_TRUE(spinUntil(
        [&] {
            const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
            if (!clip || !clip->hasFormat(QStringLiteral("image/png"))) return false;
            copied.loadFromData(clip->data(QStringLiteral("image/png")), "PNG");
            return !copied.isNull();
        },
        kShowWait))
        << "no PNG on the clipboard";
    EXPECT_EQ(copied.size(), QSize(256, 256));
}

// The owner of a sticker pack turns it into an emoji pack from the pack window's menu: the dialog shows the
// pack's stickers and their number, the conversion is announced by a toast naming the pack, and the toast's
// action opens the new emoji pack (the window that started it has closed meanwhile).
TEST_F(ExpressionPanelJourney, TurnsAnOwnStickerPackIntoAnEmojiPack) {
    openStickerPage(kBoris);
    openPackOf(QStringLiteral("recents|dd-1"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-window:pack-doodles")));
    ASSERT_TRUE(waitShown(QStringLiteral("pack-window-menu")));
    tap(QStringLiteral("pack-window-menu"));
    tapMenu(QStringLiteral("pack-menu-make-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-convert-confirm")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-convert-body"), QStringLiteral("Doodle Faces")));
    // Boris reads the client in Russian.
    EXPECT_TRUE(waitText(QStringLiteral("sticker-convert-body"),
                         QStringLiteral("(\u0441\u0442\u0438\u043a\u0435\u0440\u043e\u0432: 6)")));
    shoot(QStringLiteral("journey_pack_convert_confirm"));
    tap(QStringLiteral("sticker-convert-confirm-button"));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-convert-confirm")));
    // The pack window that started it closes; the announcement comes all the same.
    QWidget* modal = findAs<QWidget>(QStringLiteral("app-modal"));
    while (modal && !dynamic_cast<ui::Layer*>(modal)) modal = modal->parentWidget();
    ASSERT_TRUE(modal);
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-pack-window:pack-doodles")));
    ASSERT_TRUE(waitText(QStringLiteral("status-toast-message"),
                         QStringLiteral("\u00abDoodle Faces\u00bb \u0433\u043e\u0442\u043e\u0432")));
    shoot(QStringLiteral("journey_pack_convert_ready"));
    tap(QStringLiteral("status-toast-action"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-title")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-pack-title"), QStringLiteral("Doodle Faces")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-pack-line"),
                         QStringLiteral("6 \u044d\u043c\u043e\u0434\u0437\u0438")));
}

// The user's own GIF (posted as Anna, in no catalog): the star over it saves it, its menu offers no edit
// but "save" turned "remove from saved" and "add to the catalog"; added, the catalog card shows under the
// message, takes a search word and goes on "done"; the GIF tab's search then finds it by that word.
TEST_F(ExpressionPanelJourney, SavesAnOwnGifPutsItInTheCatalogAndTagsItFromItsCard) {
    const QString id = postOwnGif("own-gif-1");
    ASSERT_FALSE(id.isEmpty());
    const QString overlayKey = QStringLiteral("gif-attachment:own-gif-1");
    ASSERT_TRUE(waitShown(overlayKey));

    // The pointer over the GIF shows its star; a tap saves it.
    QWidget* overlay = find(overlayKey);
    ASSERT_TRUE(overlay);
    QTest::mouseMove(overlay, overlay->rect().center());
    if (!waitShown(QStringLiteral("gif-attachment-star:own-gif-1"), std::chrono::milliseconds(1500))) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), overlay->mapToGlobal(QPointF(10, 10)));
        QCoreApplication::sendEvent(overlay, &enter);
    }
    tap(QStringLiteral("gif-attachment-star:own-gif-1"));
    spinUntil([] { return false; }, std::chrono::milliseconds(600));  // the save and its answer
    shoot(QStringLiteral("journey_gif_message_star"));

    // Its menu: no edit for a GIF; the saved GIF offers its removal, and the own GIF the catalog.
    // The menu waits at most 300 ms for what the server knows of the GIF; a later answer serves the next
    // opening, so the user may need a second one under load.
    rightClick(overlayKey);
    ASSERT_TRUE(waitShown(QStringLiteral("message-cm-save-gif")));
    if (!waitShown(QStringLiteral("message-cm-gif-catalog"), std::chrono::milliseconds(500))) {
        ui::closeCurrentMenu();
        ASSERT_TRUE(waitGone(QStringLiteral("message-cm-save-gif")));
        spinUntil([] { return false; }, std::chrono::milliseconds(1000));
        rightClick(overlayKey);
    }
    ASSERT_TRUE(waitShown(QStringLiteral("message-cm-gif-catalog")));
    EXPECT_FALSE(find(QStringLiteral("message-cm-edit")));
    EXPECT_TRUE(waitText(QStringLiteral("message-cm-save-gif"), QStringLiteral("Remove from saved")));
    shoot(QStringLiteral("journey_gif_message_menu"));
    tapMenu(QStringLiteral("message-cm-gif-catalog"));

    // The backend took it into the catalog and asks for search words: the card under the message.
    const QString cardKey = QStringLiteral("gif-catalog-card:") + id;
    ASSERT_TRUE(waitShown(cardKey));
    // The card stands below the GIF's bubble, 6 apart, on its side (the user's own: the right).
    {
        auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
        ASSERT_TRUE(list);
        QWidget* gif = find(overlayKey);
        QWidget* card = find(cardKey);
        ASSERT_TRUE(gif && card);
        const QPoint gifCentre = gif->mapTo(list, gif->rect().center());
        QRect bubble;
        for (const QString& key : list->visibleRowKeys()) {
            const QRect r = list->elementRect(QStringLiteral("bubble:") + key);
            if (r.contains(gifCentre)) bubble = r;
        }
        ASSERT_FALSE(bubble.isEmpty()) << "no bubble holds the GIF";
        const QRect box(card->mapTo(list, QPoint(0, 0)), card->size());
        EXPECT_EQ(box.top(), bubble.bottom() + 1 + 6) << "the card is not below the bubble";
        EXPECT_EQ(box.right(), bubble.right());
        EXPECT_LE(box.width(), 380);
    }
    tap(QStringLiteral("gif-card-add-word"));
    type(QStringLiteral("gif-card-word-field"), QStringLiteral("Partytime"));
    QTest::keyClick(find(QStringLiteral("gif-card-word-field")), Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("gif-card-tag:partytime")));
    shoot(QStringLiteral("journey_gif_catalog_card"));
    tap(QStringLiteral("gif-card-done"));
    ASSERT_TRUE(waitGone(cardKey));

    // The word reached the catalog: the GIF tab's search finds the GIF by it.
    tap(QStringLiteral("composer-gif"));
    ASSERT_TRUE(waitShown(QStringLiteral("expression-gif")));
    type(QStringLiteral("gifSearch"), QStringLiteral("partytime"));
    ASSERT_TRUE(waitShown(QStringLiteral("gif-results")));
    auto* results = findAs<expressions::PaintedGrid>(QStringLiteral("gif-results"));
    ASSERT_TRUE(results);
    EXPECT_TRUE(spinUntil([&] { return results->cellRect(QStringLiteral("found:gif-m") + id).has_value(); },
                          kShowWait))
        << "the tagged GIF is not found by its word";
    // The saved GIF is among the user's GIFs.
    type(QStringLiteral("gifSearch"), QString(), true);
    ASSERT_TRUE(waitShown(QStringLiteral("gif-ribbon")));
    auto* ribbon = findAs<expressions::PaintedGrid>(QStringLiteral("gif-ribbon"));
    ASSERT_TRUE(ribbon);
    EXPECT_TRUE(spinUntil(
        [&] { return ribbon->cellRect(QStringLiteral("mine:saved:own-gif-1")).has_value(); }, kShowWait))
        << "the saved GIF is not among the user's GIFs";

    // The star of a popular tile under the pointer saves that GIF too, without sending it.
    std::optional<QRect> tile;
    ASSERT_TRUE(spinUntil(
        [&] {
            tile = ribbon->cellRect(QStringLiteral("popular:gif-0"));
            return tile.has_value();
        },
        kShowWait));
    QTest::mouseMove(ribbon->viewport(), tile->center());
    ASSERT_TRUE(
        spinUntil([&] { return ribbon->hoveredCell() == QStringLiteral("popular:gif-0"); }, kShowWait));
    QTest::mouseClick(ribbon->viewport(), Qt::LeftButton, {},
                      QPoint(tile->right() - 6 - 13, tile->top() + 6 + 13));
    EXPECT_TRUE(
        spinUntil([&] { return ribbon->cellRect(QStringLiteral("mine:gif-0")).has_value(); }, kShowWait))
        << "the starred tile is not among the user's GIFs";
    EXPECT_TRUE(find(QStringLiteral("expression-gif")) &&
                find(QStringLiteral("expression-gif"))->isVisible());
}

// A pack made from two picture files: the sticker page's create tile opens the editor, the drop zone's
// file dialog adds the files, each uploads and shows its size, takes an emoji and the pack is created; its
// window shows it, and the stickers section of the settings lists it as the user's own.
TEST_F(ExpressionPanelJourney, CreatesAStickerPackFromFilesAndFindsItInTheStickerSettings) {
    QTemporaryDir files;
    QStringList paths;
    for (const auto& [name, colour] :
         {std::pair{"sun.png", QColor(250, 190, 40)}, {"sea.png", QColor(40, 120, 230)}}) {
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(colour);
        paths << files.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(paths.back(), "PNG"));
    }
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = [paths](const QList<platform::FileTypeGroup>&) { return paths; },
        .openFile = [](const QList<platform::FileTypeGroup>&) { return QString(); },
        .save = [](const QString&) { return QString(); }});
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("expression-panel")));
    tap(QStringLiteral("expressionTabStickers"));
    tap(QStringLiteral("sticker-pack-tile-__create__"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-editor")));

    // As typed or pasted into the fields.
    const auto enter = [&](const QString& key, const QString& text) {
        ASSERT_TRUE(waitShown(key));
        auto* line = qobject_cast<QLineEdit*>(findAs<ui::InputGroup>(key)->field());
        ASSERT_TRUE(line);
        QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
        line->insert(text);
        settle();
    };
    enter(QStringLiteral("sticker-editor-title"), QStringLiteral("Weather"));
    // The drop zone names the formats and the largest sticker pack at the end of its line.
    EXPECT_TRUE(waitText(QStringLiteral("sticker-editor-drop-formats"),
                         QStringLiteral("PNG, WEBP, GIF, TGS · up to 120")));
    tap(QStringLiteral("sticker-editor-drop"));
    ASSERT_TRUE(waitText(QStringLiteral("sticker-row-status:0"), QStringLiteral("Add at least one emoji")));
    ASSERT_TRUE(waitText(QStringLiteral("sticker-row-status:1"), QStringLiteral("Add at least one emoji")));
    // The list's columns are headed; importing from Telegram is shown but not offered yet.
    EXPECT_TRUE(waitText(QStringLiteral("sticker-editor-head-file"), QStringLiteral("File")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-editor-head-emoji"), QStringLiteral("Emoji")));
    EXPECT_TRUE(waitShown(QStringLiteral("sticker-editor-kind-telegram")));
    enter(QStringLiteral("sticker-row-emoji:0"), QStringLiteral("☀️"));
    enter(QStringLiteral("sticker-row-emoji:1"), QStringLiteral("🌊"));
    // The row's emoji chooser: the emoji panel below the field with the clear entry under it.
    tap(QStringLiteral("sticker-row-emoji-pick:0"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-editor-emoji-clear")));
    EXPECT_EQ(findAs<QWidget>(QStringLiteral("expression-card"))->size(), QSize(380, 380));
    tap(QStringLiteral("sticker-editor-emoji-clear"));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-editor-emoji-clear")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-row-status:0"), QStringLiteral("Add at least one emoji")));
    enter(QStringLiteral("sticker-row-emoji:0"), QStringLiteral("☀️"));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-row-status:0"), QStringLiteral("PNG 128×128")));
    spinUntil([] { return false; }, std::chrono::milliseconds(500));  // the pictures arrive
    shoot(QStringLiteral("journey_pack_editor"));
    tap(QStringLiteral("sticker-editor-save"));

    // The new pack's window opens on it.
    ASSERT_TRUE(waitText(QStringLiteral("sticker-pack-title"), QStringLiteral("Weather")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-pack-line"), QStringLiteral("Yours · 2 stickers")));

    // Edited from its window: the sun goes, a rainbow comes. Adding fails once, after the removal went
    // through; the second save adds the rainbow and removes nothing again.
    tap(QStringLiteral("pack-window-edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-editor")));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-row:1")));
    rightClick(QStringLiteral("sticker-row-status:0"));
    tapMenu(QStringLiteral("sticker-row-remove"));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-row:1")));
    {
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(QColor(200, 60, 200));
        const QString rainbow = files.filePath(QStringLiteral("rainbow.png"));
        ASSERT_TRUE(image.save(rainbow, "PNG"));
        platform::FilePicker::setFallback(platform::FilePicker::Fallback{
            .openFiles = [rainbow](const QList<platform::FileTypeGroup>&) { return QStringList{rainbow}; },
            .openFile = [](const QList<platform::FileTypeGroup>&) { return QString(); },
            .save = [](const QString&) { return QString(); }});
    }
    tap(QStringLiteral("sticker-editor-drop"));
    ASSERT_TRUE(waitText(QStringLiteral("sticker-row-status:1"), QStringLiteral("Add at least one emoji")));
    enter(QStringLiteral("sticker-row-emoji:1"), QStringLiteral("🌈"));
    ASSERT_TRUE(waitText(QStringLiteral("sticker-row-status:1"), QStringLiteral("PNG 128×128")));
    DevServer::OpScript refusal;
    refusal.handle = false;
    refusal.error = QStringLiteral("stickers_max");
    backend().scriptOperation(QStringLiteral("stickers:add-stickers"), refusal);
    tap(QStringLiteral("sticker-editor-save"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-editor-error")));
    tap(QStringLiteral("sticker-editor-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-pack-editor")));

    tap(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("expression-panel")));
    tap(QStringLiteral("expressionTabStickers"));
    tap(QStringLiteral("expression-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-settings")));
    ASSERT_TRUE(waitText(QStringLiteral("sticker-settings-own"), QStringLiteral("MY PACKS — 1")));
    spinUntil([] { return false; }, std::chrono::milliseconds(500));
    shoot(QStringLiteral("journey_sticker_settings"));
    // The pack holds the sea and the rainbow, once each.
    const QStringList edits = shownKeys(QStringLiteral("stickerEditPack:"));
    ASSERT_EQ(edits.size(), 1);
    tap(edits.front());
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-editor")));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-row:1")));
    EXPECT_EQ(findAs<QWidget>(QStringLiteral("sticker-row:2")), nullptr);
    const auto emojiOf = [&](const QString& key) {
        auto* input = findAs<ui::InputGroup>(key);
        auto* line = input ? qobject_cast<QLineEdit*>(input->field()) : nullptr;
        return line ? line->text() : QString();
    };
    EXPECT_EQ(emojiOf(QStringLiteral("sticker-row-emoji:0")), QStringLiteral("🌊"));
    EXPECT_EQ(emojiOf(QStringLiteral("sticker-row-emoji:1")), QStringLiteral("🌈"));
    platform::FilePicker::setFallback(std::nullopt);
}

// The owner opens the server's expressions from the server menu and goes on from there to its roles.
TEST_F(ExpressionPanelJourney, TheServerExpressionsLeadToTheServersRoles) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:expressions"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-expressions")));
    EXPECT_TRUE(waitShown(QStringLiteral("expressions-group:emoji")));
    ASSERT_TRUE(waitText(QStringLiteral("expressions-roles"), QStringLiteral("Roles")));
    tap(QStringLiteral("expressions-roles"));
    ASSERT_TRUE(waitShown(QStringLiteral("role-settings")));
    EXPECT_TRUE(waitGone(QStringLiteral("server-expressions")));
}

// The user adds Boris's pack, puts it in the sticker settings' archive and takes it back; then shares it and
// the round faces with the server and drags the faces above it: each pack keeps its row all along.
TEST_F(ExpressionPanelJourney, ArchivesAndRestoresAPackAndReordersTheServersPacksByDragging) {
    openStickerPage(kAnna);
    openPackOf(QStringLiteral("recents|dd-1"));
    // An earlier journey of this backend may have added it already.
    ASSERT_TRUE(spinUntil(
        [&] {
            return shown(QStringLiteral("pack-window-add")) || shown(QStringLiteral("pack-window-remove"));
        },
        kShowWait));
    if (shown(QStringLiteral("pack-window-add"))) tap(QStringLiteral("pack-window-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("pack-window-remove")));
    // A press beside a modal closes it.
    const auto closeModal = [&](const QString& shown) {
        QWidget* modal = findAs<QWidget>(QStringLiteral("app-modal"));
        while (modal && !dynamic_cast<ui::Layer*>(modal)) modal = modal->parentWidget();
        ASSERT_TRUE(modal);
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(waitGone(shown));
    };
    closeModal(QStringLiteral("sticker-pack-window:pack-doodles"));
    ASSERT_TRUE(waitShown(QStringLiteral("expression-panel")));
    tap(QStringLiteral("expression-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack:pack-doodles")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-pack-meta:pack-doodles"), QStringLiteral("Boris")));

    tap(QStringLiteral("stickerArchivePack:pack-doodles"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-archive-row")));
    EXPECT_TRUE(waitGone(QStringLiteral("sticker-pack:pack-doodles")));
    tap(QStringLiteral("sticker-archive-row"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-archived:pack-doodles")));
    tap(QStringLiteral("sticker-restore:pack-doodles"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-archive-empty")));
    tap(QStringLiteral("sticker-archive-back"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack:pack-doodles")));
    EXPECT_FALSE(findAs<QWidget>(QStringLiteral("sticker-archive-row"))->isVisible());
    shoot(QStringLiteral("journey_sticker_settings_restored"));
    // The sticker settings are a section of the settings screen: its close button takes them away.
    tap(QStringLiteral("settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("sticker-settings")));

    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:expressions"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-expressions")));
    tap(QStringLiteral("expressions-add"));
    tapMenu(QStringLiteral("expressions-add:mine"));
    tap(QStringLiteral("expressions-mine:pack-doodles"));
    ASSERT_TRUE(waitShown(QStringLiteral("expressions-pack:pack-doodles")));
    tap(QStringLiteral("expressions-add"));
    tapMenu(QStringLiteral("expressions-add:link"));
    ASSERT_TRUE(waitShown(QStringLiteral("expressions-link")));
    QTest::keyClicks(findAs<ui::InputGroup>(QStringLiteral("expressions-link"))->field(),
                     QStringLiteral("round_faces"));
    ASSERT_TRUE(waitShown(QStringLiteral("expressions-link-card:pack-faces")));
    tap(QStringLiteral("expressions-link-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("expressions-pack:pack-faces")));
    EXPECT_TRUE(waitText(QStringLiteral("expressions-group:stickers"), QStringLiteral("STICKERS — 2 OF 5")));

    const QPointer<QWidget> doodles = findAs<QWidget>(QStringLiteral("expressions-pack:pack-doodles"));
    const QPointer<QWidget> faces = findAs<QWidget>(QStringLiteral("expressions-pack:pack-faces"));
    ASSERT_LT(doodles->mapTo(window(), QPoint()).y(), faces->mapTo(window(), QPoint()).y());
    // The new row is in its place once the list has grown to hold it.
    ASSERT_TRUE(spinUntil(
        [&] {
            QWidget* hit = window()->childAt(faces->mapTo(window(), faces->rect().center()));
            return hit && (hit == faces || faces->isAncestorOf(hit));
        },
        kShowWait));
    drag(QStringLiteral("expressions-pack:pack-faces"), QStringLiteral("expressions-pack:pack-doodles"),
         QPoint(0, -20));
    // The rows show the server's answer: the view is idle again once it came.
    auto* view = findAs<expressions::ServerExpressionsView>(QStringLiteral("server-expressions"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(spinUntil([&] { return !view->busy(); }, kShowWait));
    ASSERT_TRUE(spinUntil(
        [&] {
            return doodles && faces &&
                   faces->mapTo(window(), QPoint()).y() < doodles->mapTo(window(), QPoint()).y();
        },
        kShowWait))
        << "the dragged pack's row did not move above the other";
    EXPECT_EQ(findAs<QWidget>(QStringLiteral("expressions-pack:pack-faces")), faces.data());
    EXPECT_EQ(findAs<QWidget>(QStringLiteral("expressions-pack:pack-doodles")), doodles.data());
    shoot(QStringLiteral("journey_server_expressions_reordered"));
    // The drag opened nothing; a tap on the row still opens its pack.
    EXPECT_EQ(find(QStringLiteral("sticker-pack-window:pack-faces")), nullptr);
    tap(QStringLiteral("expressions-pack:pack-faces"));
    EXPECT_TRUE(waitShown(QStringLiteral("sticker-pack-window:pack-faces")));
}

// A GIF the server made a video of plays as that video over its poster (the demo video is a white ball on
// black; the GIF itself never shows pure black).
TEST_F(ExpressionPanelJourney, AGifPlaysAsItsVideoInTheMessageList) {
    ASSERT_FALSE(postOwnGif("video-gif-1", "/api/media/objects/seed/dance-1.mp4").isEmpty());
    const QString key = QStringLiteral("gif-attachment:video-gif-1");
    ASSERT_TRUE(waitShown(key));
    QWidget* overlay = find(key);
    ASSERT_TRUE(overlay && overlay->parentWidget());
    QWidget* list = overlay->parentWidget();
    // Away from the plaque and the star: the lower left quarter of the GIF.
    const QRect box = overlay->geometry();
    const QRect sample(box.left() + 4, box.center().y(), box.width() / 2 - 8, box.height() / 2 - 8);
    int darkest = 255;
    EXPECT_TRUE(spinUntil(
        [&] {
            list->update();
            darkest = darkestIn(list, sample);
            return darkest < 12;
        },
        kShowWait))
        << "the video never showed; darkest " << darkest;
}

// A custom emoji of a pack the user holds, in someone's message: pressed, it opens its card with the pack's
// title and first emoji; the copy puts the emoji and its token on the clipboard, the open button the pack's
// window.
TEST_F(ExpressionPanelJourney, ACustomEmojiInAMessageOpensItsCardAndItsPack) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const auto posted =
        backend().control(QStringLiteral("/messages/post"), {{"conversationId", "conv-233"},
                                                             {"authorId", kBoris.userId},
                                                             {"content", "Look <:910001:png> here"}});
    ASSERT_TRUE(posted.contains("id"));
    const QString id = QString::fromStdString(posted["id"].get<std::string>());
    auto* list = findAs<chat::MessageListView>(QStringLiteral("message-list"));
    ASSERT_TRUE(list);
    const QString emojiKey = QStringLiteral("message-custom-emoji:") + id + QStringLiteral(":910001");
    ASSERT_TRUE(spinUntil([&] { return !list->elementRect(emojiKey).isEmpty(); }, kShowWait));
    const auto press = [&] {
        QWidget* viewport = list->scroll()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          viewport->mapFrom(list, list->elementRect(emojiKey).center()));
    };
    press();
    ASSERT_TRUE(waitShown(QStringLiteral("custom-emoji-card")));
    EXPECT_TRUE(waitText(QStringLiteral("custom-emoji-card-title"), QStringLiteral("Face Emoji")));
    EXPECT_TRUE(waitShown(QStringLiteral("custom-emoji-card-stickers")));
    shoot(QStringLiteral("journey_custom_emoji_card"));
    // The card sits beside the emoji (below it, or above it at the foot of the window), never over it.
    const QRect emojiBox(list->scroll()->viewport()->mapToGlobal(list->elementRect(emojiKey).topLeft()),
                         list->elementRect(emojiKey).size());
    QWidget* card = find(QStringLiteral("custom-emoji-card"));
    ASSERT_TRUE(card);
    EXPECT_FALSE(QRect(card->mapToGlobal(QPoint(0, 0)), card->size()).intersects(emojiBox));
    EXPECT_EQ(card->width(), 320);

    tap(QStringLiteral("custom-emoji-card-copy"));
    ASSERT_TRUE(waitGone(QStringLiteral("custom-emoji-card")));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), QString::fromUtf8("😀"));
    EXPECT_EQ(QString::fromUtf8(copied->data(QStringLiteral("application/x-talemo-message"))),
              QStringLiteral("<:910001:png>"));

    press();
    ASSERT_TRUE(waitShown(QStringLiteral("custom-emoji-card")));
    tap(QStringLiteral("custom-emoji-card-open"));
    ASSERT_TRUE(waitShown(QStringLiteral("sticker-pack-window")));
    EXPECT_TRUE(waitText(QStringLiteral("sticker-pack-title"), QStringLiteral("Face Emoji")));
    EXPECT_FALSE(shown(QStringLiteral("custom-emoji-card")));
}
