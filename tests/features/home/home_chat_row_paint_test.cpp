// The painted direct-chat row looks like the HomeChatRow widget as the list drew it before (rendered into a
// transparent picture laid on the list's ground), pixel for pixel, in each of its states, and names its
// pieces where the widget has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest/QtTest>
#include <functional>
#include <map>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/home/home_chat_list.h"
#include "features/home/home_rows.h"
#include "manual_clock.h"
#include "painted_row_fixture.h"
#include "review_support.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using home::HomeChatMark;
using home::HomeChatRowData;

namespace {

constexpr int kWidth = 300;  // the item's (the row is 16 narrower)
constexpr int kRow = kWidth - 2 * home::HomeRowItem::kSide;

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
}

class HomeChatRowPaintTest : public test::PaintedRowTest<kWidth> {
protected:
    // The widget's picture and its named pieces (in the row's box).
    QImage widgetPicture(const HomeChatRowData& data, bool hovered, std::map<QString, QRect>& pieces) {
        auto* row = new home::HomeChatRow(window_.get());
        row->setOnTap([] {});
        row->setGeometry(0, 0, kRow, 62);
        row->show();
        settle();
        row->setData(data, tr_);
        settle();
        row->setForceHovered(hovered);
        clock_.advance(std::chrono::milliseconds(500));  // the ground's transition is over
        settle();
        // As the list showed the widget: drawn into a transparent picture, laid on the list's ground.
        QPixmap picture(kRow, 62);
        picture.fill(Qt::transparent);
        row->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage image = ground(62, kRow);
        QPainter(&image).drawPixmap(0, 0, picture);
        for (QWidget* w : row->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || !w->isVisibleTo(row)) continue;
            // The avatar widget's presence dot is a decoration of its own (keyed "avatar-status-dot"); the
            // painted row paints the same dot, which the pixel comparison checks.
            if (w->objectName() == QLatin1String("avatar-status-dot")) continue;
            pieces[w->objectName()] = QRect(w->mapTo(row, QPoint()), w->size());
        }
        delete row;
        return image;
    }
    QImage itemPicture(const HomeChatRowData& data, bool hovered, std::map<QString, QRect>& pieces) {
        home::HomeRowItem item(data, tr_);
        const int height = item.layout(kWidth);
        EXPECT_EQ(height, 62 + home::HomeRowItem::kGap);
        QImage image = ground(height);
        QPainter p(&image);
        ui::ItemState state;
        state.hovered = hovered;
        item.paint(p, QRect(0, 0, kWidth, height), state, ui::tokensOf(window_.get()));
        p.end();
        for (const home::HomeRowElement& e : item.elements()) {
            pieces[e.key] = e.rect.translated(-home::HomeRowItem::kSide, 0);
        }
        return image.copy(home::HomeRowItem::kSide, 0, kRow, 62);
    }

    const i18n::Translator tr_ = english();
};

HomeChatRowData chat() {
    HomeChatRowData d;
    d.conversationId = QStringLiteral("dm-7");
    d.name = QStringLiteral("Erin Example");
    d.peerId = QStringLiteral("u7");
    d.peerStatus = QStringLiteral("online");
    d.time = QStringLiteral("12:40");
    d.preview = friends::DmPreviewMessage{QStringLiteral("See you at the station at nine"), {}};
    return d;
}

}  // namespace

