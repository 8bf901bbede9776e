// The painted channel row looks like the ChannelRow widget, pixel for pixel, in each of its states; and it
// tells what lies under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest/QtTest>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/channel_row_item.h"
#include "features/servers/sidebar/sidebar_metrics.h"
#include "features/servers/sidebar/sidebar_parts.h"
#include "manual_clock.h"
#include "painted_row_fixture.h"
#include "review_support.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

constexpr int kWidth = 240;

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
}

contracts::ChannelPayload channel(const QString& type, const QString& name = QStringLiteral("general")) {
    contracts::ChannelPayload c;
    c.id = QStringLiteral("7");
    c.name = name;
    c.type = type;
    c.conversationId = QStringLiteral("conv-7");
    return c;
}

int differing(const QImage& a, const QImage& b) {
    return test::differingPixels(a, b);
}

class ChannelRowItemTest : public test::PaintedRowTest<kWidth> {
protected:
    // The widget's picture: made, given its look and actions, hovered when asked, and let settle.
    QImage widgetPicture(const ChannelRowLook& look, bool hovered) {
        auto* row = new ChannelRow(window_.get());
        ChannelRowActions actions;
        if (look.enabled) actions.onTap = [] {};
        if (look.settingsButton) actions.onSettings = [] {};
        if (look.openChatButton) actions.onOpenChat = [] {};
        row->setActions(std::move(actions));
        row->setLook(look);
        row->setGeometry(0, 0, kWidth, row->sizeHint().height());
        row->show();
        if (hovered) row->button()->setForceHovered(true);
        settle();
        clock_.advance(std::chrono::milliseconds(500));  // the ground's transition is over
        settle();
        QImage image = ground(row->height());
        row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        delete row;
        return image;
    }
    // Any widget's picture at its asked-for height, after it settled.
    QImage pictureOf(QWidget* widget) {
        widget->setGeometry(0, 0, kWidth, widget->sizeHint().height());
        widget->show();
        settle();
        clock_.advance(std::chrono::milliseconds(500));
        settle();
        QImage image = ground(widget->height());
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    QImage itemPicture(ui::ListItem& item, bool hovered) {
        const int height = item.layout(kWidth);
        QImage image = ground(height);
        QPainter p(&image);
        ui::ItemState state;
        state.hovered = hovered;
        item.paint(p, QRect(0, 0, kWidth, height), state, ui::tokensOf(window_.get()));
        return image;
    }
    QImage itemPicture(const ChannelRowLook& look, bool hovered) {
        ChannelRowItem item(look);
        const int height = item.layout(kWidth);
        QImage image = ground(height);
        QPainter p(&image);
        ui::ItemState state;
        state.hovered = hovered;
        item.paint(p, QRect(0, 0, kWidth, height), state, ui::tokensOf(window_.get()));
        return image;
    }
};

}  // namespace

