#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "message_rows_fixture.h"
#include "review_support.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {
namespace {

using namespace test;

class MessageRowsReview : public ::testing::Test {
protected:
    void SetUp() override { TALEMO_REVIEW_SETUP(dir); }
    QString dir;
};

struct Sample {
    MessageRow row;
    conversations::UiMessage message;
    MessageBubbleSpec spec;
};

std::vector<Sample> samples(const BubbleFeed& feed) {
    std::vector<Sample> out;
    const auto add = [&](conversations::UiMessage m, std::optional<BubbleGroup> group, bool heads, bool ends,
                         bool continues, bool highlighted = false) {
        MessageRow row = rowOf(m, group, heads, ends).row;
        row.continues = continues;
        out.push_back({row, m, MessageBubbleSpec::of(row, feed, highlighted)});
    };
    using G = BubbleGroup;
    int n = 100;
    const auto id = [&] { return QString::number(++n); };
    add(textMessage(id(), QStringLiteral("u2"), QStringLiteral("Morning! Did the **build** finish?")),
        G::first, true, false, false);
    add(textMessage(id(), QStringLiteral("u2"), QStringLiteral("It was red last night")), G::middle, false,
        false, true);
    add(textMessage(
            id(), QStringLiteral("u2"),
            QStringLiteral("I think the cache was cold. Here is the log: https://ci.example/run/42 and a "
                           "longer line so that the time has to find room after the last word")),
        G::last, false, true, true);
    conversations::UiMessage reply =
        textMessage(id(), QStringLiteral("me"), QStringLiteral("Green again, I restarted it"));
    reply.editRare().replyTo = std::make_shared<
        const contracts::ReplyPreviewPayload>(contracts::ReplyPreviewPayload::fromJson(Json::parse(
        R"({"id":"102","authorId":"u2","authorDisplayName":"Boris Petrov","content":"It was red last night"})")));
    reply.editedAt = QStringLiteral("2026-03-05T10:20:00.000Z");
    add(reply, G::first, true, false, false);
    conversations::UiMessage reacted = textMessage(id(), QStringLiteral("me"), QStringLiteral("Ship it?"));
    reacted.reactions = json::List<contracts::ReactionSummaryPayload>(
        {contracts::ReactionSummaryPayload::fromJson(
             Json::parse(R"({"emoji":"👍","count":3,"reactedByMe":true})")),
         contracts::ReactionSummaryPayload::fromJson(
             Json::parse(R"({"emoji":"🚀","count":1,"reactedByMe":false})"))});
    add(reacted, G::last, false, true, true);
    conversations::UiMessage forwarded =
        textMessage(id(), QStringLiteral("u3"), QStringLiteral("Release notes are out"));
    forwarded.authorDisplayName = QStringLiteral("Clara");
    forwarded.editRare().forwardedFrom = std::make_shared<const contracts::ForwardedFromPayload>(
        contracts::ForwardedFromPayload::fromJson(Json::parse(R"({"userId":"u9","name":"Release bot"})")));
    forwarded.editRare().color = QStringLiteral("ocean");
    add(forwarded, G::single, true, true, false);
    add(textMessage(id(), QStringLiteral("u3"), QStringLiteral("Meet Dana: talemo://u/5005")), G::single,
        true, true, false);
    conversations::UiMessage guest =
        textMessage(id(), QStringLiteral("u7"), QStringLiteral("Hi all, joined from the link"));
    guest.authorDisplayName = QStringLiteral("Visitor");
    guest.authorGuest = true;
    add(guest, G::single, true, true, false);
    conversations::UiMessage mention =
        textMessage(id(), QStringLiteral("u3"), QStringLiteral("<@me> can you review?"));
    mention.authorDisplayName = QStringLiteral("Clara");
    mention.mentions = contracts::MessageMentions::fromJson(Json::parse(R"({"users":["me"]})"));
    add(mention, G::single, true, true, false);
    conversations::UiMessage photo = textMessage(id(), QStringLiteral("u2"), QString());
    photo.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"a1","url":"/m/a1","filename":"p.jpg","type":"image/jpeg","size":1000,"width":800,"height":500})")});
    add(photo, G::single, true, true, false);
    conversations::UiMessage caption =
        textMessage(id(), QStringLiteral("me"), QStringLiteral("The new desk"));
    caption.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"a2","url":"/m/a2","filename":"d.mp4","type":"video/mp4","size":1000,"width":150,"height":120})")});
    add(caption, G::single, true, true, false);
    conversations::UiMessage files = textMessage(id(), QStringLiteral("u2"), QString());
    files.attachments = json::List<contracts::AttachmentPayload>(
        {attachment(
             R"({"id":"f1","url":"/m/f1","filename":"quarterly-report-final-v2.pdf","type":"application/pdf","size":1536000})"),
         attachment(
             R"({"id":"v1","url":"/m/v1","filename":"voice.ogg","type":"audio/ogg","size":20000,"voice":true})")});
    add(files, G::single, true, true, false);
    conversations::UiMessage sticker = textMessage(id(), QStringLiteral("u2"), QString());
    sticker.editRare().sticker =
        std::make_shared<const contracts::StickerPayload>(contracts::StickerPayload::fromJson(
            Json::parse(R"({"id":"s","packId":"p","mediaId":"m","format":"png"})")));
    add(sticker, std::nullopt, true, true, false);
    conversations::UiMessage note = textMessage(id(), QStringLiteral("me"), QString());
    note.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"n1","url":"/m/n1","filename":"n.mp4","type":"video/mp4","size":1000,"round":true})")});
    add(note, std::nullopt, true, true, false);
    for (const char* text : {"missed", "duration:65", "started"}) {
        conversations::UiMessage call = textMessage(id(), QStringLiteral("u2"), QString::fromLatin1(text));
        call.kind = 1;
        add(call, std::nullopt, true, true, false);
    }
    conversations::UiMessage pending =
        textMessage(id(), QStringLiteral("me"), QStringLiteral("Uploading the photos"));
    pending.id = QStringLiteral("c:k1");
    pending.editRare().clientId = QStringLiteral("k1");
    pending.sendState = conversations::MessageSendState::sending;
    pending.attachments = json::List<contracts::AttachmentPayload>(
        {attachment(
             R"({"id":"l1","url":"local:l1","filename":"x.png","type":"image/png","size":10,"width":300,"height":200})"),
         attachment(
             R"({"id":"l2","url":"local:l2","filename":"plan.pdf","type":"application/pdf","size":52000})")});
    add(pending, G::single, true, true, false);
    conversations::UiMessage failed =
        textMessage(id(), QStringLiteral("me"), QStringLiteral("This one did not make it"));
    failed.id = QStringLiteral("c:k2");
    failed.editRare().clientId = QStringLiteral("k2");
    failed.sendState = conversations::MessageSendState::failed;
    add(failed, G::single, true, true, false);
    conversations::UiMessage webhook =
        textMessage(id(), QStringLiteral("u7"), QStringLiteral("Deploy finished in 3m 12s"));
    webhook.editRare().webhookName = QStringLiteral("CI");
    webhook.editRare().webhookId = QStringLiteral("w1");
    webhook.editRare().embeds = json::List<contracts::EmbedPayload>(
        {contracts::EmbedPayload::fromJson(Json::parse(R"({"kind":"link","url":"https://ci.example"})"))});
    add(webhook, G::single, true, true, false);
    conversations::UiMessage control =
        textMessage(id(), QStringLiteral("u8"), QStringLiteral("Server restarted"));
    control.editRare().controlName = QStringLiteral("Minecraft");
    control.editRare().controlId = QStringLiteral("c1");
    add(control, G::single, true, true, false, true);
    conversations::UiMessage card = textMessage(id(), QStringLiteral("u8"), QString());
    card.kind = 3;
    card.editRare().card =
        std::make_shared<const contracts::ControlCardPayload>(contracts::ControlCardPayload::fromJson(
            Json::parse(R"({"id":"card1","controlId":"c1","name":"Players"})")));
    add(card, std::nullopt, true, true, false);
    conversations::UiMessage notice = textMessage(id(), QStringLiteral("system"), QString());
    notice.kind = 2;
    notice.editRare().notice = std::make_shared<
        const contracts::ServiceNotice>(contracts::ServiceNotice::fromJson(Json::parse(
        R"({"type":"login","userAgent":"Firefox on Linux","ip":"203.0.113.7","place":"Berlin","at":"2026-03-05T09:05:00Z"})")));
    add(notice, std::nullopt, true, true, false);
    return out;
}

void render(const QString& dir, const QString& name, const BubbleFeed& feed, int width,
            const ui::Tokens& tokens) {
    auto env = envFor(feed);
    std::vector<std::unique_ptr<MessageListItem>> items;
    std::vector<int> heights;
    int total = 0;
    for (const Sample& s : samples(feed)) {
        items.push_back(makeMessageRowItem(s.row, s.message, s.spec, env));
        heights.push_back(items.back()->layout(width));
        total += heights.back();
    }
    QPixmap picture(width, total + 16);
    picture.fill(tokens.bg);
    QPainter p(&picture);
    int y = 8;
    for (std::size_t i = 0; i < items.size(); ++i) {
        p.save();
        p.translate(0, y);
        const QRect rect(0, 0, width, heights[i]);
        p.setClipRect(rect);
        items[i]->paint(p, rect, {}, tokens);
        p.restore();
        y += heights[i];
    }
    p.end();
    ASSERT_TRUE(::talemo::test::writeReviewPicture(picture, dir, name));
}

// Every kind of row lays out at any width, down to none, with its elements inside the row.
TEST(MessageRowsSamples, EveryRowAtAnyWidth) {
    ui::loadAppFonts();
    for (const BubbleFeed& feed : {BubbleFeed::serverChannel(), BubbleFeed::directChat(false, std::nullopt),
                                   BubbleFeed::safe(), BubbleFeed::voiceChannelChat()}) {
        auto env = envFor(feed);
        for (const Sample& s : samples(feed)) {
            auto item = makeMessageRowItem(s.row, s.message, s.spec, env);
            for (int width : {0, 1, 40, 180, 390, 700, 1014, 1015, 1600}) {
                const int h = item->layout(width);
                ASSERT_GE(h, 0);
                QImage image(std::max(1, width), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
                QPainter p(&image);
                item->paint(p, QRect(0, 0, width, h), {}, ui::Tokens::light_());
                p.end();
                if (width < 390) continue;
                for (const QString& key : item->elementKeys()) {
                    const QRect r = item->elementRect(key);
                    EXPECT_GE(r.top(), 0) << key.toStdString() << " at " << width;
                    EXPECT_LE(r.bottom(), h) << key.toStdString() << " at " << width;
                    EXPECT_LE(r.right(), width) << key.toStdString() << " at " << width;
                }
            }
        }
    }
}

TEST_F(MessageRowsReview, ChannelAndDirectChat) {
    render(dir, QStringLiteral("rows_channel_dark"), BubbleFeed::serverChannel(), 900, ui::Tokens::dark());
    render(dir, QStringLiteral("rows_channel_light"), BubbleFeed::serverChannel(), 900, ui::Tokens::light_());
    render(dir, QStringLiteral("rows_channel_wide_dark"), BubbleFeed::serverChannel(), 1200,
           ui::Tokens::dark());
    render(dir, QStringLiteral("rows_dm_dark"), BubbleFeed::directChat(false, QStringLiteral("104")), 800,
           ui::Tokens::dark());
    render(dir, QStringLiteral("rows_dm_light"), BubbleFeed::directChat(false, QStringLiteral("104")), 800,
           ui::Tokens::light_());
}

}  // namespace
}  // namespace talemo::chat
