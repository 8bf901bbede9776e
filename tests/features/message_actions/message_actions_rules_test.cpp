// The pure rules of acting on messages: where the hover bar and the reaction panel go, which menu entries a
// message offers to whom, and the message clipboard's two forms.
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QPainter>

#include "features/chat/actions/hover_placement.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/actions/message_menu.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/conversations/data/sealed_text.h"
#include "shared/markdown_view/inline_pictures.h"

using namespace talemo::chat;

using namespace talemo::conversations;

namespace {

UiMessage message(const QString& author, MessageSendState state = MessageSendState::sent) {
    UiMessage m;
    m.id = QStringLiteral("42");
    m.conversationId = QStringLiteral("7");
    m.authorId = author;
    m.content = QStringLiteral("hello");
    m.sendState = state;
    return m;
}

std::vector<QString> keysOf(const std::vector<MessageMenuAction>& actions) {
    std::vector<QString> keys;
    for (MessageMenuAction a : actions)
        keys.push_back(a == MessageMenuAction::separator ? QStringLiteral("-") : messageMenuRow(a).key);
    return keys;
}

}  // namespace

TEST(HoverPlacement, BarBesideOverTheEdgeAndClampedAsATable) {
    const QRectF feed(0, 0, 800, 600);
    struct Case {
        const char* name;
        QRectF anchor;
        HoverSide side;
        double width;
        QPointF expected;
    };
    const std::vector<Case> cases = {
        {"fits beside on the right: 6 px away, top-aligned",
         {100, 200, 300, 60},
         HoverSide::right,
         122,
         {406, 200}},
        {"fits beside on the left", {400, 200, 300, 60}, HoverSide::left, 122, {272, 200}},
        {"no room on the right: over the top edge, right-aligned, 6 px overlap",
         {400, 200, 390, 60},
         HoverSide::right,
         122,
         {668, 200 + 6 - 32}},
        {"no room on the left: over the top edge, left-aligned",
         {20, 200, 300, 60},
         HoverSide::left,
         122,
         {20, 174}},
        {"over the edge keeps the inset from the feed's side",
         {-40, 200, 300, 60},
         HoverSide::left,
         122,
         {8, 174}},
        {"a block above the feed's top gets its bar at the top",
         {100, -100, 300, 60},
         HoverSide::right,
         122,
         {406, 0}},
        {"a bar wider than the feed sticks to the left for the right side",
         {100, 200, 300, 60},
         HoverSide::right,
         900,
         {8, 174}},
        {"and to the right for the left side",
         {100, 200, 300, 60},
         HoverSide::left,
         900,
         {800 - 8 - 900, 174}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoverBarPlacement p{c.anchor, feed, c.side, std::nullopt, 8};
        EXPECT_EQ(p.place(QSizeF(c.width, 32)), c.expected);
    }
}

TEST(HoverPlacement, BarWidthsAndThePanelAboveOrBelow) {
    EXPECT_EQ(HoverBarMetrics::width(false, true), 62);
    EXPECT_EQ(HoverBarMetrics::width(true, true), 92);
    EXPECT_EQ(HoverBarMetrics::width(false, false, false), 122);
    EXPECT_EQ(HoverBarMetrics::width(true, false, false), 152);
    EXPECT_EQ(HoverBarMetrics::width(false, false, true), 219);
    EXPECT_EQ(HoverBarMetrics::width(true, false, true), 249);
    const QRectF feed(0, 0, 800, 600);
    const QSizeF overlay(1000, 700);
    // Room above: 4 px above the bar; none: 4 px below; taller than the feed: at its top.
    EXPECT_EQ((ReactionPanelPlacement{{300, 400, 122, 32}, feed}.place({340, 300}, overlay)),
              QPointF(300, 96));
    EXPECT_EQ((ReactionPanelPlacement{{300, 100, 122, 32}, feed}.place({340, 300}, overlay)),
              QPointF(300, 136));
    EXPECT_EQ((ReactionPanelPlacement{{300, 100, 122, 32}, feed}.place({340, 650}, overlay)),
              QPointF(300, 0));
    // 8 px from the feed's right side.
    EXPECT_EQ((ReactionPanelPlacement{{700, 400, 122, 32}, feed}.place({340, 300}, overlay)),
              QPointF(452, 96));
}

// Each menu entry by the member's rights: own message, someone else's, a moderator, a direct chat, a safe,
// a control card and unsent messages.
TEST(MessageMenu, EntriesByRightsAsATable) {
    const std::optional<QString> me = QStringLiteral("me");
    struct Case {
        const char* name;
        UiMessage m;
        bool managesMessages;
        bool channelFeed;
        bool vault;
        std::vector<QString> expected;
    };
    UiMessage card = message(QStringLiteral("me"));
    card.kind = 3;
    // The user's own GIF message: nothing to edit.
    UiMessage gif = message(QStringLiteral("me"));
    gif.content.clear();
    talemo::contracts::AttachmentPayload clip;
    clip.id = QStringLiteral("gif-1");
    clip.url = QStringLiteral("/api/media/objects/gifs/gif-1.gif");
    clip.gif = true;
    gif.attachments = talemo::json::List<talemo::contracts::AttachmentPayload>({clip});
    UiMessage failed = message(QStringLiteral("me"), MessageSendState::failed);
    failed.editRare().clientId = QStringLiteral("c1");
    UiMessage sending = message(QStringLiteral("me"), MessageSendState::sending);
    sending.editRare().clientId = QStringLiteral("c2");
    // A safe message that did not open: its marker is no text of the user's to copy or edit.
    UiMessage unreadable = message(QStringLiteral("me"));
    unreadable.content = talemo::conversations::sealedUnreadableText();
    const std::vector<Case> cases = {
        {"own message in a channel",
         message(QStringLiteral("me")),
         false,
         true,
         false,
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link", "message-cm-pin", "message-cm-edit", "-", "message-cm-delete"}},
        {"someone else's message in a channel",
         message(QStringLiteral("ann")),
         false,
         true,
         false,
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link"}},
        {"someone else's message for a moderator",
         message(QStringLiteral("ann")),
         true,
         true,
         false,
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link", "message-cm-pin", "-", "message-cm-delete"}},
        {"someone else's message in a direct chat: pin, never delete",
         message(QStringLiteral("ann")),
         false,
         false,
         false,
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-text",
          "message-cm-copy-link", "message-cm-pin"}},
        {"own message in a safe",
         message(QStringLiteral("me")),
         false,
         false,
         true,
         {"message-cm-reply", "message-cm-copy-text", "message-cm-edit", "-", "message-cm-delete"}},
        {"own safe message that does not open: no copy, no edit",
         unreadable,
         false,
         false,
         true,
         {"message-cm-reply", "-", "message-cm-delete"}},
        {"own GIF message: no edit",
         gif,
         false,
         true,
         false,
         {"message-cm-reply", "message-cm-forward", "message-cm-choose", "message-cm-copy-link",
          "message-cm-pin", "-", "message-cm-delete"}},
        {"a control card",
         card,
         false,
         true,
         false,
         {"message-cm-reply", "message-cm-copy-link", "message-cm-pin", "-", "message-cm-delete"}},
        {"a failed unsent message",
         failed,
         false,
         true,
         false,
         {"message-cm-copy-text", "message-cm-retry", "-", "message-cm-delete-unsent"}},
        {"an unsent message still sending",
         sending,
         false,
         true,
         false,
         {"message-cm-copy-text", "-", "message-cm-delete-unsent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageMenuInput in;
        in.message = c.m;
        in.canEdit = canEditMessage(c.m, me);
        in.canDelete =
            canDeleteMessage(c.m, me, c.managesMessages) && c.m.sendState == MessageSendState::sent;
        in.canPin = canPinMessage(c.m, me, c.vault, c.channelFeed, c.managesMessages);
        in.notSafe = !c.vault;
        const auto some = [] {};
        if (!c.vault) in.onForward = in.onChoose = in.onCopyLink = some;
        if (c.m.clientId()) in.onRetry = in.onDeleteUnsent = some;
        std::vector<QString> expected;
        for (const QString& k : c.expected) expected.push_back(k);
        EXPECT_EQ(keysOf(messageMenuActions(menuConditionsFor(in, false))), expected);
    }
    // An unsent message with nothing to offer has no menu.
    MessageMenuInput bare;
    bare.message = message(QStringLiteral("me"), MessageSendState::sending);
    bare.message.content = QStringLiteral("  ");
    EXPECT_TRUE(messageMenuActions(menuConditionsFor(bare, false)).empty());
    EXPECT_THROW(messageMenuRow(MessageMenuAction::separator), std::logic_error);
}

TEST(MessageClipboard, TwoFormsOnlyWhenTheyDiffer) {
    // Outside the basic plane, byte for byte.
    const QString wide = QString::fromUtf8("hi \U0001F600 <:123:png>");
    EXPECT_EQ(decodeMessageWire(encodeMessageWire(wide)), wide);
    EXPECT_EQ(encodeMessageWire(wide).size(), wide.toUtf8().size());
    // Malformed bytes read back as replacement characters, not as an error.
    EXPECT_EQ(decodeMessageWire(QByteArray("a\xff"
                                           "b")),
              QString::fromUtf8("a\uFFFDb"));
    // A custom emoji the resolver does not know disappears from the readable text only.
    const NameResolver none = [](const QString&) { return std::optional<QString>(); };
    const NameResolver known = [](const QString& id) {
        return id == u"123" ? std::optional<QString>(QString::fromUtf8("\U0001F525")) : std::nullopt;
    };
    EXPECT_EQ(readableEmoji(QStringLiteral("a <:123:png> b"), none), QStringLiteral("a  b"));
    EXPECT_EQ(readableEmoji(QStringLiteral("a <:123:png> b"), known), QString::fromUtf8("a \U0001F525 b"));
    EXPECT_EQ(readableEmoji(QStringLiteral("plain <:x>"), known), QStringLiteral("plain <:x>"));
    std::unique_ptr<QMimeData> plain(messageMimeData(QStringLiteral("same"), QStringLiteral("same")));
    EXPECT_EQ(plain->text(), QStringLiteral("same"));
    EXPECT_FALSE(plain->hasFormat(QString::fromLatin1(kMessageMimeType)));
    EXPECT_FALSE(readMessageWire(plain.get()).has_value());
    std::unique_ptr<QMimeData> both(messageMimeData(QStringLiteral("@Ann hi"), QStringLiteral("<@u2> hi")));
    EXPECT_EQ(both->text(), QStringLiteral("@Ann hi"));
    EXPECT_EQ(readMessageWire(both.get()), QStringLiteral("<@u2> hi"));
}

TEST(ReactionPicker, ReactionEmojiTest) {
    struct Case {
        QString text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {QString::fromUtf8("\U0001F44D\U0001F3FF"), true},
        {QString::fromUtf8("#\uFE0F\u20E3"), true},
        {QString::fromUtf8("1\uFE0F\u20E3"), true},
        {QString::fromUtf8("\u2764\uFE0F"), true},
        {QString::fromUtf8("\U0001F1E9\U0001F1EA"), true},
        {QStringLiteral("12"), false},
        {QStringLiteral("#"), false},
        {QString::fromUtf8("a\U0001F44D"), false},
        {QString::fromUtf8("\U0001F44D "), false},
        {QString(), false},
        {QString::fromUtf8("\U0001F44D").repeated(17), false},
        // Pictographs only: a lone skin tone and a plain arrow are no emoji; an arrow emoji is.
        {QString::fromUtf8("\U0001F3FD"), false},
        {QString::fromUtf8("\u2192"), false},
        {QString::fromUtf8("\u2194\uFE0F"), true},
        {QString::fromUtf8("\U0001F469\u200D\U0001F4BB"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(isReactionEmoji(c.text), c.expected) << c.text.toStdString();
}

// A reaction the catalog has no single picture for is drawn as its text with the emoji the finder knows
// inside it as their pictures (here a star drawn as a green square).
TEST(ReactionGlyph, ASequenceWithoutItsOwnPictureShowsTheKnownPartsAsPictures) {
    struct Square : talemo::markdown::InlinePicture {
        void paint(QPainter& p, const QRectF& box) const override { p.fillRect(box, QColor(0, 200, 0)); }
    };
    const auto square = std::make_shared<Square>();
    const int installed =
        talemo::markdown::installInlinePictures([square](const QString& text, qreal size, const QColor&) {
            std::vector<talemo::markdown::InlineRun> runs;
            for (int i = 0; i < int(text.size()); ++i)
                if (text[i] == QChar(0x2605)) runs.push_back({i, 1, size, square});
            return runs;
        });
    QImage image(64, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintReactionGlyph(p, QRectF(16, 8, 24, 24), QStringLiteral("x") + QChar(0x2605), Qt::white);
    }
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0, 200, 0)) ++green;
    EXPECT_GT(green, 100);
    talemo::markdown::uninstallInlinePictures(installed);
}