TEST_F(HomeChatRowPaintTest, PaintsWhatTheWidgetShows) {
    struct Case {
        const char* name;
        std::function<void(HomeChatRowData&)> setUp;
        bool hovered = false;
    };
    const std::vector<Case> cases = {
        {"read message", [](HomeChatRowData&) {}},
        {"hovered", [](HomeChatRowData&) {}, true},
        {"selected and hovered", [](HomeChatRowData& d) { d.selected = true; }, true},
        {"unread count",
         [](HomeChatRowData& d) {
             d.mark = HomeChatMark::count;
             d.unread = 4;
         }},
        {"unread past 99",
         [](HomeChatRowData& d) {
             d.mark = HomeChatMark::count;
             d.unread = 120;
             d.peerStatus = QStringLiteral("idle");
         }},
        {"marked unread", [](HomeChatRowData& d) { d.mark = HomeChatMark::manualUnread; }},
        {"failed send",
         [](HomeChatRowData& d) {
             d.mark = HomeChatMark::failed;
             d.peerStatus = QStringLiteral("dnd");
         }},
        {"pinned and muted with unseen reactions",
         [](HomeChatRowData& d) {
             d.mark = HomeChatMark::pinned;
             d.muted = true;
             d.unreadReactions = true;
         }},
        {"unseen reactions and a count",
         [](HomeChatRowData& d) {
             d.unreadReactions = true;
             d.mark = HomeChatMark::count;
             d.unread = 2;
         }},
        {"sending", [](HomeChatRowData& d) { d.sending = true; }},
        {"read ticks and a call",
         [](HomeChatRowData& d) {
             d.ticks = true;
             d.callLive = true;
         }},
        {"sent tick", [](HomeChatRowData& d) { d.ticks = false; }},
        {"typing",
         [](HomeChatRowData& d) { d.preview = friends::DmPreviewTyping{friends::TypingKind::text}; }},
        {"recording a voice note",
         [](HomeChatRowData& d) { d.preview = friends::DmPreviewTyping{friends::TypingKind::voice}; }},
        {"draft",
         [](HomeChatRowData& d) { d.preview = friends::DmPreviewDraft{QStringLiteral("half a thought")}; }},
        {"picture preview",
         [](HomeChatRowData& d) {
             d.preview = friends::DmPreviewMessage{QStringLiteral("Photo"), friends::PreviewIcon::image};
         }},
        {"no messages yet",
         [](HomeChatRowData& d) {
             d.preview = friends::DmPreviewEmpty{};
             d.time.clear();
             d.peerStatus.clear();
         }},
        {"service account",
         [](HomeChatRowData& d) {
             d.system = true;
             d.name = QStringLiteral("Talemo");
             d.mark = HomeChatMark::pinned;
         }},
        {"deleted peer",
         [](HomeChatRowData& d) {
             d.peerDeleted = true;
             d.nameDimmed = true;
             d.name = QStringLiteral("Deleted user");
         }},
        {"own notes",
         [](HomeChatRowData& d) {
             d.self = true;
             d.selfDefault = true;
             d.name = QStringLiteral("Favourites");
             d.mark = HomeChatMark::pinned;
         }},
        {"own titled notes",
         [](HomeChatRowData& d) {
             d.self = true;
             d.name = QStringLiteral("Work");
         }},
        {"a long name squeezes the time",
         [](HomeChatRowData& d) {
             d.name = QStringLiteral("Someone with a name far too long for the sidebar's row");
             d.muted = true;
             d.ticks = true;
         }},
        {"a long preview is cut before the count",
         [](HomeChatRowData& d) {
             d.preview = friends::DmPreviewMessage{
                 QStringLiteral("A message long enough that it cannot fit on the preview line at all"),
                 friends::PreviewIcon::file};
             d.mark = HomeChatMark::count;
             d.unread = 12;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeChatRowData d = chat();
        c.setUp(d);
        std::map<QString, QRect> widgetPieces, itemPieces;
        const QImage widget = widgetPicture(d, c.hovered, widgetPieces);
        const QImage item = itemPicture(d, c.hovered, itemPieces);
        ASSERT_EQ(widget.size(), item.size());
        const int differ = test::differingPixels(widget, item);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(widgetPieces, itemPieces);
        if (differ > 0 && qEnvironmentVariableIsSet("TALEMO_REVIEW_DIR")) {
            const QString base = qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/home-row-") +
                                 QString::fromLatin1(c.name).replace(u' ', u'-');
            widget.save(base + QStringLiteral("-widget.png"));
            item.save(base + QStringLiteral("-item.png"));
        }
    }
}

TEST_F(HomeChatRowPaintTest, NamesItsPiecesWithTheirTexts) {
    HomeChatRowData d = chat();
    d.preview = friends::DmPreviewDraft{QStringLiteral("half a thought")};
    d.mark = HomeChatMark::failed;
    d.sending = true;
    home::HomeRowItem item(d, tr_);
    item.layout(kWidth);
    const home::HomeRowElement* draft = item.element(QStringLiteral("dm-draft:dm-7"));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, tr_.t("chat.preview.draft") + QStringLiteral(" half a thought"));
    const home::HomeRowElement* failed = item.element(QStringLiteral("dm-failed:dm-7"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, tr_.t("message.notSent"));
    // The sending clock tells what it means under the pointer.
    const home::HomeRowElement* sending = item.element(QStringLiteral("dm-sending:dm-7"));
    ASSERT_TRUE(sending);
    EXPECT_EQ(item.hitTest(sending->rect.center()).toolTip, tr_.t("message.status.sending"));
    EXPECT_EQ(item.accessibleName(), QStringLiteral("Erin Example"));
}

// A peer with a picture shows it in place of the letters, in the painted row as in the widget.
TEST_F(HomeChatRowPaintTest, APeerPictureTakesThePlaceOfTheLetters) {
    const QColor face(200, 40, 60);
    ui::avatarPictureLoader.set([face](const QString&, int pixels, std::function<void(QImage)> done) {
        QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(face);
        done(picture);
    });
    HomeChatRowData d = chat();
    d.peerAvatarUrl = QStringLiteral("http://127.0.0.1/api/media/objects/avatars/erin.png");
    std::map<QString, QRect> widgetPieces, itemPieces;
    const QImage widget = widgetPicture(d, false, widgetPieces);
    const QImage item = itemPicture(d, false, itemPieces);
    ui::avatarPictureLoader.reset();
    const auto avatar = widgetPieces.find(QStringLiteral("dm-voice:dm-7"));
    ASSERT_NE(avatar, widgetPieces.end());
    const QPoint centre = avatar->second.center();
    EXPECT_EQ(item.pixelColor(centre), face);
    EXPECT_EQ(widget.pixelColor(centre), face);
    EXPECT_EQ(test::differingPixels(widget, item), 0);
}

// The row keeps a picture of itself; a peer's picture that arrives after it was drawn draws it again.
TEST_F(HomeChatRowPaintTest, APictureArrivingLaterIsDrawnOverTheLetters) {
    const QColor face(30, 160, 90);
    std::function<void(QImage)> answer;
    int pixels = 0;
    ui::avatarPictureLoader.set([&](const QString&, int size, std::function<void(QImage)> done) {
        pixels = size;
        answer = std::move(done);
    });
    HomeChatRowData d = chat();
    d.peerAvatarUrl = QStringLiteral("http://127.0.0.1/api/media/objects/avatars/late.png");
    home::HomeRowItem item(d, tr_);
    const int height = item.layout(kWidth);
    const auto paint = [&] {
        QImage image = ground(height);
        QPainter p(&image);
        item.paint(p, QRect(0, 0, kWidth, height), ui::ItemState{}, ui::tokensOf(window_.get()));
        return image;
    };
    const QPoint centre = item.element(QStringLiteral("dm-voice:dm-7"))
                              ? item.element(QStringLiteral("dm-voice:dm-7"))->rect.center()
                              : QPoint(home::HomeRowItem::kSide + 22, height / 2);
    EXPECT_NE(paint().pixelColor(centre), face) << "letters while the picture loads";
    ASSERT_TRUE(answer);
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(face);
    answer(picture);
    EXPECT_EQ(paint().pixelColor(centre), face);
    ui::avatarPictureLoader.reset();
}