TEST_F(ChannelRowItemTest, PaintsWhatTheWidgetShows) {
    const i18n::Translator tr = english();
    struct Case {
        const char* name;
        std::function<void(ChannelRowInputs&)> setUp;
        bool hovered = false;
    };
    const std::vector<Case> cases = {
        {"read text channel", [](ChannelRowInputs&) {}},
        {"open", [](ChannelRowInputs& in) { in.selected = true; }},
        {"unread with mentions",
         [](ChannelRowInputs& in) {
             in.unread = 4;
             in.mentions = 2;
         }},
        {"muted by itself with a mention",
         [](ChannelRowInputs& in) {
             in.dimmedByMute = true;
             in.mutedLook = true;
             in.mentions = 120;
         }},
        {"private", [](ChannelRowInputs& in) { in.channel.isPrivate = true; }},
        {"failed send", [](ChannelRowInputs& in) { in.failed = true; }},
        {"a long name is cut",
         [](ChannelRowInputs& in) {
             in.channel.name = QStringLiteral("a-channel-with-a-name-far-too-long-for-the-sidebar");
             in.unread = 1;
         }},
        {"voice with people",
         [](ChannelRowInputs& in) {
             in.channel.type = QStringLiteral("voice");
             in.participantCount = 3;
             in.joined = true;
         }},
        {"voice with a call going for four minutes",
         [this](ChannelRowInputs& in) {
             in.channel.type = QStringLiteral("voice");
             in.participantCount = 2;
             in.activeSince = QDateTime::fromMSecsSinceEpoch(clock_.wallNowMs(), Qt::UTC).addSecs(-247);
         }},
        {"voice hiding its members",
         [](ChannelRowInputs& in) {
             in.channel.type = QStringLiteral("voice");
             in.hiddenCount = 5;
         }},
        {"control channel",
         [](ChannelRowInputs& in) {
             in.channel.type = QStringLiteral("control");
             in.channel.controlState = QStringLiteral("connected");
         }},
        {"a room at its limit",
         [](ChannelRowInputs& in) {
             in.channel.type = QStringLiteral("voice");
             in.channel.room = contracts::ChannelRoomPayload{};
             in.channel.room->userLimit = 2;
             in.participantCount = 2;
         }},
        {"locked, nothing to tap",
         [](ChannelRowInputs& in) {
             in.channel.locked = true;
             in.tappable = false;
         }},
        {"hovered read row with its buttons",
         [](ChannelRowInputs& in) {
             in.channel.type = QStringLiteral("voice");
             in.hasSettings = true;
             in.hasOpenChat = true;
         },
         true},
        {"phone unread",
         [](ChannelRowInputs& in) {
             in.phone = true;
             in.unread = 2;
             in.channel.isPrivate = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelRowInputs in;
        in.serverId = QStringLiteral("200");
        in.channel = channel(QStringLiteral("text"));
        in.tappable = true;
        c.setUp(in);
        const ChannelRowLook look = channelRowLook(in, tr);
        const QImage widget = widgetPicture(look, c.hovered);
        const QImage item = itemPicture(look, c.hovered);
        ASSERT_EQ(widget.size(), item.size());
        EXPECT_EQ(differing(widget, item), 0);
        if (differing(widget, item) > 0 && qEnvironmentVariableIsSet("TALEMO_REVIEW_DIR")) {
            const QString base = qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/row-") +
                                 QString::fromLatin1(c.name).replace(u' ', u'-');
            widget.save(base + QStringLiteral("-widget.png"));
            item.save(base + QStringLiteral("-item.png"));
        }
    }
}

TEST_F(ChannelRowItemTest, TellsThePartUnderThePointer) {
    ChannelRowInputs in;
    in.serverId = QStringLiteral("200");
    in.channel = channel(QStringLiteral("voice"), QStringLiteral("Hangout"));
    in.tappable = true;
    in.hasSettings = true;
    in.hasOpenChat = true;
    in.hiddenCount = 2;  // a tooltip
    ChannelRowLook look = channelRowLook(in, english());
    ChannelRowItem item(look);
    ASSERT_EQ(item.layout(kWidth), 38);
    // The buttons sit at the end of the row (24 wide, 6 from the button's right edge, 10 apart).
    EXPECT_EQ(item.partAt(QPoint(kWidth - 8 - 6 - 12, 20)), ChannelRowItem::Part::openChat);
    EXPECT_EQ(item.partAt(QPoint(kWidth - 8 - 6 - 24 - 10 - 12, 20)), ChannelRowItem::Part::settings);
    EXPECT_EQ(item.partAt(QPoint(40, 20)), ChannelRowItem::Part::row);
    EXPECT_EQ(item.partAt(QPoint(40, 20)), ChannelRowItem::Part::row);
    EXPECT_EQ(item.partAt(QPoint(4, 20)), ChannelRowItem::Part::none);  // the pill's side room
    // Without the pointer over it the row shows no buttons there.
    EXPECT_EQ(item.partAt(QPoint(kWidth - 8 - 6 - 12, 20), false), ChannelRowItem::Part::row);
    EXPECT_EQ(item.hitTest(QPoint(40, 20)).toolTip, look.tooltip);
    EXPECT_FALSE(look.tooltip.isEmpty());
    EXPECT_EQ(item.hitTest(QPoint(40, 20)).cursor, Qt::PointingHandCursor);
    EXPECT_TRUE(item.hitTest(QPoint(kWidth - 8 - 6 - 12, 20)).toolTip.isEmpty());
    EXPECT_EQ(item.accessibleName(), QStringLiteral("Hangout"));

    // A row with nothing to tap offers no hand and no tooltip.
    look.enabled = false;
    ASSERT_TRUE(item.setLook(look));
    EXPECT_FALSE(item.setLook(look));
    item.layout(kWidth);
    EXPECT_EQ(item.hitTest(QPoint(40, 20)).cursor, Qt::ArrowCursor);
    EXPECT_TRUE(item.hitTest(QPoint(40, 20)).toolTip.isEmpty());
}

TEST_F(ChannelRowItemTest, TheEmptyCategoryAndControlBlockRowsPaintWhatTheirWidgetsShow) {
    for (const bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "phone" : "desktop");
        auto* empty = new EmptyCategoryRow(window_.get());
        empty->set(QStringLiteral("9"), QStringLiteral("No channels here yet"), phone);
        const QImage widget = pictureOf(empty);
        delete empty;
        EmptyCategoryItem item(QStringLiteral("No channels here yet"), phone);
        const QImage painted = itemPicture(item, false);
        ASSERT_EQ(widget.size(), painted.size());
        EXPECT_EQ(differing(widget, painted), 0);
    }
    for (const bool collapsed : {false, true}) {
        for (const bool hovered : {false, true}) {
            SCOPED_TRACE(std::string(collapsed ? "collapsed" : "open") + (hovered ? ", hovered" : ""));
            auto* block = new ControlBlockRow(window_.get());
            block->set(QStringLiteral("Lights"), 12, collapsed);
            if (hovered) block->button()->setForceHovered(true);
            const QImage widget = pictureOf(block);
            delete block;
            ControlBlockItem item(QStringLiteral("Lights"), 12, collapsed);
            const QImage painted = itemPicture(item, hovered);
            ASSERT_EQ(widget.size(), painted.size());
            EXPECT_EQ(differing(widget, painted), 0);
            if (differing(widget, painted) > 0 && qEnvironmentVariableIsSet("TALEMO_REVIEW_DIR")) {
                widget.save(qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/block-widget.png"));
                painted.save(qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/block-item.png"));
            }
        }
    }
}

TEST_F(ChannelRowItemTest, CaptionsAndCategoryHeadersPaintWhatTheirWidgetsShow) {
    struct Case {
        const char* name;
        CaptionItem::Shown shown;
        bool hovered = false;
    };
    const auto shown = [](bool category, bool collapsed, bool canAdd, bool phone, bool first, int above = 0,
                          int below = 0) {
        CaptionItem::Shown s;
        s.label = QStringLiteral("Text channels");
        s.category = category;
        s.collapsed = collapsed;
        s.canAdd = canAdd;
        s.addTooltip = QStringLiteral("Create channel");
        s.phone = phone;
        s.first = first;
        s.gapAbove = above;
        s.gapBelow = below;
        return s;
    };
    const std::vector<Case> cases = {
        {"header", shown(true, false, false, false, false)},
        {"first header, folded, with add", shown(true, true, true, false, true)},
        {"hovered header shows its caret", shown(true, false, true, false, false), true},
        {"header with the drop gaps", shown(true, false, true, false, false, 28, 28)},
        {"phone header", shown(true, true, true, true, false)},
        {"first phone header", shown(true, false, true, true, true)},
        {"caption", shown(false, false, false, false, false)},
        {"caption with add", shown(false, false, true, false, true)},
        {"phone caption with add", shown(false, false, true, true, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = nullptr;
        if (c.shown.category) {
            auto* header = new CategoryHeader(window_.get());
            header->onAdd = [] {};
            CategoryHeader::Shown s;
            s.categoryId = QStringLiteral("9");
            s.label = c.shown.label;
            s.collapsed = c.shown.collapsed;
            s.first = c.shown.first;
            s.canAdd = c.shown.canAdd;
            s.addTooltip = c.shown.addTooltip;
            s.phone = c.shown.phone;
            header->set(s);
            header->setGaps(c.shown.gapAbove, c.shown.gapBelow);
            if (c.hovered) {
                QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(420, 420));
                QApplication::sendEvent(header, &enter);
            }
            widget = header;
        } else {
            auto* caption = new SectionCaption(window_.get());
            caption->set(c.shown.label, c.shown.canAdd, c.shown.addTooltip, c.shown.phone, c.shown.first);
            widget = caption;
        }
        const QImage picture = pictureOf(widget);
        delete widget;
        CaptionItem item(c.shown);
        const QImage painted = itemPicture(item, c.hovered);
        ASSERT_EQ(picture.size(), painted.size());
        EXPECT_EQ(differing(picture, painted), 0);
        if (differing(picture, painted) > 0 && qEnvironmentVariableIsSet("TALEMO_REVIEW_DIR")) {
            const QString base = qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/caption-") +
                                 QString::fromLatin1(c.name).replace(u' ', u'-');
            picture.save(base + QStringLiteral("-widget.png"));
            painted.save(base + QStringLiteral("-item.png"));
        }
    }

    // The add button is a part of its own, with its tooltip; the rest of a header folds it.
    CaptionItem header(shown(true, false, true, false, false));
    const int height = header.layout(kWidth);
    EXPECT_EQ(height, 2 + 40);
    const QPoint add(kWidth - 8 - 4 - 7, 2 + 25);
    EXPECT_EQ(header.partAt(add), CaptionItem::Part::add);
    EXPECT_EQ(header.hitTest(add).toolTip, QStringLiteral("Create channel"));
    EXPECT_EQ(header.partAt(QPoint(40, 20)), CaptionItem::Part::row);
    CaptionItem caption(shown(false, false, false, false, false));
    caption.layout(kWidth);
    EXPECT_EQ(caption.partAt(QPoint(40, 20)), CaptionItem::Part::none);
}

TEST_F(ChannelRowItemTest, AnEmojiInAChannelNameIsDrawnAsItsPicture) {
    // The emoji pictures are the expressions' (installed at sign-in); here each emoji is a magenta square.
    const QString party = QStringLiteral("\U0001F389");
    ui::installNameEmoji([party](const QString& name) {
        std::vector<ui::NameEmoji> found;
        for (qsizetype at = name.indexOf(party); at >= 0; at = name.indexOf(party, at + party.size()))
            found.push_back({int(at), int(party.size()),
                             [](QPainter& p, const QRectF& box) { p.fillRect(box, QColor(255, 0, 255)); }});
        return found;
    });
    const auto magenta = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
        return n;
    };
    const i18n::Translator tr = english();
    ChannelRowInputs in;
    in.serverId = QStringLiteral("200");
    in.channel = channel(QStringLiteral("text"), party + QStringLiteral("-party"));
    in.tappable = true;
    const ChannelRowLook look = channelRowLook(in, tr);
    const QImage widget = widgetPicture(look, false);
    const QImage item = itemPicture(look, false);
    // The picture is two pixels larger than the name's font: 16.5 pixels square on whole pixels.
    EXPECT_GT(magenta(item), 200);
    const auto magentaEdge = [](const QImage& image) {
        int top = image.height(), bottom = -1, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 0, 255)) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
        return QSize(right - left + 1, bottom - top + 1);
    };
    EXPECT_EQ(magentaEdge(item),
              QSize(int(ServerSidebarMetrics::channelName + 2), int(ServerSidebarMetrics::channelName + 2)));
    EXPECT_EQ(differing(widget, item), 0) << "the widget row and the painted row draw the same name";
    if (qEnvironmentVariableIsSet("TALEMO_REVIEW_DIR")) {
        widget.save(qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/emoji-row-widget.png"));
        item.save(qEnvironmentVariable("TALEMO_REVIEW_DIR") + QStringLiteral("/emoji-row-item.png"));
    }

    // A name too long for the row keeps its first picture and ends with "…" before the last one.
    in.channel.name = party + QStringLiteral("-a-channel-with-a-name-far-too-long-for-the-sidebar-") + party;
    const QImage cut = itemPicture(channelRowLook(in, tr), false);
    EXPECT_GT(magenta(cut), 200);
    EXPECT_LT(magenta(cut), 2 * magenta(item) - 50) << "the last picture is cut away";

    ui::installNameEmoji({});
    EXPECT_EQ(magenta(itemPicture(look, false)), 0) << "without pictures the name is text";
}

// The new-room row: its text, 36 high on the desktop with the hint under the pointer, 48 on the phone with
// none.
TEST(CallRoomEntryItemTest, DesktopAndPhoneSizesAndTheDesktopsHint) {
    const i18n::Translator en = english();
    struct Case {
        bool phone;
        int buttonHeight;
        QString toolTip;
    };
    const Case cases[] = {{false, 36, en.t("callRoom.showcase.createHint")}, {true, 48, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        CallRoomEntryItem item(en.t("callRoom.create"), en.t("callRoom.showcase.createHint"), c.phone);
        const int height = item.layout(kWidth);
        const auto parts = item.parts();
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].text, en.t("callRoom.create"));
        EXPECT_EQ(parts[0].rect.height(), c.buttonHeight);
        EXPECT_EQ(height, parts[0].rect.bottom() + 1);
        EXPECT_EQ(item.hitTest(parts[0].rect.center()).toolTip, c.toolTip);
    }
    EXPECT_FALSE(en.t("callRoom.showcase.createHint").startsWith(QStringLiteral("callRoom.")))
        << "the hint has its text";
}
