// The composer driven by keys offscreen on the in-process fakes: typing a mention and sending its wire
// form, a failed send giving back what the user wrote, editing and cancelling, the draft left on teardown,
// the length limit, attaching a file, formatting keys; and its review pictures under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <coroutine>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/file_picker.h"
#include "core/platform/spell_check.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_format_bar.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_send.h"
#include "features/composer/composer_spelling.h"
#include "features/composer/composer_voice.h"
#include "features/composer/phone_composer_dock.h"
#include "features/composer/wiring/composer_screens.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/dropped_files.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/conversations/outbox/outbox_future.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"
#include "held_step.h"
#include "manual_clock.h"
#include "memory_draft_store.h"
#include "open_server.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/markdown_view/inline_pictures.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;
using namespace talemo::composer;

namespace {

class Online : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

struct Sent {
    QString content;
    std::vector<contracts::AttachmentPayload> uploaded;
    std::vector<conversations::OutboxFile> files;
    std::optional<QString> color = std::nullopt;
};

Json serverJson() {
    return Json::parse(R"({
        "id": "s1", "name": "Demo", "ownerId": "me", "memberCount": 2, "categories": [],
        "members": [
          {"id": "101", "username": "anna", "discriminator": "1234", "displayName": "Anna"},
          {"id": "102", "username": "boris", "discriminator": "0000", "displayName": "Boris"}],
        "roles": [{"id": "201", "name": "mods", "color": "#e0a030", "position": 1, "isDefault": false, "hoist": false}],
        "channels": [{"id": "c1", "name": "general", "type": "text", "isPrivate": false, "position": 0,
                      "conversationId": "conv-1"}]})");
}

class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
            conversations::composerDraftStoreProvider.overrideWithValue(
                std::static_pointer_cast<conversations::ComposerDraftStore>(store)),
            // No spell checking unless a test gives a checker before the first change.
            platform::spellCheckerProvider.overrideWith(
                [this](state::Ref&) -> std::shared_ptr<platform::SpellChecker> { return speller; }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{"me"}});
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer =
            test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(serverJson()));
        servers.setState(s);
        settle();
        window = std::make_unique<QWidget>();
        window->resize(900, 500);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        settle();
        if (container) container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }

    // Chooses files as the attach button does and waits until they are read and shown as tiles.
    static void attach(Composer* c, const QStringList& paths) {
        c->attachFiles(paths);
        ASSERT_TRUE(test::spinUntil([&] { return !c->staging(); })) << "the chosen files were never read";
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }

    ComposerActions actions() {
        ComposerActions a;
        a.onSend = [this](state::ProviderContainer&, QString content,
                          std::vector<contracts::AttachmentPayload> up, std::optional<QString> color,
                          std::vector<conversations::OutboxFile> files) -> QCoro::Task<> {
            sent.push_back({content, up, files, color});
            if (failSend) throw std::runtime_error("outbox: no conversation");
            co_return;
        };
        a.saveEdit = [this](state::ProviderContainer&, QString id, QString content,
                            std::vector<contracts::AttachmentPayload>,
                            std::optional<QString>) -> QCoro::Task<> {
            edits.push_back({id, content});
            co_return;
        };
        a.lastEditableFor = [this](state::ProviderContainer&, const QString&, bool) { return lastMine; };
        a.startEdit = [this](state::ProviderContainer&, const conversations::UiMessage& m) { setEditing(m); };
        a.pickFiles = [this](QWidget*) { return picked; };
        return a;
    }

    // Actions whose sends each wait until the test completes their write (`heldWrites[i]`).
    std::vector<std::shared_ptr<conversations::OutboxPromise<conversations::Done>>> heldWrites;
    ComposerActions actionsHoldingWrites() {
        ComposerActions a = actions();
        a.onSend = [this](state::ProviderContainer&, QString content,
                          std::vector<contracts::AttachmentPayload> up, std::optional<QString> color,
                          std::vector<conversations::OutboxFile> files) -> QCoro::Task<> {
            sent.push_back({content, up, files, color});
            auto write = std::make_shared<conversations::OutboxPromise<conversations::Done>>();
            heldWrites.push_back(write);
            const auto written = write->future();
            co_await written;
        };
        return a;
    }
    void completeWrite(std::size_t i) { heldWrites.at(i)->complete(conversations::Done{}); }

    Composer* make(ComposerParams p = {}, std::optional<ComposerActions> a = std::nullopt) {
        if (!p.conversationId) p.conversationId = QStringLiteral("conv-1");
        if (p.title.isEmpty()) p.title = QStringLiteral("general");
        auto* c = new Composer(std::move(p), a ? std::move(*a) : actions(), window.get());
        c->setGeometry(0, 300, 900, 200);
        c->show();
        settle();
        return c;
    }

    // The outbox keeps its copies of pasted pictures in `folder` ("<user>_pasted.<ext>").
    void keepCopiesIn(const QTemporaryDir& folder) {
        container->read(conversations::outboxFileSourceProvider)
            ->setStorage({.newPath = [path = folder.path()](const QString& owner, const QString& ext) {
                return QDir(path).filePath(owner + QStringLiteral("_pasted.") + ext);
            }});
    }
    // A picture of one colour pasted with Ctrl+V (beside a text the paste must not take).
    void pastePicture(Composer* c, QSize size, QColor colour, const QString& text = {}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        auto* data = new QMimeData;
        data->setImageData(picture);
        if (!text.isEmpty()) data->setText(text);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    }

    // A composer of another chat in the phone layout (the window is switched to it for good).
    Composer* makePhone() {
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        ComposerParams phone;
        phone.conversationId = QStringLiteral("conv-2");
        return make(std::move(phone));
    }

    void setEditing(std::optional<conversations::UiMessage> m) {
        auto& messages = container->read(conversations::messagesControllerProvider.notifier());
        conversations::MessagesState s = messages.state();
        s.editing = std::move(m);
        messages.setState(s);
        settle();
    }

    static conversations::UiMessage message(const char* id, const char* content) {
        conversations::UiMessage m;
        m.id = QString::fromLatin1(id);
        m.conversationId = QStringLiteral("conv-1");
        m.authorId = QStringLiteral("me");
        m.content = QString::fromUtf8(content);
        return m;
    }

    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<test::MemoryDraftStore> store = std::make_shared<test::MemoryDraftStore>();
    std::shared_ptr<platform::SpellChecker> speller;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    std::vector<Sent> sent;
    std::vector<std::pair<QString, QString>> edits;
    std::optional<conversations::UiMessage> lastMine;
    QStringList picked;
    bool failSend = false;
};

}  // namespace

TEST_F(ComposerTest, AMentionPickedFromTheSuggestionsGoesOutAsItsToken) {
    Composer* c = make();
    ComposerField* field = c->field();
    QTest::keyClicks(field, "hi @an");
    settle();
    auto* list = find(QStringLiteral("composer-suggestions"));
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_TRUE(list->findChild<QWidget*>(QStringLiteral("mention-row:user:101")));
    EXPECT_FALSE(list->findChild<QWidget*>(QStringLiteral("mention-row:user:102")));
    QTest::keyClick(field, Qt::Key_Return);  // picks, does not send
    settle();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(field->text(), QStringLiteral("hi @anna "));
    EXPECT_FALSE(list->isVisible());
    // The label is painted in the accent; an address that holds it is not.
    QTest::keyClicks(field, "and boss@anna.example");
    settle();
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].content, QStringLiteral("hi <@101> and boss@anna.example"));
    EXPECT_EQ(field->text(), QString());
    // One typing signal for the burst, one stop when the field emptied.
    EXPECT_EQ(fake->payloads(QStringLiteral("typing:start")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("typing:stop")).size(), 1u);
}

TEST_F(ComposerTest, ArrowKeysWalkTheSuggestionsAndWrapAround) {
    Composer* c = make();
    QTest::keyClicks(c->field(), "@");
    settle();
    ASSERT_EQ(c->mentionHits().size(), 3u);  // two members and the role
    QTest::keyClick(c->field(), Qt::Key_Up);
    EXPECT_EQ(c->mentionIndex(), 2);
    QTest::keyClick(c->field(), Qt::Key_Down);
    EXPECT_EQ(c->mentionIndex(), 0);
    QTest::keyClick(c->field(), Qt::Key_Up);
    QTest::keyClick(c->field(), Qt::Key_Tab);
    EXPECT_EQ(c->field()->text(), QStringLiteral("@mods "));
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].content, QStringLiteral("<@&201>"));
}

// The suggestion rows are kept by key: a keystroke that keeps a suggestion keeps its row, an arrow key
// remakes only the two rows whose highlight moved, and a kept row picks its own entry after the list changed.
TEST_F(ComposerTest, SuggestionRowsStayWhileTheirLookStays) {
    Composer* c = make();
    QTest::keyClicks(c->field(), "@");
    settle();
    const auto row = [&](const char* key) { return QPointer<QWidget>(find(QString::fromLatin1(key))); };
    const QPointer<QWidget> anna = row("mention-row:user:101");
    const QPointer<QWidget> boris = row("mention-row:user:102");
    const QPointer<QWidget> mods = row("mention-row:role:201");
    ASSERT_TRUE(anna && boris && mods);
    // The highlight is the row's ground, seen on its left edge.
    const auto ground = [](QWidget* w) { return w->grab().toImage().pixelColor(2, w->height() / 2); };
    const QColor lit = ground(anna);
    const QColor plain = ground(boris);
    ASSERT_NE(lit, plain);

    QTest::keyClicks(c->field(), "a");
    settle();
    ASSERT_EQ(c->mentionHits().size(), 1u);
    EXPECT_EQ(row("mention-row:user:101"), anna);
    EXPECT_FALSE(row("mention-row:user:102"));
    QTest::keyClick(c->field(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(row("mention-row:user:101"), anna);

    const QPointer<QWidget> mods2 = row("mention-row:role:201");
    QTest::keyClick(c->field(), Qt::Key_Down);
    settle();
    ASSERT_EQ(c->mentionIndex(), 1);
    EXPECT_EQ(row("mention-row:role:201"), mods2);
    const QPointer<QWidget> annaNow = row("mention-row:user:101");
    const QPointer<QWidget> borisNow = row("mention-row:user:102");
    ASSERT_TRUE(annaNow && borisNow);
    EXPECT_NE(annaNow, anna);
    EXPECT_EQ(ground(annaNow), plain);
    EXPECT_EQ(ground(borisNow), lit);

    QTest::mouseClick(mods2, Qt::LeftButton, {}, QPoint(mods2->width() / 2, mods2->height() / 2));
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("@mods "));
}

TEST_F(ComposerTest, AFailedSendGivesBackTheTextWithItsLabelsAndSaysSo) {
    failSend = true;
    Composer* c = make();
    QTest::keyClicks(c->field(), "@bo");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(), "look");
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].content, QStringLiteral("<@102> look"));
    // What comes back is what the user wrote, not the wire tokens.
    EXPECT_EQ(c->field()->text(), QStringLiteral("@boris look"));
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, QStringLiteral("message.sendFailed"));
    // A blank field sends nothing and keeps its blanks.
    c->field()->setValue(QStringLiteral("   "));
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(c->field()->text(), QStringLiteral("   "));
}

TEST_F(ComposerTest, EditingTakesTheMessageAndEscapeBringsBackWhatWasWritten) {
    Composer* c = make();
    QTest::keyClicks(c->field(), "half a thought");
    setEditing(message("500", "hello <@101>"));
    EXPECT_EQ(c->field()->text(), QStringLiteral("hello @anna"));
    auto* row = find(QStringLiteral("composer-edit-row"));
    ASSERT_TRUE(row && row->isVisible());
    // A second message edited straight after keeps the text from before the first.
    setEditing(message("501", "second"));
    EXPECT_EQ(c->field()->text(), QStringLiteral("second"));
    QTest::keyClick(c->field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(container->read(conversations::messagesControllerProvider).editing);
    EXPECT_EQ(c->field()->text(), QStringLiteral("half a thought"));
    EXPECT_FALSE(find(QStringLiteral("composer-banner"))->isVisible());
}

TEST_F(ComposerTest, EnterWhileEditingSavesAndUpInAnEmptyFieldEditsTheLast) {
    Composer* c = make();
    lastMine = message("700", "typo hree");
    QTest::keyClick(c->field(), Qt::Key_Up);
    settle();
    ASSERT_TRUE(c->editing());
    EXPECT_EQ(c->field()->text(), QStringLiteral("typo hree"));
    c->field()->setValue(QStringLiteral("typo here"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], std::make_pair(QStringLiteral("700"), QStringLiteral("typo here")));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ComposerTest, TheTextStaysInTheFieldAndTheDraftUntilTheOutboxHasStoredIt) {
    conversations::OutboxPromise<conversations::Done>
        stored;  // the outbox's write, finished when the test says
    bool notStored = false;
    ComposerActions a = actions();
    a.onSend = [&](state::ProviderContainer&, QString content, std::vector<contracts::AttachmentPayload> up,
                   std::optional<QString> color,
                   std::vector<conversations::OutboxFile> files) -> QCoro::Task<> {
        sent.push_back({content, up, files, color});
        const auto written = stored.future();
        co_await written;
        if (notStored)
            throw conversations::OutboxNotStored("outbox: the message could not be stored on this device");
    };
    Composer* c = make({}, a);
    auto& drafts = container->read(conversations::composerDraftsProvider.notifier());
    QTest::keyClicks(c->field(), "first");
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    // Sent, not yet stored: the text is still in the field and on the device, and Enter sends nothing more.
    EXPECT_EQ(c->field()->text(), QStringLiteral("first"));
    ASSERT_TRUE(drafts.onDevice(QStringLiteral("conv-1")));
    EXPECT_EQ(drafts.onDevice(QStringLiteral("conv-1"))->text, QStringLiteral("first"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sent.size(), 1u);
    // What the user types meanwhile stays once the sent text goes.
    QTest::keyClicks(c->field(), " more");
    stored.complete(conversations::Done{});
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("more"));
    EXPECT_EQ(drafts.onDevice(QStringLiteral("conv-1"))->text, QStringLiteral("more"));

    // A write that fails keeps the text in the field, and says so.
    stored = {};
    notStored = true;
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 2u);
    stored.complete(conversations::Done{});
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("more"));
    EXPECT_EQ(drafts.onDevice(QStringLiteral("conv-1"))->text, QStringLiteral("more"));
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, QStringLiteral("message.notStored"));
    // And the next Enter sends it again.
    stored = {};
    notStored = false;
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sent.size(), 3u);
    stored.complete(conversations::Done{});
    settle();
    EXPECT_TRUE(c->field()->text().isEmpty());
    EXPECT_FALSE(drafts.onDevice(QStringLiteral("conv-1")));
}

// Enter pressed again, with more typed, while the first message is still being written sends that text as a
// message of its own once the first is stored: never glued to the first or to the text after it.
TEST_F(ComposerTest, ASecondEnterWhileTheFirstIsWrittenQueuesASecondMessage) {
    Composer* c = make({}, actionsHoldingWrites());
    QTest::keyClicks(c->field(), "first");
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    QTest::keyClicks(c->field(), " second");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(), " third");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(), " typed on");
    settle();
    // One at a time: the others wait for the first to be stored.
    ASSERT_EQ(sent.size(), 1u);
    completeWrite(0);
    settle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].content, QStringLiteral("second"));
    EXPECT_EQ(c->field()->text(), QStringLiteral("second third typed on"));
    completeWrite(1);
    settle();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].content, QStringLiteral("third"));
    completeWrite(2);
    settle();
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].content, QStringLiteral("first"));
    // What was typed after the last Enter stays for the user.
    EXPECT_EQ(c->field()->text(), QStringLiteral("typed on"));
}

// Enter on a field whose text being sent was edited meanwhile sends the field as the user sees it once the
// first is stored; the press is not lost.
TEST_F(ComposerTest, EnterAfterTheTextBeingSentWasEditedSendsTheFieldAsShown) {
    Composer* c = make({}, actionsHoldingWrites());
    QTest::keyClicks(c->field(), "helo");
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    c->field()->setValue(QStringLiteral("hello, fixed"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    completeWrite(0);
    settle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].content, QStringLiteral("hello, fixed"));
    completeWrite(1);
    settle();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(c->field()->text().isEmpty());
}

// The composer closed while the first message is written: the texts sent after it with Enter still go, one
// message each, to the conversation they were typed in, and the draft it left keeps only what was typed after
// the last Enter (never the sent texts joined with it).
TEST_F(ComposerTest, AComposerClosedWhileItsFirstIsWrittenStillSendsTheQueuedTexts) {
    Composer* c = make({}, actionsHoldingWrites());
    QTest::keyClicks(c->field(), "first");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(), " second");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(), " typed on");
    settle();
    ASSERT_EQ(sent.size(), 1u);
    delete c;
    completeWrite(0);
    settle();
    // The composer's own send went with it: the queued text goes to the outbox for the conversation it was
    // typed in, whatever is open now.
    EXPECT_EQ(sent.size(), 1u);
    const auto secondSent = [&] {
        for (const auto& p : fake->payloads(QStringLiteral("message:send")))
            if (p.value("content", std::string()) == "second")
                return p.value("conversationId", std::string());
        return std::string();
    };
    ASSERT_TRUE(test::spinUntil([&] { return !secondSent().empty(); })) << "the queued text was never sent";
    EXPECT_EQ(secondSent(), "conv-1");
    settle();
    auto& drafts = container->read(conversations::composerDraftsProvider.notifier());
    const auto& handed = drafts.state();
    ASSERT_TRUE(handed.count(QStringLiteral("conv-1")));
    EXPECT_EQ(handed.at(QStringLiteral("conv-1")).text, QStringLiteral("typed on"));
    Composer* next = make();
    EXPECT_EQ(next->field()->text(), QStringLiteral("typed on"));
}

// A draft whose file was deleted meanwhile comes back without it, and the kept draft loses it too.
TEST_F(ComposerTest, ADraftsVanishedFileIsDroppedFromTheKeptDraft) {
    conversations::OutboxFile gone;
    gone.key = QStringLiteral("0123456789abcdef");
    gone.path = QStringLiteral("/nonexistent/folder/gone.txt");
    gone.name = QStringLiteral("gone.txt");
    gone.size = 3;
    gone.type = QStringLiteral("text/plain");
    conversations::ComposerDraft draft;
    draft.text = QStringLiteral("see");
    draft.files = QStringList{QString::fromStdString(gone.toJson().dump())};
    container->read(conversations::composerDraftsProvider.notifier()).save(QStringLiteral("conv-1"), draft);
    settle();
    Composer* c = make();
    EXPECT_EQ(c->field()->text(), QStringLiteral("see"));
    EXPECT_TRUE(c->attachments().empty());
    clock.advance(std::chrono::milliseconds(500));
    settle();
    const auto kept =
        container->read(conversations::composerDraftsProvider.notifier()).onDevice(QStringLiteral("conv-1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, QStringLiteral("see"));
    EXPECT_TRUE(kept->files.isEmpty());
}

TEST_F(ComposerTest, TheLastKeystrokesAreInTheDraftTheMomentTheComposerGoes) {
    Composer* c = make();
    QTest::keyClicks(c->field(), "unsent @an");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(), "words");
    delete c;  // before the 400 ms stash, with nothing queued run yet
    const auto& handed = container->read(conversations::composerDraftsProvider);
    ASSERT_TRUE(handed.count(QStringLiteral("conv-1")));
    EXPECT_EQ(handed.at(QStringLiteral("conv-1")).text, QStringLiteral("unsent <@101> words"));
    // The next composer of the conversation takes it back, with the label.
    Composer* next = make();
    EXPECT_EQ(next->field()->text(), QStringLiteral("unsent @anna words"));
}

TEST_F(ComposerTest, TheFieldStopsAtItsLimitAndCountsNearIt) {
    Composer* c = make();
    c->field()->setValue(QString(3899, QLatin1Char('a')));
    settle();
    auto* counter = find(QStringLiteral("composer-counter"));
    EXPECT_FALSE(counter->isVisible());
    QTest::keyClicks(c->field(), "b");
    settle();
    EXPECT_TRUE(counter->isVisible());
    c->field()->setValue(QString(4095, QLatin1Char('a')));
    QTest::keyClicks(c->field(), "xyz");
    settle();
    EXPECT_EQ(c->field()->graphemeCount(), 4096);
    EXPECT_TRUE(c->field()->text().endsWith(QLatin1String("ax")));
    // A paste is cut at the limit too.
    c->field()->setValue(QString(4090, QLatin1Char('a')));
    QApplication::clipboard()->setText(QStringLiteral("0123456789"));
    c->field()->paste();
    EXPECT_EQ(c->field()->text().right(6), QStringLiteral("012345"));
}

TEST_F(ComposerTest, AnAttachedFileIsSentUnderItsOwnNameOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("private/folder")));
    const QString path = dir.path() + QStringLiteral("/private/folder/report.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("report");
    f.close();
    picked = {path};
    Composer* c = make();
    auto* attach = find<ui::ChromeButton>(QStringLiteral("composer-attach"));
    ASSERT_TRUE(attach);
    attach->activate();
    ASSERT_TRUE(test::spinUntil([&] { return !c->attachments().empty(); }));
    settle();
    ASSERT_TRUE(find(QStringLiteral("composer-tile:0")));
    EXPECT_TRUE(c->canSend());  // an attachment alone may be sent
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].files.size(), 1u);
    EXPECT_EQ(sent[0].files[0].name, QStringLiteral("report.txt"));
    EXPECT_EQ(sent[0].files[0].path, path);
    EXPECT_TRUE(sent[0].uploaded.empty());
    EXPECT_FALSE(find(QStringLiteral("composer-tile:0")));
}

TEST_F(ComposerTest, FormatKeysWrapTheSelection) {
    Composer* c = make();
    c->field()->setValue(QStringLiteral("make it loud"));
    c->field()->setSelectionRange(8, 12);
    QTest::keyClick(c->field(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(c->field()->text(), QStringLiteral("make it **loud**"));
    c->field()->setSelectionRange(0, 4);
    QTest::keyClick(c->field(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c->field()->text(), QStringLiteral("~~make~~ it **loud**"));
    // Undo goes back one step at a time.
    c->field()->undo();
    EXPECT_EQ(c->field()->text(), QStringLiteral("make it **loud**"));
}

// ---- review pictures

class ComposerReview : public ComposerTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        ComposerTest::SetUp();
        test::addReviewGround(window.get());
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        ui::envOf(window.get()).setTranslator(&translator);
    }
    i18n::Translator translator;
    void shoot(const char* name) {
        settle();
        QTest::qWait(50);
        EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QString::fromLatin1(name)));
    }
    QString dir;
};

TEST_F(ComposerReview, IdleTextMentionsAttachmentsAndSuggestions) {
    Composer* c = make();
    shoot("composer_idle");
    QTest::keyClicks(c->field(), "Thanks @an");
    QTest::keyClick(c->field(), Qt::Key_Return);
    QTest::keyClicks(c->field(),
                     "for **the notes** in #general and `make test`, see https://x.y/docs#general");
    shoot("composer_text_mentions");
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/quarterly-report.pdf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(48000, 'x'));
    f.close();
    attach(c, {path});
    shoot("composer_attachments");
    QTest::keyClicks(c->field(), " @");
    shoot("composer_suggestions");
    QTest::keyClick(c->field(), Qt::Key_Escape);
    setEditing(message("900", "an older message"));
    shoot("composer_editing");
}

TEST_F(ComposerTest, APastedImageStaysInMemoryUntilTheOutboxKeepsACopyAtSend) {
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    keepCopiesIn(storage);
    Composer* c = make();
    pastePicture(c, QSize(8, 6), Qt::blue, QStringLiteral("not this"));
    settle();
    EXPECT_EQ(c->field()->text(), QString());
    ASSERT_EQ(c->attachments().size(), 1u);
    const contracts::AttachmentPayload staged = c->attachments()[0];
    EXPECT_TRUE(staged.filename.startsWith(QLatin1String("pasted_")));
    EXPECT_TRUE(staged.filename.endsWith(QLatin1String(".png")));
    EXPECT_EQ(staged.type, QStringLiteral("image/png"));
    // Nothing is written anywhere while the picture is only staged.
    EXPECT_TRUE(QDir(storage.path()).isEmpty());
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !sent.empty(); }));
    ASSERT_EQ(sent[0].files.size(), 1u);
    const conversations::OutboxFile file = sent[0].files[0];
    EXPECT_TRUE(file.owned);
    EXPECT_EQ(file.width, 8);
    ASSERT_TRUE(file.path);
    // The copy is the outbox's own, in its file area under the user's name, with the pasted bytes.
    EXPECT_EQ(*file.path, storage.filePath(QStringLiteral("me_pasted.png")));
    QFile copy(*file.path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(QImage::fromData(copy.readAll()).pixelColor(3, 3), QColor(Qt::blue));
    // The pending row draws the picture from memory before any upload.
    const auto held =
        container->read(conversations::outboxPreviewsProvider)->bytesFor(file.localAttachment());
    ASSERT_TRUE(held);
    EXPECT_EQ(QImage::fromData(*held).size(), QSize(8, 6));
}

TEST_F(ComposerTest, AMessageWithAPastedImageIsSentWhenTheComposerClosesWhileItsCopyIsMade) {
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    keepCopiesIn(storage);
    Composer* c = make();
    pastePicture(c, QSize(4, 4), Qt::green);
    QTest::keyClicks(c->field(), QStringLiteral("see"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    // The user leaves the conversation at once: the text has left the field, so it must still go out.
    delete c;
    ASSERT_TRUE(test::spinUntil([&] { return !sent.empty(); })) << "the message was lost with the composer";
    EXPECT_EQ(sent[0].content, QStringLiteral("see"));
    ASSERT_EQ(sent[0].files.size(), 1u);
    EXPECT_TRUE(sent[0].files[0].owned);
}

// The composer slot of a channel: a call room's chat has its own placeholder and no stickers, GIFs or
// assistant; an ordinary channel keeps the default placeholder and the expression buttons.
TEST_F(ComposerTest, TheChatOfACallRoomHasItsOwnPlaceholderAndNoStickersOrGifs) {
    registerComposerScreens();
    auto& servers = container->read(servers::serversControllerProvider.notifier());
    servers::ServersState s = container->read(servers::serversControllerProvider);
    Json detail = serverJson();
    detail["channels"].push_back(Json{{"id", "c2"},
                                      {"name", "stand-up"},
                                      {"type", "text"},
                                      {"isPrivate", false},
                                      {"position", 1},
                                      {"conversationId", "conv-2"},
                                      {"callRoomId", "cr-1"},
                                      {"canUseAi", true}});
    s.openServer = test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(detail));
    servers.setState(s);
    settle();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    struct Case {
        const char* channel;
        const char* conversation;
        bool callRoom;
    };
    for (const Case& c : {Case{"c1", "conv-1", false}, Case{"c2", "conv-2", true}}) {
        SCOPED_TRACE(c.channel);
        shell_slots::ShellSlotArgs args;
        args.section = QStringLiteral("channel");
        args.serverId = QStringLiteral("s1");
        args.channelId = QString::fromLatin1(c.channel);
        args.conversationId = QString::fromLatin1(c.conversation);
        args.name = QStringLiteral("general");
        auto* made = qobject_cast<Composer*>(
            shell_slots::makeShellSlot(shell_slots::ShellSlot::composer, *container, args, window.get()));
        ASSERT_NE(made, nullptr);
        made->setGeometry(0, 300, 900, 200);
        made->show();
        settle();
        if (c.callRoom)
            EXPECT_EQ(made->placeholderText(), tr.t("callRoom.chat.placeholder"));
        else
            EXPECT_NE(made->placeholderText(), tr.t("callRoom.chat.placeholder"));
        EXPECT_EQ(made->findChild<QWidget*>(QStringLiteral("composer-stickers")) != nullptr, !c.callRoom);
        delete made;
        settle();
    }
    shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::composer);
}

// The composer of a voice channel's chat: a call room's chat takes no files, voice notes, stickers or
// questions to the assistant; an ordinary voice chat offers what the channel allows.
TEST_F(ComposerTest, AVoiceChatFollowsItsChannelsRules) {
    registerComposerScreens();
    auto& servers = container->read(servers::serversControllerProvider.notifier());
    servers::ServersState s = container->read(servers::serversControllerProvider);
    Json detail = serverJson();
    for (const auto& [id, room] : {std::pair{"v1", false}, std::pair{"v2", true}}) {
        Json c{{"id", id},           {"name", "Hangout"}, {"type", "voice"},
               {"isPrivate", false}, {"position", 2},     {"conversationId", std::string("conv-") + id},
               {"canUseAi", true}};
        if (room) c["callRoomId"] = "cr-1";
        detail["channels"].push_back(c);
    }
    s.openServer = test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(detail));
    servers.setState(s);
    settle();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "call room" : "voice channel");
        shell_slots::ShellSlotArgs args;
        args.section = QStringLiteral("voiceChat");
        args.serverId = QStringLiteral("s1");
        args.channelId = room ? QStringLiteral("v2") : QStringLiteral("v1");
        args.conversationId = room ? QStringLiteral("conv-v2") : QStringLiteral("conv-v1");
        args.name = QStringLiteral("Hangout");
        auto* made = qobject_cast<Composer*>(
            shell_slots::makeShellSlot(shell_slots::ShellSlot::composer, *container, args, window.get()));
        ASSERT_NE(made, nullptr);
        const ComposerParams& p = made->params();
        EXPECT_EQ(p.allowAttachments, !room);
        EXPECT_EQ(p.allowVoiceNotes, !room);
        EXPECT_EQ(p.allowExpressions, !room);
        EXPECT_EQ(p.allowAi, !room);
        EXPECT_EQ(p.placeholder, room ? tr.t("callRoom.chat.placeholder")
                                      : tr.t("voice.chat.placeholder", {{"channel", "Hangout"}}));
        delete made;
        settle();
    }
    shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::composer);
}

TEST_F(ComposerTest, APastedImageThatCannotBeKeptGivesTheMessageBack) {
    // No file area for the outbox: the copy fails, and the message comes back as written.
    Composer* c = make();
    pastePicture(c, QSize(4, 4), Qt::red);
    QTest::keyClicks(c->field(), QStringLiteral("look"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return c->field()->text() == QStringLiteral("look"); }));
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(c->attachments().size(), 1u);
    EXPECT_TRUE(c->attachments()[0].filename.startsWith(QLatin1String("pasted_")));
}

TEST_F(ComposerTest, ALetterTypedElsewhereInTheChatGoesIntoTheField) {
    Composer* c = make();
    auto* list = new QPushButton(QStringLiteral("list"), window.get());  // stands for the message list
    list->setGeometry(0, 0, 200, 40);
    list->show();
    auto* search = new QLineEdit(window.get());
    search->setGeometry(0, 50, 200, 30);
    search->show();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_H, Qt::NoModifier);
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("h"));
    EXPECT_TRUE(c->field()->hasFocus());
    // With nothing focused the window's keys still start typing, once per press.
    c->field()->clearFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(window->windowHandle(), 'i');
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("hi"));
    EXPECT_TRUE(c->field()->hasFocus());
    // Not with Control, and not while another text field has the focus.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_J, Qt::ControlModifier);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_K);
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("hi"));
    EXPECT_EQ(search->text(), QStringLiteral("k"));
    // Escape from elsewhere clears the reply of this conversation. The field is emptied first: a word in it
    // may bring suggestions (found on a worker, so at any moment), which the first Escape would close.
    c->field()->setValue(QString());
    settle();
    auto& messages = container->read(conversations::messagesControllerProvider.notifier());
    conversations::MessagesState s = messages.state();
    s.replyingTo = message("42", "question");
    messages.setState(s);
    settle();
    ASSERT_TRUE(find(QStringLiteral("composer-reply-row")));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(container->read(conversations::messagesControllerProvider).replyingTo);
}

// Type-to-compose leaves the user's voice hotkeys alone and takes no letter while the chat is busy with a
// selection of messages or an open panel.
TEST_F(ComposerTest, AVoiceHotkeyOrABusyChatTypesNothingIntoTheField) {
    container->read(preferences::settingsControllerProvider.notifier()).setMuteKey(QStringLiteral("KeyM"));
    Composer* c = make();
    auto* list = new QPushButton(QStringLiteral("list"), window.get());  // stands for the message list
    list->setGeometry(0, 0, 200, 40);
    list->show();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_M, Qt::NoModifier);
    settle();
    EXPECT_EQ(c->field()->text(), QString());
    EXPECT_TRUE(list->hasFocus()) << "the hotkey moved the focus into the field";
    // Messages being selected.
    container->read(conversations::messageSelectionProvider.notifier())
        .start(QStringLiteral("conv-1"), QStringLiteral("7"));
    settle();
    QTest::keyClick(list, Qt::Key_K, Qt::NoModifier);
    settle();
    EXPECT_EQ(c->field()->text(), QString());
    container->read(conversations::messageSelectionProvider.notifier()).clear();
    settle();
    // The colour panel open.
    auto* colour = find<ui::ChromeButton>(QStringLiteral("composer-color"));
    ASSERT_TRUE(colour);
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());
    settle();
    ASSERT_TRUE(find(QStringLiteral("color-panel")));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_K, Qt::NoModifier);
    settle();
    EXPECT_EQ(c->field()->text(), QString());
    // Escape from the messages closes the panel; then a letter goes in.
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_K, Qt::NoModifier);
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("k"));
}

// A draft taller than six lines scrolls inside the field with the scheme's thin bar, not the platform's.
TEST_F(ComposerTest, ALongDraftScrollsWithTheThinBar) {
    Composer* c = make();
    c->field()->setFocus();
    for (int i = 0; i < 12; ++i) {
        QTest::keyClicks(c->field(), "line");
        QTest::keyClick(c->field(), Qt::Key_Return, Qt::ShiftModifier);
    }
    settle();
    QScrollBar* bar = c->field()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the long draft does not scroll";
    EXPECT_LE(bar->width(), 8);
    EXPECT_GT(bar->maximum(), 0);
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty())
        c->grab().save(review + QStringLiteral("/composer_long_draft.png"));
}

// Sending closes the colour panel left open, and so does starting to edit a message.
TEST_F(ComposerTest, SendingOrEditingClosesTheColourPanel) {
    Composer* c = make();
    auto* colour = find<ui::ChromeButton>(QStringLiteral("composer-color"));
    ASSERT_TRUE(colour);
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());
    settle();
    ASSERT_TRUE(find(QStringLiteral("color-panel")));
    c->field()->setFocus();
    QTest::keyClicks(c->field(), "hello");
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !sent.empty(); }));
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());
    settle();
    ASSERT_TRUE(find(QStringLiteral("color-panel")));
    setEditing(message("900", "an older message"));
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));
    EXPECT_EQ(c->field()->text(), QStringLiteral("an older message"));
}

// Escape in the field undoes one thing at a time: the colour panel, then the format bar (the selection
// collapses), then the reply.
TEST_F(ComposerTest, EscapeClosesThePanelThenTheFormatBarThenTheReply) {
    Composer* c = make();
    window->activateWindow();
    auto& messages = container->read(conversations::messagesControllerProvider.notifier());
    conversations::MessagesState s = messages.state();
    s.replyingTo = message("42", "question");
    messages.setState(s);
    settle();
    c->field()->setFocus();
    QTest::keyClicks(c->field(), "make it loud");
    QTest::keyClick(c->field(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(c->field(), Qt::Key_Left, Qt::ShiftModifier);
    clock.advance(std::chrono::milliseconds(400));
    settle();
    ASSERT_TRUE(c->formatBar() && c->formatBar()->isVisible()) << "no format bar over the selection";
    auto* colour = find<ui::ChromeButton>(QStringLiteral("composer-color"));
    ASSERT_TRUE(colour);
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());
    settle();
    ASSERT_TRUE(find(QStringLiteral("color-panel")));
    const auto escape = [] {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, Qt::Key_Escape);
        settle();
    };
    escape();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));
    EXPECT_TRUE(container->read(conversations::messagesControllerProvider).replyingTo);
    c->field()->setFocus();
    c->field()->setSelectionRange(8, 12);
    clock.advance(std::chrono::milliseconds(400));
    settle();
    ASSERT_TRUE(c->formatBar() && c->formatBar()->isVisible());
    escape();
    EXPECT_FALSE(c->formatBar()->isVisible());
    EXPECT_EQ(c->field()->selectionStart(), c->field()->selectionEnd());
    EXPECT_TRUE(container->read(conversations::messagesControllerProvider).replyingTo);
    escape();
    EXPECT_FALSE(container->read(conversations::messagesControllerProvider).replyingTo);
    EXPECT_EQ(c->field()->text(), QStringLiteral("make it loud"));
}

// ---- format bar

TEST(ComposerFormatModel, ActiveFormatsAndTheCodeExclusivity) {
    using markdown::TextSelection;
    struct Case {
        const char* text;
        TextSelection selection;
        ComposerFormat format;
        bool active;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"make it loud", {8, 12}, ComposerFormat::bold, false, "make it **loud**"},
        {"make it **loud**", {10, 14}, ComposerFormat::bold, true, "make it loud"},
        {"make it **loud**", {8, 16}, ComposerFormat::bold, true, "make it loud"},
        {"a `x` b", {3, 4}, ComposerFormat::code, true, "a x b"},
        // Code block over inline code takes the backticks off first.
        {"a `x` b", {3, 4}, ComposerFormat::codeBlock, false, nullptr},
        {"plain", {0, 0}, ComposerFormat::bold, false, nullptr},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(composerFormatActive(text, c.selection, c.format), c.active) << c.text;
        if (c.after) {
            EXPECT_EQ(applyComposerFormat(text, c.selection, c.format).text, QString::fromUtf8(c.after))
                << c.text;
        }
    }
    const auto block = applyComposerFormat(QStringLiteral("a `x` b"), {3, 4}, ComposerFormat::codeBlock);
    EXPECT_FALSE(block.text.contains(QLatin1Char('`') + QStringLiteral("x`")));
    EXPECT_TRUE(block.text.contains(QStringLiteral("```")));
}

TEST(ComposerFormatModel, TheBarSitsAboveTheSelectionOrBelowItAndInsideTheComposer) {
    const QSize bar(240, 36);
    const QRect box(0, 300, 900, 200);
    // Above the first line, centred on it.
    EXPECT_EQ(composerFormatBarPosition(QRect(400, 400, 100, 20), QRect(400, 400, 100, 20), box, bar),
              QPoint(330, 356));
    // No room above: 8 below the last line.
    EXPECT_EQ(composerFormatBarPosition(QRect(400, 10, 100, 20), QRect(400, 50, 60, 20), box, bar),
              QPoint(330, 78));
    // A line near the left edge: kept 8 inside the composer.
    EXPECT_EQ(composerFormatBarPosition(QRect(0, 400, 20, 20), QRect(0, 400, 20, 20), box, bar).x(), 8);
    EXPECT_EQ(composerFormatBarPosition(QRect(880, 400, 20, 20), QRect(880, 400, 20, 20), box, bar).x(),
              900 - 8 - 240);
}

TEST_F(ComposerTest, TheFormatBarShowsOverAKeyboardSelectionAndFormatsIt) {
    Composer* c = make();
    c->field()->setFocus();
    QTest::keyClicks(c->field(), "say let x");
    settle();
    // Shift+Left five times selects "let x"; the bar waits 300 ms after the last change.
    for (int i = 0; i < 5; ++i) QTest::keyClick(c->field(), Qt::Key_Left, Qt::ShiftModifier);
    settle();
    auto barShown = [&] { return c->formatBar() && c->formatBar()->isVisible(); };
    clock.advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_FALSE(barShown());
    clock.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_TRUE(barShown());
    EXPECT_EQ(c->formatBar()->objectName(), QStringLiteral("composer-format-bar"));
    const QPoint barAt = c->formatBar()->pos();
    // Bold: the bar stays where it is and shows bold as active.
    auto* bold = c->formatBar()->findChild<ui::ChromeButton*>(QStringLiteral("composer-format:bold"));
    ASSERT_TRUE(bold);
    bold->activate();
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("say **let x**"));
    EXPECT_TRUE(barShown());
    EXPECT_TRUE(c->formatBar()->active().count(ComposerFormat::bold));
    EXPECT_EQ(c->formatBar()->pos().y(), barAt.y());
    bold->activate();
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("say let x"));
    // Code block, then code block again at once: the text and the selection come back exactly.
    auto* block = c->formatBar()->findChild<ui::ChromeButton*>(QStringLiteral("composer-format:codeBlock"));
    block->activate();
    settle();
    EXPECT_TRUE(c->field()->text().contains(QStringLiteral("```")));
    block->activate();
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("say let x"));
    EXPECT_EQ(c->field()->selectionStart(), 4);
    EXPECT_EQ(c->field()->selectionEnd(), 9);
    // Ctrl+B is a selection change of its own: the bar goes and comes back 300 ms later.
    QTest::keyClick(c->field(), Qt::Key_B, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(barShown());
    clock.advance(std::chrono::milliseconds(300));
    settle();
    EXPECT_TRUE(barShown());
    // A press outside the input row dismisses it until the selection changes.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_FALSE(barShown());
}

TEST_F(ComposerTest, NoBarWhileTheMouseIsStillSelecting) {
    Composer* c = make();
    c->field()->setFocus();
    c->field()->setValue(QStringLiteral("select me please"));
    QWidget* viewport = c->field()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(4, viewport->height() / 2));
    c->field()->setSelectionRange(0, 6);
    clock.advance(std::chrono::milliseconds(1000));
    settle();
    EXPECT_FALSE(c->formatBar() && c->formatBar()->isVisible());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(4, viewport->height() / 2));
    c->field()->setSelectionRange(0, 6);
    clock.advance(std::chrono::milliseconds(120));
    settle();
    ASSERT_TRUE(c->formatBar() && c->formatBar()->isVisible());
}

// ---- attaching and uploading

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'x'));
    return path;
}

// The file dialog's stand-in while it lives: it answers `answer` (an empty one is a cancel).
struct DialogAnswer {
    QStringList answer;
    DialogAnswer() {
        platform::FilePicker::Fallback dialog;
        dialog.openFiles = [this](const QList<platform::FileTypeGroup>&) { return answer; };
        platform::FilePicker::setFallback(dialog);
    }
    ~DialogAnswer() { platform::FilePicker::setFallback(std::nullopt); }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
};

// A step of a coroutine held until the test lets it go.
struct Gate {
    bool open = false;
    std::coroutine_handle<> waiter;
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void release() {
        open = true;
        if (auto h = std::exchange(waiter, nullptr)) h.resume();
    }
};

}  // namespace

TEST_F(ComposerTest, ThePhoneLayoutIsTheDockDrivenByTheComposersFieldUploadsAndSend) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("notes.txt"), 10);
    DialogAnswer dialog;
    Composer* c = make();
    PhoneComposerDock* dock = c->phoneDock();
    ASSERT_TRUE(dock);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_FALSE(find(QStringLiteral("composer-desktop-rows"))->isVisible());
    // The composer's own field sits in the dock's input card.
    auto* field = dock->findChild<ComposerField*>(QStringLiteral("composer-input"));
    ASSERT_EQ(field, c->field());
    EXPECT_TRUE(field->isVisible());
    const auto dockSend = [&] { return dock->findChild<QWidget*>(QStringLiteral("composer-send")); };
    EXPECT_FALSE(dockSend()->isEnabled());
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hello phone"));
    settle();
    EXPECT_TRUE(dockSend()->isEnabled());
    QTest::mouseClick(dockSend(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].content, QStringLiteral("hello phone"));
    settle();
    EXPECT_TRUE(field->text().isEmpty());
    // Mention suggestions open above the dock's input card.
    QTest::keyClicks(field, QStringLiteral("@an"));
    settle();
    auto* list = find(QStringLiteral("composer-suggestions"));
    ASSERT_TRUE(list && list->isVisible());
    QWidget* card = find(QStringLiteral("composer-card"));
    EXPECT_EQ(list->geometry().bottom() + 1, card->mapTo(list->parentWidget(), QPoint()).y() - 6);
    field->clear();
    settle();
    // A tap on no control just under the send button still sends.
    QTest::keyClicks(field, QStringLiteral("again"));
    settle();
    auto* zone = find(QStringLiteral("composer-idle"));
    const QRect send(dockSend()->mapTo(zone, QPoint()), dockSend()->size());
    ASSERT_GT(zone->height(), send.bottom() + 6);
    QTest::mouseClick(zone, Qt::LeftButton, {}, QPoint(send.center().x(), send.bottom() + 6));
    ASSERT_TRUE(test::spinUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[1].content, QStringLiteral("again"));
    settle();
    // The attach menu's file item attaches through the composer; the dock shows the tile and removes it.
    dialog.answer = {path};
    QTest::mouseClick(dock->findChild<QWidget*>(QStringLiteral("composer-attach")), Qt::LeftButton);
    settle();
    QWidget* file = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("attach-menu-file")))
        if (w->isVisible()) file = w;
    ASSERT_TRUE(file);
    QTest::mouseClick(file, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return c->attachments().size() == 1; }));
    settle();
    QWidget* tile = dock->findChild<QWidget*>(QStringLiteral("composer-tile:0"));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->isVisible());
    EXPECT_TRUE(dockSend()->isEnabled());
    QTest::mouseClick(dock->findChild<QWidget*>(QStringLiteral("composer-tile-remove")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(c->attachments().empty());
    EXPECT_FALSE(dockSend()->isEnabled());
}

TEST_F(ComposerTest, EditAndReplyBannersNameMentionsOnTheDesktopAndInThePhoneDock) {
    i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    ui::envOf(window.get()).setTranslator(&tr);
    // A server whose channel ids are numbers, as the service gives them.
    Json server = serverJson();
    server["channels"].push_back(Json::parse(
        R"({"id": "301", "name": "news", "type": "text", "isPrivate": false, "position": 1, "conversationId": "conv-2"})"));
    auto& servers = container->read(servers::serversControllerProvider.notifier());
    servers::ServersState state = container->read(servers::serversControllerProvider);
    state.openServer = test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(server));
    servers.setState(state);
    settle();
    // Members by the names the server shows (here their usernames), roles and channels by name.
    const QString named = QStringLiteral("@anna and @mods in #news and #unknown");
    auto& messages = container->read(conversations::messagesControllerProvider.notifier());
    for (const bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "phone" : "desktop");
        platform::setShellModeScope(window.get(),
                                    phone ? platform::ShellMode::mobile : platform::ShellMode::desktop);
        Composer* c = make();
        const auto textOf = [&](const char* key) {
            for (auto* box : window->findChildren<ui::TextBox*>(QString::fromLatin1(key)))
                if (box->isVisible()) return box->text();
            return QString();
        };
        conversations::UiMessage m = message("42", "<@101> and <@&201> in <#301> and <#309>");
        m.authorDisplayName = QStringLiteral("Boris");
        conversations::MessagesState s = messages.state();
        s.replyingTo = m;
        messages.setState(s);
        settle();
        EXPECT_EQ(phone ? textOf("composer-reply-row-body") : textOf("composer-banner-text"),
                  phone ? named : QStringLiteral("Replying to Boris: ") + named);
        messages.clearReply();
        setEditing(m);
        EXPECT_EQ(phone ? textOf("composer-edit-row-body") : textOf("composer-banner-text"),
                  phone ? named : QStringLiteral("Editing: ") + named);
        setEditing(std::nullopt);
        delete c;
        settle();
    }
}

TEST_F(ComposerTest, TheAttachButtonOpensTheFileDialogAndABatchOverTheLimitAttachesNothing) {
    QTemporaryDir dir;
    const QString fits = writeFile(dir, QStringLiteral("fits.txt"), 1000);
    const QString over = writeFile(dir, QStringLiteral("over.bin"), 1001);
    const QString other = writeFile(dir, QStringLiteral("other.txt"), 10);
    DialogAnswer dialog;
    ComposerActions a = actions();
    a.pickFiles = nullptr;  // the system's dialog (here its stand-in)
    a.uploadPolicy = [](state::ProviderContainer&) -> QCoro::Task<contracts::UploadPolicy> {
        co_return contracts::UploadPolicy{.maxSizeBytes = 1000, .maxSizeMb = json::Number::real(0.001)};
    };
    Composer* c = make({}, std::move(a));
    auto* attach = find<ui::ChromeButton>(QStringLiteral("composer-attach"));
    ASSERT_TRUE(attach);
    dialog.answer = {other, over, fits};
    attach->activate();
    ASSERT_TRUE(test::spinUntil([&] { return !c->uploadError().isEmpty(); }));
    EXPECT_TRUE(c->attachments().empty());
    EXPECT_TRUE(c->uploadError().startsWith(QStringLiteral("over.bin: ")));
    EXPECT_TRUE(find(QStringLiteral("composer-upload-error"))->isVisible());
    // A file of exactly the limit is taken; the notice goes with the next batch.
    dialog.answer = {fits, other};
    attach->activate();
    ASSERT_TRUE(test::spinUntil([&] { return c->attachments().size() == 2; }));
    EXPECT_EQ(c->attachments()[0].filename, QStringLiteral("fits.txt"));
    EXPECT_TRUE(c->uploadError().isEmpty());
    // Cancelling the dialog changes nothing.
    dialog.answer = {};
    attach->activate();
    settle();
    EXPECT_EQ(c->attachments().size(), 2u);
}

TEST_F(ComposerTest, FilesAddedWhileEditingUploadAtOnceWithTheirProgressAndAFailedOneCanBeRemoved) {
    QTemporaryDir dir;
    const QString photo = writeFile(dir, QStringLiteral("photo.png"), 400);
    const QString notes = writeFile(dir, QStringLiteral("notes.txt"), 100);
    Gate gate;
    std::function<void(qint64)> report;
    bool fail = false;
    ComposerActions a = actions();
    a.uploadFile = [&](state::ProviderContainer&, QString path, QString,
                       std::function<void(qint64)> progress) -> QCoro::Task<contracts::UploadResult> {
        report = progress;
        auto waiting = gate.wait();
        co_await waiting;
        if (fail) throw std::runtime_error("upload refused");
        const QString name = QFileInfo(path).fileName();
        co_return contracts::UploadResult{.id = QStringLiteral("u-") + name,
                                          .objectKey = name,
                                          .originalFilename = name,
                                          .contentType = QStringLiteral("image/png"),
                                          .sizeBytes = QFileInfo(path).size(),
                                          .url = QStringLiteral("https://cdn.example/") + name};
    };
    Composer* c = make({}, std::move(a));
    setEditing(message("900", "an older message"));
    attach(c, {photo});
    ASSERT_TRUE(test::spinUntil([&] { return static_cast<bool>(report); }));
    auto* tile = find(QStringLiteral("composer-pending:1"));
    ASSERT_TRUE(tile && tile->isVisible());
    auto* ring = tile->findChild<QWidget*>(QStringLiteral("composer-tile-ring"));
    ASSERT_TRUE(ring);
    report(100);
    EXPECT_DOUBLE_EQ(ring->property("progress").toDouble(), 0.25);
    // Saving waits for the upload.
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(edits.empty());
    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return c->attachments().size() == 1; }));
    EXPECT_EQ(c->attachments()[0].url, QStringLiteral("https://cdn.example/photo.png"));
    EXPECT_TRUE(c->pendingUploads().empty());
    settle();
    EXPECT_FALSE(find(QStringLiteral("composer-pending:1")));
    // A failed upload stays as a failed tile with a remove button and says why.
    gate.open = false;
    report = nullptr;
    fail = true;
    attach(c, {notes});
    ASSERT_TRUE(test::spinUntil([&] { return static_cast<bool>(report); }));
    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return !c->uploadError().isEmpty(); }));
    settle();
    EXPECT_EQ(c->uploadError(), QStringLiteral("upload refused"));
    ASSERT_EQ(c->pendingUploads().size(), 1u);
    EXPECT_TRUE(c->pendingUploads()[0].failed);
    EXPECT_EQ(c->attachments().size(), 1u);
    auto* remove = find<ui::ChromeButton>(QStringLiteral("composer-pending-remove"));
    ASSERT_TRUE(remove);
    remove->activate();
    settle();
    EXPECT_TRUE(c->pendingUploads().empty());
    EXPECT_FALSE(find(QStringLiteral("composer-pending-remove")));
}

TEST_F(ComposerTest, ASealedFileStagedInASafeShowsItsRealNameAndSize) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("minutes.txt"), 3000);
    ComposerParams p;
    p.vault = true;
    ComposerActions a = actions();
    a.uploadSealed = [](state::ProviderContainer&, QString, QString,
                        std::function<void(qint64)>) -> QCoro::Task<contracts::AttachmentPayload> {
        contracts::AttachmentPayload sealed;
        sealed.id = QStringLiteral("up-1");
        sealed.url = QStringLiteral("https://x/up-1");
        sealed.filename = QStringLiteral("file.vsf");
        sealed.type = QStringLiteral("application/octet-stream");
        sealed.size = 197120;
        sealed.sealed = true;
        co_return sealed;
    };
    a.shownSealed = [](state::ProviderContainer&, const contracts::AttachmentPayload& sealed) {
        contracts::AttachmentPayload out = sealed;
        if (sealed.id == QStringLiteral("up-1")) {
            out.filename = QStringLiteral("minutes.txt");
            out.type = QStringLiteral("text/plain");
            out.size = 3000;
        }
        return out;
    };
    Composer* c = make(std::move(p), std::move(a));
    attach(c, {path});
    settle();
    ASSERT_EQ(c->attachments().size(), 1u);
    // The message still carries the server's record; only the tile tells the file as it is.
    EXPECT_EQ(c->attachments()[0].filename, QStringLiteral("file.vsf"));
    QWidget* tile = find(QStringLiteral("composer-tile:0"));
    ASSERT_TRUE(tile);
    const auto textOf = [&](const char* key) {
        auto* box = tile->findChild<ui::TextBox*>(QString::fromLatin1(key));
        return box ? box->text() : QString();
    };
    EXPECT_EQ(textOf("composer-tile-name"), QStringLiteral("minutes.txt"));
    EXPECT_EQ(textOf("composer-tile-size"), QStringLiteral("2.9 KB"));
}

TEST_F(ComposerTest, AttachmentTilesWrapOntoNewLinesEightApart) {
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (int i = 0; i < 4; ++i)
        urls.push_back(QUrl::fromLocalFile(writeFile(dir, QStringLiteral("file%1.txt").arg(i), 3)));
    Composer* c = make();
    c->setGeometry(0, 300, 520, 300);  // room for two tiles a line
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    ASSERT_TRUE(test::spinUntil([&] { return c->attachments().size() == 4u; }));
    settle();
    QRect tiles[4];
    for (int i = 0; i < 4; ++i) {
        QWidget* tile = find(QStringLiteral("composer-tile:%1").arg(i));
        ASSERT_TRUE(tile && tile->isVisible()) << i;
        tiles[i] = QRect(tile->mapTo(c, QPoint()), tile->size());
    }
    // Two on the first line, 8 apart; the next two on a line 8 below, from the same left edge.
    EXPECT_EQ(tiles[1].top(), tiles[0].top());
    EXPECT_EQ(tiles[1].left(), tiles[0].right() + 1 + 8);
    EXPECT_EQ(tiles[2].left(), tiles[0].left());
    EXPECT_EQ(tiles[2].top(), tiles[0].bottom() + 1 + 8);
    EXPECT_EQ(tiles[3].top(), tiles[2].top());
    // The field sits below the second line.
    EXPECT_GT(c->field()->mapTo(c, QPoint()).y(), tiles[2].bottom());
}

TEST_F(ComposerTest, FilesDroppedOnTheChatBecomeAttachmentsOfItsComposer) {
    QTemporaryDir dir;
    const QString one = writeFile(dir, QStringLiteral("one.txt"), 3);
    const QString two = writeFile(dir, QStringLiteral("two.txt"), 3);
    Composer* c = make();
    // The window stands for the chat area that holds the composer.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(one), QUrl(QStringLiteral("https://x.y/z")), QUrl::fromLocalFile(two)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    auto* overlay = find(QStringLiteral("chat-drop-overlay"));
    ASSERT_TRUE(overlay && overlay->isVisible());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    settle();
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_TRUE(test::spinUntil([&] { return !c->staging(); }));
    ASSERT_EQ(c->attachments().size(), 2u);
    EXPECT_EQ(c->attachments()[0].filename, QStringLiteral("one.txt"));
    EXPECT_EQ(c->attachments()[1].filename, QStringLiteral("two.txt"));
    EXPECT_TRUE(find(QStringLiteral("composer-tile:1")));
    // Files dropped onto another conversation's chat are not this composer's.
    container->read(conversations::droppedFilesProvider.notifier())
        .push(QStringLiteral("another-conversation"), {conversations::DroppedFile{one, {}, {}}});
    settle();
    EXPECT_EQ(c->attachments().size(), 2u);
    // A drop with nothing that can be attached says so and attaches nothing.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://x.y/z"))});
    QDragEnterEvent again(QPoint(50, 50), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &again);
    QDropEvent nothing(QPointF(50, 50), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &nothing);
    settle();
    EXPECT_EQ(c->attachments().size(), 2u);
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, QStringLiteral("chat.dropNoFile"));
}

// A composer that has gone hears no more drops: the chat's next composer takes them, and one left behind
// would be handed files it can no longer take (it is freed).
TEST_F(ComposerTest, FilesDroppedAfterAComposerWentGoToTheNextOneOnly) {
    QTemporaryDir dir;
    const QString one = writeFile(dir, QStringLiteral("one.txt"), 3);
    auto drop = [&] {
        container->read(conversations::droppedFilesProvider.notifier())
            .push(QStringLiteral("conv-1"), {conversations::DroppedFile{one, {}, {}}});
        settle();
    };
    for (int shown = 0; shown < 2; ++shown) {
        delete make();
        settle();
        drop();
    }
    Composer* c = make();
    drop();
    ASSERT_TRUE(test::spinUntil([&] { return !c->staging(); }));
    ASSERT_EQ(c->attachments().size(), 1u);
    EXPECT_EQ(c->attachments()[0].filename, QStringLiteral("one.txt"));
}

// ---- spelling

namespace {

// Marks every "helo" and "wrld" it is given, as a checker that sees the whole text would; suggestions
// only when asked. A held checker answers once its gate opens.
class ScriptedSpeller : public platform::SpellChecker {
public:
    QCoro::Task<QList<platform::SpellIssue>> check(QString text, QString field) override {
        ++checks;
        texts << text;
        fields << field;
        if (hold) co_await gate.wait();
        QList<platform::SpellIssue> out;
        for (const QString& word : {QStringLiteral("helo"), QStringLiteral("wrld")}) {
            for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1))
                out.push_back({int(at), int(at + word.size()), {}});
        }
        co_return out;
    }
    void cancel(QString field) override { cancels << field; }
    QCoro::Task<QStringList> suggest(QString word) override {
        suggested << word;
        co_return word == QLatin1String("helo")
            ? QStringList{QStringLiteral("hello"), QStringLiteral("help"), QStringLiteral("hell"),
                          QStringLiteral("helot"), QStringLiteral("halo"), QStringLiteral("hero")}
            : QStringList{QStringLiteral("world")};
    }
    QCoro::Task<> add(QString word) override {
        added << word;
        co_return;
    }
    QCoro::Task<std::optional<QStringList>> languages() override { co_return QStringList{"en"}; }
    int checks = 0;
    QStringList added;
    QStringList texts;
    QStringList fields;
    QStringList cancels;
    QStringList suggested;
    bool hold = false;
    Gate gate;
};

}  // namespace

TEST(ComposerSpelling, MarksMoveWithAnEditAndCodeLinksAndTokensAreNeverChecked) {
    const std::vector<TextRange> marks{{0, 4}, {10, 14}, {20, 24}};
    // A letter typed inside the second word: it loses its mark, the later one moves by one.
    EXPECT_EQ(shiftSpellRanges(marks, QStringLiteral("helo and wrld and helo"),
                               QStringLiteral("helo and wxrld and helo")),
              (std::vector<TextRange>{{0, 4}, {21, 25}}));
    MentionDraft draft;
    draft.registerUser(QStringLiteral("101"), QStringLiteral("anna"), false);
    const QString text = QStringLiteral("x `y` https://q.z/w <@5> @anna\n```\nz");
    const auto skip = spellUncheckedRanges(text, draft);
    auto covered = [&](int at) {
        return std::any_of(skip.begin(), skip.end(),
                           [&](const TextRange& r) { return r.start <= at && at < r.end; });
    };
    EXPECT_FALSE(covered(0));
    EXPECT_TRUE(covered(int(text.indexOf(QLatin1Char('y')))));
    EXPECT_TRUE(covered(int(text.indexOf(QStringLiteral("q.z")))));
    EXPECT_TRUE(covered(int(text.indexOf(QStringLiteral("<@5>")))));
    EXPECT_TRUE(covered(int(text.indexOf(QStringLiteral("anna")))));
    // An unclosed fence runs to the end.
    EXPECT_TRUE(covered(int(text.size()) - 1));
}

TEST_F(ComposerTest, ACheckInFlightIsDroppedWhenTheTextChanges) {
    auto scripted = std::make_shared<ScriptedSpeller>();
    scripted->hold = true;
    speller = scripted;
    Composer* c = make();
    QTest::keyClicks(c->field(), "helo");
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return scripted->checks == 1; }));
    EXPECT_TRUE(scripted->cancels.isEmpty());
    // Typing on drops the check of the old text at once, by this composer's key.
    QTest::keyClicks(c->field(), " wrld");
    settle();
    EXPECT_EQ(scripted->cancels, QStringList{scripted->fields.front()});
    EXPECT_FALSE(scripted->fields.front().isEmpty());
    // Its late answer marks nothing.
    scripted->gate.release();
    settle();
    EXPECT_TRUE(c->spellIssues().empty());
    scripted->hold = false;
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return c->spellIssues().size() == 2; }));
    EXPECT_EQ(scripted->fields.back(), scripted->fields.front());
}

TEST_F(ComposerTest, MisspelledWordsOfferSuggestionsAndAddToTheDictionary) {
    auto scripted = std::make_shared<ScriptedSpeller>();
    speller = scripted;
    Composer* c = make();
    QTest::keyClicks(c->field(), "helo wrld `helo`");
    settle();
    clock.advance(std::chrono::milliseconds(399));
    settle();
    EXPECT_EQ(scripted->checks, 0);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return c->spellIssues().size() == 2; }));
    // The word in code is not marked: it never reached the checker, which got the prose alone.
    EXPECT_EQ(c->field()->misspelled(), (std::vector<TextRange>{{0, 4}, {5, 9}}));
    EXPECT_EQ(scripted->texts, QStringList{QStringLiteral("helo wrld       ")});
    // No suggestions were built until a menu asks for them.
    EXPECT_TRUE(scripted->suggested.isEmpty());
    // The caret right after a misspelled word still offers its suggestions, five at most.
    c->field()->setSelectionRange(4, 4);
    c->openFieldMenu(c->field()->mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("composer-spell:4")) != nullptr; }));
    EXPECT_EQ(scripted->suggested, QStringList{QStringLiteral("helo")});
    EXPECT_FALSE(find(QStringLiteral("composer-spell:5")));
    auto* hello = find<ui::ChromeButton>(QStringLiteral("composer-spell:0"));
    ASSERT_TRUE(hello);
    hello->activate();
    settle();
    EXPECT_EQ(c->field()->text(), QStringLiteral("hello wrld `helo`"));
    EXPECT_EQ(c->field()->caret(), 5);
    // The other word moved with the edit until the next check.
    EXPECT_EQ(c->field()->misspelled(), (std::vector<TextRange>{{6, 10}}));
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return c->spellIssues().size() == 1; }));
    c->field()->setSelectionRange(7, 7);
    c->openFieldMenu(c->field()->mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("composer-spell-add")) != nullptr; }));
    auto* add = find<ui::ChromeButton>(QStringLiteral("composer-spell-add"));
    ASSERT_TRUE(add);
    add->activate();
    ASSERT_TRUE(test::spinUntil([&] { return c->field()->misspelled().empty(); }));
    EXPECT_EQ(scripted->added, QStringList{QStringLiteral("wrld")});

    // Turning spell checking off clears the marks at once; turning it on checks the text again.
    QTest::keyClicks(c->field(), " helo");
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::spinUntil([&] { return !c->field()->misspelled().empty(); }));
    auto& settings = container->read(preferences::settingsControllerProvider.notifier());
    settings.setSpellCheck(false);
    ASSERT_TRUE(test::spinUntil([&] { return c->field()->misspelled().empty(); }))
        << "the marks stayed after spell checking was turned off";
    settings.setSpellCheck(true);
    settle();
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(test::spinUntil([&] { return !c->field()->misspelled().empty(); }))
        << "turning spell checking on did not check the text";
}

// ---- message colour

TEST_F(ComposerTest, AChosenColourGoesWithTheMessageAndIsRememberedForTheChat) {
    std::map<QString, QString> memory;
    ComposerActions a = actions();
    a.rememberedColor = [&](state::ProviderContainer&, const QString& user,
                            const QString& conv) -> std::optional<QString> {
        auto it = memory.find(user + QLatin1Char('/') + conv);
        return it == memory.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    a.rememberColor = [&](state::ProviderContainer&, const QString& user, const QString& conv,
                          const std::optional<QString>& color) {
        if (color) {
            memory[user + QLatin1Char('/') + conv] = *color;
        } else {
            memory.erase(user + QLatin1Char('/') + conv);
        }
    };
    std::optional<QString> sentColor;
    a.onSend = [&](state::ProviderContainer&, QString, std::vector<contracts::AttachmentPayload>,
                   std::optional<QString> color, std::vector<conversations::OutboxFile>) -> QCoro::Task<> {
        sentColor = color;
        co_return;
    };
    const ComposerActions kept = a;
    Composer* c = make({}, std::move(a));
    auto* button = find<ui::ChromeButton>(QStringLiteral("composer-color"));
    ASSERT_TRUE(button);
    button->activate();
    settle();
    ASSERT_TRUE(find(QStringLiteral("color-panel")));
    find<ui::ChromeButton>(QStringLiteral("color-dot:gold"))->activate();
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));
    EXPECT_EQ(c->color(), QStringLiteral("gold"));
    EXPECT_EQ(memory[QStringLiteral("me/conv-1")], QStringLiteral("gold"));
    c->field()->setValue(QStringLiteral("shiny"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sentColor, QStringLiteral("gold"));
    EXPECT_EQ(c->color(), QStringLiteral("gold"));  // the desktop keeps it for the next message
    // A new composer of the same chat starts with it; the reset forgets it.
    delete c;
    settle();
    c = make({}, kept);
    EXPECT_EQ(c->color(), QStringLiteral("gold"));
    find<ui::ChromeButton>(QStringLiteral("composer-color"))->activate();
    settle();
    EXPECT_TRUE(find(QStringLiteral("color-chosen")));
    find<ui::ChromeButton>(QStringLiteral("color-reset"))->activate();
    settle();
    EXPECT_EQ(c->color(), std::nullopt);
    EXPECT_TRUE(memory.empty());
}

TEST_F(ComposerReview, FormatBarColourPanelUploadTilesAndSpellingMenu) {
    auto scripted = std::make_shared<ScriptedSpeller>();
    speller = scripted;
    Gate gate;
    std::function<void(qint64)> report;
    ComposerActions a = actions();
    a.uploadFile = [&](state::ProviderContainer&, QString, QString,
                       std::function<void(qint64)> progress) -> QCoro::Task<contracts::UploadResult> {
        report = progress;
        auto waiting = gate.wait();
        co_await waiting;
        throw std::runtime_error("upload refused");
    };
    Composer* c = make({}, std::move(a));
    // The bar shows only over a focused field: the window is made the active one first.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    c->field()->setFocus();
    QTest::keyClicks(c->field(), "Please read **the notes** before the meeting tomorrow");
    c->field()->setSelectionRange(12, 23);
    clock.advance(std::chrono::milliseconds(300));
    shoot("composer_format_bar");
    c->field()->setSelectionRange(0, 0);
    find<ui::ChromeButton>(QStringLiteral("composer-color"))->activate();
    settle();
    find<ui::ChromeButton>(QStringLiteral("color-dot:blue"))->activate();
    find<ui::ChromeButton>(QStringLiteral("composer-color"))->activate();
    shoot("composer_color_panel");
    find<ui::ChromeButton>(QStringLiteral("composer-color"))->activate();
    settle();
    c->field()->setValue(QStringLiteral("helo wrld, see `helo`"));
    clock.advance(std::chrono::milliseconds(400));
    test::spinUntil([&] { return !c->spellIssues().empty(); });
    c->field()->setSelectionRange(2, 2);
    c->openFieldMenu(c->field()->mapToGlobal(QPoint(20, 10)));
    test::spinUntil([&] { return find(QStringLiteral("composer-spell:0")) != nullptr; });
    shoot("composer_spelling_menu");
    ui::closeCurrentMenu();
    settle();
    QTemporaryDir tmp;
    const QString big = writeFile(tmp, QStringLiteral("holiday-video.mp4"), 4000);
    setEditing(message("900", "an older message"));
    attach(c, {big});
    test::spinUntil([&] { return static_cast<bool>(report); });
    report(1500);
    shoot("composer_upload_progress");
    gate.release();
    test::spinUntil([&] { return !c->uploadError().isEmpty(); });
    shoot("composer_upload_failed");
}

TEST_F(ComposerTest, TheSlashHintCompletesTheAssistantCommand) {
    ComposerParams p;
    p.allowAi = true;
    Composer* c = make(p);
    ComposerField* field = c->field();
    field->setFocus();
    QTest::keyClicks(field, "/p");
    settle();
    auto* hint = find(QStringLiteral("slash-pim-hint"));
    ASSERT_TRUE(hint && hint->isVisible());
    ASSERT_TRUE(hint->findChild<QWidget*>(QStringLiteral("slash-pim")));
    // Above the field's capsule, not over it.
    auto* capsule = find(QStringLiteral("composer-capsule"));
    ASSERT_TRUE(capsule);
    EXPECT_LE(hint->mapTo(window.get(), QPoint(0, hint->height())).y(),
              capsule->mapTo(window.get(), QPoint()).y())
        << "hint at " << hint->mapTo(window.get(), QPoint()).y() << " capsule at "
        << capsule->mapTo(window.get(), QPoint()).y();
    QTest::keyClicks(field, "x");  // "/px" is no start of the command
    settle();
    EXPECT_FALSE(hint->isVisible());
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    EXPECT_TRUE(hint->isVisible());
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("/pim "));
    EXPECT_EQ(field->selectionStart(), 5);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(sent.empty());

    // Without AI the slash is only a slash.
    ComposerParams q;
    q.conversationId = QStringLiteral("conv-2");
    Composer* plain = make(q);
    plain->field()->setFocus();
    QTest::keyClicks(plain->field(), "/p");
    settle();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("slash-pim-hint")).size(), 1);
}

// ---- the compact row, the colour memory, previews, the clipboard probe and the phone layout's taps

namespace {

QString writePicture(const QTemporaryDir& dir, const QString& name) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    const QString path = dir.path() + QLatin1Char('/') + name;
    image.save(path, "PNG");
    return path;
}

}  // namespace

// The placeholder names the channel as its name shows elsewhere: an emoji of the name is a picture.
TEST_F(ComposerTest, ThePlaceholderDrawsTheEmojiOfTheChannelsNameAsPictures) {
    struct Square : markdown::InlinePicture {
        void paint(QPainter& p, const QRectF& box) const override { p.fillRect(box, QColor(0, 200, 0)); }
    };
    const auto square = std::make_shared<Square>();
    const int installed =
        markdown::installInlinePictures([square](const QString& text, qreal size, const QColor&) {
            std::vector<markdown::InlineRun> runs;
            for (int i = 0; i < int(text.size()); ++i)
                if (text[i] == QChar(0x2605)) runs.push_back({i, 1, size * 1.25, square});
            return runs;
        });
    ComposerParams p;
    p.placeholder = QStringLiteral("Message #gen") + QChar(0x2605) + QStringLiteral("ral");
    Composer* c = make(std::move(p));
    ASSERT_TRUE(c->field()->text().isEmpty());
    const QImage shot = c->field()->viewport()->grab().toImage();
    int green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(0, 200, 0)) ++green;
    EXPECT_GT(green, 40) << "the emoji of the name is not drawn as its picture";
    markdown::uninstallInlinePictures(installed);
}

// The colour panel closes on a press outside it and on Escape inside it; a click on its own button closes
// it (the button's press is not a tap outside, which would close it and let the click open it again).
TEST_F(ComposerTest, TheColourPanelClosesOnAPressOutsideOnEscapeAndOnItsButton) {
    make();
    auto* button = find<ui::ChromeButton>(QStringLiteral("composer-color"));
    ASSERT_TRUE(button);
    const auto open = [&] {
        button->activate();
        settle();
        return find(QStringLiteral("color-panel")) != nullptr;
    };
    ASSERT_TRUE(open());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel"))) << "the panel's button opened it again";

    ASSERT_TRUE(open());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));

    ASSERT_TRUE(open());
    QWidget* dot = find(QStringLiteral("color-dot:gold"));
    ASSERT_TRUE(dot);
    QTest::keyClick(dot, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(find(QStringLiteral("color-panel")));
}

// A staged picture's preview is read and decoded on a worker: the UI loop goes round while a slow disk holds
// it, and the tile gets its picture once it is let go.
TEST_F(ComposerTest, TheLoopKeepsTickingWhileAPicturesPreviewIsRead) {
    QTemporaryDir dir;
    const QString picture = writePicture(dir, QStringLiteral("sunset.png"));
    test::HeldStep disk;
    previewReadHook.set([&disk] { disk.pass(); });
    Composer* c = make();
    attach(c, {picture});
    EXPECT_TRUE(test::spinUntil([&] { return disk.entered(); }));
    EXPECT_TRUE(disk.loopTicksWhileHeld());
    ASSERT_EQ(c->attachments().size(), 1u);
    const QString url = c->attachments()[0].url;
    EXPECT_EQ(c->previews().count(url), 0u);
    disk.release();
    EXPECT_TRUE(test::spinUntil([&] { return c->previews().count(url) == 1; }));
    previewReadHook.reset();
    EXPECT_FALSE(disk.ranOnUiThread()) << "the preview was read on the UI thread";
}

// Chosen files are read (size, type, a picture's header) on a worker: the UI loop goes round while a slow
// disk holds the first batch, a second batch read meanwhile waits for it, and both join in the order chosen.
TEST_F(ComposerTest, ChosenFilesAreReadOnAWorkerAndJoinInTheOrderChosen) {
    QTemporaryDir dir;
    const QString picture = writePicture(dir, QStringLiteral("sunset.png"));
    const QString notes = writeFile(dir, QStringLiteral("notes.txt"), 10);
    const QString later = writeFile(dir, QStringLiteral("later.txt"), 20);
    test::HeldStep disk;
    std::atomic<int> reads{0};
    stageReadHook.set([&] {
        if (reads++ == 0) disk.pass();
    });
    Composer* c = make();
    c->attachFiles({picture, notes});
    ASSERT_TRUE(test::spinUntil([&] { return disk.entered(); }));
    c->attachFiles({later});
    ASSERT_TRUE(test::spinUntil([&] { return reads == 2; }));
    EXPECT_TRUE(disk.loopTicksWhileHeld());
    EXPECT_TRUE(c->attachments().empty()) << "a later batch came before the one chosen first";
    disk.release();
    ASSERT_TRUE(test::spinUntil([&] { return !c->staging(); }));
    stageReadHook.reset();
    EXPECT_FALSE(disk.ranOnUiThread()) << "the chosen files were read on the UI thread";
    ASSERT_EQ(c->attachments().size(), 3u);
    EXPECT_EQ(c->attachments()[0].filename, QStringLiteral("sunset.png"));
    EXPECT_EQ(c->attachments()[0].width, 40);
    EXPECT_EQ(c->attachments()[1].filename, QStringLiteral("notes.txt"));
    EXPECT_EQ(c->attachments()[2].filename, QStringLiteral("later.txt"));
    settle();
    EXPECT_TRUE(find(QStringLiteral("composer-tile:2")));
}

// A staged picture's preview bytes go to the outbox with the send, so the pending row draws it at once; a
// send that fails lets go of them (the picture comes back to the composer, which still holds them).
TEST_F(ComposerTest, APicturesPreviewGoesToTheOutboxAtSendAndIsLetGoOnAFailure) {
    QTemporaryDir dir;
    const QString picture = writePicture(dir, QStringLiteral("sunset.png"));
    Composer* c = make();
    attach(c, {picture});
    settle();
    ASSERT_EQ(c->attachments().size(), 1u);
    const contracts::AttachmentPayload staged = c->attachments()[0];
    // The preview is read and decoded on a worker.
    ASSERT_TRUE(test::spinUntil([&] { return c->previews().count(staged.url) == 1; }));
    ASSERT_TRUE(conversations::localAttachmentKey(staged));
    const auto previews = container->read(conversations::outboxPreviewsProvider);
    failSend = true;
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !sent.empty(); }));
    settle();
    EXPECT_FALSE(previews->bytesFor(staged));
    EXPECT_EQ(previews->totalBytes(), 0);
    ASSERT_EQ(c->attachments().size(), 1u);
    EXPECT_EQ(c->previews().count(staged.url), 1u);

    failSend = false;
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return sent.size() == 2u; }));
    settle();
    const auto held = previews->bytesFor(staged);
    ASSERT_TRUE(held);
    EXPECT_EQ(QImage::fromData(*held).size(), QSize(40, 30));
    EXPECT_TRUE(c->attachments().empty());
}

TEST_F(ComposerTest, TheCompactRowKeepsItsButtonsInsideTheCapsuleAndSendTakesTheEmojiPlace) {
    ComposerParams p;
    p.compact = true;
    Composer* c = make(std::move(p));
    QWidget* capsule = find(QStringLiteral("composer-capsule"));
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->height(), 40);
    // Attach on the capsule's left, inside it; no colour and no GIF button.
    auto* attach = find(QStringLiteral("composer-attach"));
    ASSERT_TRUE(attach);
    EXPECT_TRUE(capsule->isAncestorOf(attach));
    EXPECT_EQ(attach->size(), QSize(32, 32));
    EXPECT_LT(attach->mapTo(capsule, QPoint()).x(), c->field()->mapTo(capsule, QPoint()).x());
    // 3 above the capsule's bottom edge.
    EXPECT_EQ(attach->mapTo(capsule, QPoint(0, attach->height())).y(), capsule->height() - 3);
    EXPECT_FALSE(find(QStringLiteral("composer-color")));
    EXPECT_FALSE(find(QStringLiteral("composer-gif")));
    EXPECT_EQ(c->field()->metrics().textSize, 14);
    auto* send = find(QStringLiteral("composer-send"));
    auto* emoji = find(QStringLiteral("composer-emoji"));
    ASSERT_TRUE(send && emoji);
    EXPECT_TRUE(capsule->isAncestorOf(send));
    EXPECT_FALSE(send->isVisible());
    EXPECT_TRUE(emoji->isVisible());
    // Blanks are nothing to send; a letter is, and the send button takes the emoji button's place.
    QTest::keyClicks(c->field(), QStringLiteral("  "));
    settle();
    EXPECT_FALSE(send->isVisible());
    QTest::keyClicks(c->field(), QStringLiteral("hi"));
    settle();
    EXPECT_TRUE(send->isVisible());
    EXPECT_EQ(send->size(), QSize(32, 32));
    EXPECT_FALSE(emoji->isVisible());
    // While the emoji panel is open its button stays to close it; the send button comes back after.
    c->expressionPanelShown(expressions::ExpressionTab::emoji);
    settle();
    EXPECT_TRUE(emoji->isVisible());
    EXPECT_FALSE(send->isVisible());
    c->expressionPanelShown(std::nullopt);
    settle();
    EXPECT_TRUE(send->isVisible());
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].content, QStringLiteral("hi"));
    settle();
    EXPECT_FALSE(send->isVisible());
    EXPECT_TRUE(emoji->isVisible());
    // While editing the save button shows even with nothing typed.
    setEditing(message("901", ""));
    EXPECT_TRUE(send->isVisible());
}

TEST_F(ComposerTest, AColourMemoryReadAfterTheComposerOpenedGivesItsColourUnlessOneWasChosen) {
    std::optional<QString> stored;
    std::vector<std::function<void()>> loaded;
    ComposerActions a = actions();
    a.rememberedColor = [&](state::ProviderContainer&, const QString&, const QString&) { return stored; };
    a.rememberColor = [](state::ProviderContainer&, const QString&, const QString&,
                         const std::optional<QString>&) {};
    a.onColorMemoryLoaded = [&](state::ProviderContainer&, std::function<void()> done) {
        loaded.push_back(std::move(done));
        return state::ProviderSubscription();
    };
    const ComposerActions kept = a;
    Composer* c = make({}, std::move(a));
    EXPECT_EQ(c->color(), std::nullopt);
    stored = QStringLiteral("green");
    ASSERT_EQ(loaded.size(), 1u);
    loaded[0]();
    EXPECT_EQ(c->color(), QStringLiteral("green"));
    // A colour the user chose before the memory was read stays.
    delete c;
    settle();
    stored.reset();
    c = make({}, kept);
    c->setColor(QStringLiteral("pink"));
    stored = QStringLiteral("green");
    ASSERT_EQ(loaded.size(), 2u);
    loaded[1]();
    EXPECT_EQ(c->color(), QStringLiteral("pink"));
}

TEST_F(ComposerTest, AnAttachedPictureShowsInItsTileOnTheDesktopAndInThePhoneDock) {
    QTemporaryDir dir;
    const QString picture = writePicture(dir, QStringLiteral("sunset.png"));
    const QString notes = writeFile(dir, QStringLiteral("notes.txt"), 10);
    Composer* c = make();
    attach(c, {picture, notes});
    settle();
    ASSERT_EQ(c->attachments().size(), 2u);
    // The picture's size comes from its header at once; its preview from a worker.
    EXPECT_EQ(c->attachments()[0].width, 40);
    ASSERT_TRUE(test::spinUntil([&] { return c->previews().count(c->attachments()[0].url) == 1; }));
    // The tiles made before the preview came go at the next turn of the loop.
    settle();
    EXPECT_EQ(c->tilePictures().at(c->attachments()[0].url).width(), 40);
    EXPECT_EQ(c->previews().count(c->attachments()[1].url), 0u);
    EXPECT_TRUE(find(QStringLiteral("composer-tile:0"))->property("picture").toBool());
    EXPECT_FALSE(find(QStringLiteral("composer-tile:1"))->property("picture").toBool());
    // Removing the picture drops its bytes.
    const QString url = c->attachments()[0].url;
    c->removeAttachment(0);
    EXPECT_EQ(c->previews().count(url), 0u);
    delete c;
    settle();

    c = makePhone();
    attach(c, {picture});
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return c->tilePictures().size() == 1; }));
    settle();
    auto* tile = c->phoneDock()->findChild<QWidget*>(QStringLiteral("composer-tile:0"));
    ASSERT_TRUE(tile);
    // The picture covers the tile: its middle is the picture's colour, not the card's.
    const QImage shot = tile->grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 100);
}

// On the phone a selection's field menu offers the formats as a menu of their own: a pick formats the
// selection the field had when the menu opened.
TEST_F(ComposerTest, ThePhoneFieldMenuOffersTheFormatsOfTheSelection) {
    Composer* c = makePhone();
    c->field()->setFocus();
    QTest::keyClicks(c->field(), "hello there");
    c->field()->setSelectionRange(6, 11);
    const auto shownItem = [&](const QString& key) -> QWidget* {
        for (QWidget* w : window->findChildren<QWidget*>(key))
            if (w->isVisible()) return w;
        return nullptr;
    };
    const auto press = [&](QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    };
    c->openFieldMenu(c->field()->mapToGlobal(QPoint(10, 10)));
    settle();
    QWidget* format = shownItem(QStringLiteral("composer-menu-format"));
    ASSERT_TRUE(format) << "no format item in the field menu";
    press(format);
    QWidget* bold = nullptr;
    ASSERT_TRUE(
        test::spinUntil([&] { return (bold = shownItem(QStringLiteral("composer-format-menu:bold"))); }));
    for (const char* name : {"italic", "underline", "strike", "code", "codeBlock", "quote"})
        EXPECT_TRUE(shownItem(QStringLiteral("composer-format-menu:") + QString::fromLatin1(name))) << name;
    press(bold);
    EXPECT_EQ(c->field()->text(), QStringLiteral("hello **there**"));
    EXPECT_FALSE(shownItem(QStringLiteral("composer-format-menu:bold")));

    // Without a selection there is no such item.
    c->field()->setSelectionRange(3, 3);
    c->openFieldMenu(c->field()->mapToGlobal(QPoint(10, 10)));
    settle();
    EXPECT_FALSE(shownItem(QStringLiteral("composer-menu-format")));
    for (auto* layer : window->findChildren<ui::Layer*>()) layer->close();
    settle();
}

TEST_F(ComposerTest, TheFieldMenuOffersPasteForAPictureOnTheClipboardOnlyAfterTheProbe) {
    Composer* c = make();
    const auto menuPaste = [&] {
        c->openFieldMenu(c->field()->mapToGlobal(QPoint(10, 10)));
        settle();
        QWidget* item = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("composer-menu-paste")))
            if (w->isVisible()) item = w;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                        Qt::Key_Escape);
        for (auto* layer : window->findChildren<ui::Layer*>()) layer->close();
        settle();
        return item != nullptr;
    };
    QApplication::clipboard()->clear();
    c->probeClipboard();
    settle();
    EXPECT_FALSE(c->clipboardHasMedia());
    EXPECT_FALSE(menuPaste());
    // A picture alone: the host has no answer here, so the clipboard's formats tell.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QApplication::clipboard()->setImage(image);
    // Taking the focus probes again.
    c->field()->clearFocus();
    c->field()->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return c->clipboardHasMedia(); }));
    EXPECT_TRUE(menuPaste());
    // Text is the field's own paste.
    QApplication::clipboard()->setText(QStringLiteral("words"));
    c->probeClipboard();
    ASSERT_TRUE(test::spinUntil([&] { return !c->clipboardHasMedia(); }));
    EXPECT_TRUE(menuPaste());
    QApplication::clipboard()->clear();
}

// A custom emoji picked in the panel shows as its ":name:" label and goes out as its token; an edited
// message's tokens whose names are not known yet turn into labels once they are, keeping the caret's place
// from the end and without counting as typing.
TEST_F(ComposerTest, CustomEmojiShowAsTheirNamesAndGoOutAsTokens) {
    auto& resolver = container->read(expressions::customEmojiResolverProvider.notifier());
    const auto known = [&](const char* id, const char* name) {
        expressions::ResolvedEmojiMap map = resolver.state();
        map.insert(QString::fromLatin1(id), contracts::ResolvedEmoji{.mediaId = QString::fromLatin1(id),
                                                                     .packId = QStringLiteral("pack-1"),
                                                                     .name = QString::fromLatin1(name)});
        resolver.setState(map);
        settle();
    };
    known("910001", "beam");
    Composer* c = make();
    c->field()->setFocus();
    QTest::keyClicks(c->field(), "hi ");
    c->insertEmoji(QStringLiteral("<:910001:png>"));
    EXPECT_EQ(c->field()->text(), QStringLiteral("hi :beam:"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !sent.empty(); }));
    EXPECT_EQ(sent[0].content, QStringLiteral("hi <:910001:png>"));

    // An edit brings a known and a not yet known emoji.
    setEditing(message("900", "<:910001:png> and <:910002:webp> ok"));
    EXPECT_EQ(c->field()->text(), QStringLiteral(":beam: and <:910002:webp> ok"));
    c->field()->setSelectionRange(c->field()->text().size() - 2, c->field()->text().size() - 2);
    const std::size_t typed = fake->payloads(QStringLiteral("typing:start")).size();
    known("910002", "wow");
    ASSERT_TRUE(test::spinUntil([&] { return c->field()->text() == QStringLiteral(":beam: and :wow: ok"); }))
        << c->field()->text().toStdString();
    EXPECT_EQ(c->field()->selectionStart(), c->field()->text().size() - 2);
    EXPECT_EQ(fake->payloads(QStringLiteral("typing:start")).size(), typed);
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !edits.empty(); }));
    EXPECT_EQ(edits[0].second, QStringLiteral("<:910001:png> and <:910002:webp> ok"));
}

// A custom emoji's label is one atom for the caret: the arrow keys and a click step over it, so typing never
// lands inside it; a copy of it reads as its emoji in the plain text and as its token in the wire text.
TEST_F(ComposerTest, TheCaretStepsOverACustomEmojisLabelAndACopyReadsAsItsEmoji) {
    auto& resolver = container->read(expressions::customEmojiResolverProvider.notifier());
    expressions::ResolvedEmojiMap map = resolver.state();
    map.insert(QStringLiteral("910001"), contracts::ResolvedEmoji{.mediaId = QStringLiteral("910001"),
                                                                  .packId = QStringLiteral("pack-1"),
                                                                  .name = QStringLiteral("beam"),
                                                                  .emoji = QStringLiteral("😀")});
    resolver.setState(map);
    settle();
    Composer* c = make();
    ComposerField* field = c->field();
    field->setFocus();
    QTest::keyClicks(field, "hi ");
    c->insertEmoji(QStringLiteral("<:910001:png>"));
    ASSERT_EQ(field->text(), QStringLiteral("hi :beam:"));
    ASSERT_EQ(field->caret(), 9);

    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->caret(), 3) << "the caret went into the label";
    QTest::keyClick(field, Qt::Key_Right);
    EXPECT_EQ(field->caret(), 9) << "the caret went into the label";
    QTest::keyClick(field, Qt::Key_Home);
    // A click inside the label lands after it.
    QTextCursor at(field->document());
    at.setPosition(6);
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, field->cursorRect(at).center());
    EXPECT_EQ(field->caret(), 9);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(field->text(), QStringLiteral("hi :beam:x"));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), QStringLiteral("hi 😀x"));
    EXPECT_EQ(QString::fromUtf8(copied->data(QString::fromLatin1(messageWireFormat))),
              QStringLiteral("hi <:910001:png>x"));
    QApplication::clipboard()->clear();
}

// A picture pasted or dropped while a message is edited is uploaded at once under its name, like a file
// added then: the saved edit holds the server's attachment, never a local one that nobody uploads. Outside
// an edit a pasted picture over the server's limit is refused with the notice, as a file would be.
TEST_F(ComposerTest, APicturePastedWhileEditingIsUploadedAndOneOverTheLimitIsRefused) {
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    keepCopiesIn(storage);
    QStringList uploadedNames;
    QByteArray uploadedBytes;
    ComposerActions a = actions();
    a.uploadPolicy = [](state::ProviderContainer&) -> QCoro::Task<contracts::UploadPolicy> {
        co_return contracts::UploadPolicy{.maxSizeBytes = 4000, .maxSizeMb = json::Number::real(0.004)};
    };
    a.uploadFile = [&](state::ProviderContainer&, QString path, QString name,
                       std::function<void(qint64)>) -> QCoro::Task<contracts::UploadResult> {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly)) uploadedBytes = in.readAll();
        uploadedNames << name;
        co_return contracts::UploadResult{.id = QStringLiteral("u-1"),
                                          .objectKey = name,
                                          .originalFilename = name,
                                          .contentType = QStringLiteral("image/png"),
                                          .sizeBytes = uploadedBytes.size(),
                                          .url = QStringLiteral("https://cdn.example/u-1.png")};
    };
    ComposerActions saving = a;
    QList<std::vector<contracts::AttachmentPayload>> saved;
    saving.saveEdit = [&](state::ProviderContainer&, QString, QString,
                          std::vector<contracts::AttachmentPayload> attachments,
                          std::optional<QString>) -> QCoro::Task<> {
        saved << attachments;
        co_return;
    };
    Composer* c = make({}, std::move(saving));
    setEditing(message("900", "an older message"));
    pastePicture(c, QSize(8, 6), Qt::blue);
    ASSERT_TRUE(test::spinUntil([&] { return c->attachments().size() == 1; })) << "the picture was not added";
    EXPECT_EQ(c->attachments()[0].url, QStringLiteral("https://cdn.example/u-1.png"));
    ASSERT_EQ(uploadedNames.size(), 1);
    EXPECT_TRUE(uploadedNames[0].startsWith(QLatin1String("pasted_")));
    EXPECT_EQ(QImage::fromData(uploadedBytes).pixelColor(3, 3), QColor(Qt::blue));
    // The copy made for the upload is gone again.
    ASSERT_TRUE(test::spinUntil([&] { return QDir(storage.path()).isEmpty(); }));
    QTest::keyClick(c->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !saved.isEmpty(); }));
    ASSERT_EQ(saved[0].size(), 1u);
    EXPECT_FALSE(saved[0][0].url.startsWith(QLatin1String("local:")));

    // Not editing: a picture of more than the limit attaches nothing and says so.
    setEditing(std::nullopt);
    settle();
    {
        // Noise, so that its PNG stays large.
        QImage noise(100, 100, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                seed = seed * 1103515245u + 12345u;
                noise.setPixel(x, y, seed >> 8);
            }
        auto* data = new QMimeData;
        data->setImageData(noise);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    }
    ASSERT_TRUE(test::spinUntil([&] { return !c->uploadError().isEmpty(); }));
    EXPECT_TRUE(c->uploadError().startsWith(QLatin1String("pasted_"))) << c->uploadError().toStdString();
    EXPECT_TRUE(c->attachments().empty());
    // One within it is staged as before.
    pastePicture(c, QSize(4, 4), Qt::green);
    ASSERT_TRUE(test::spinUntil([&] { return c->attachments().size() == 1; }));
    EXPECT_TRUE(c->attachments()[0].url.startsWith(QLatin1String("local:")));
}

TEST_F(ComposerTest, APictureDroppedAsBytesKeepsTheNameTheDropGaveIt) {
    Composer* c = make();
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    container->read(conversations::droppedFilesProvider.notifier())
        .push(
            QStringLiteral("conv-1"),
            {conversations::DroppedFile{QStringLiteral("dropped.png"), QStringLiteral("image/png"), png},
             // A name with folders in it never reaches the stored file's path.
             conversations::DroppedFile{QStringLiteral("a.b/../../evil"), QStringLiteral("image/png"), png}});
    settle();
    ASSERT_EQ(c->attachments().size(), 2u);
    EXPECT_EQ(c->attachments()[0].filename, QStringLiteral("dropped.png"));
    EXPECT_EQ(c->attachments()[1].filename, QStringLiteral("evil"));
    EXPECT_TRUE(test::spinUntil([&] { return c->previews().count(c->attachments()[0].url) == 1; }));
}

TEST_F(ComposerTest, ThePhoneFieldSendsOnEnterAndAShortTapOutsideTakesItsFocus) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    // Something outside the composer to tap on.
    auto* elsewhere = new QWidget(window.get());
    elsewhere->setObjectName(QStringLiteral("elsewhere"));
    elsewhere->setGeometry(0, 0, 900, 200);
    elsewhere->show();
    Composer* c = make();
    ComposerField* field = c->field();
    field->setFocus();
    settle();
    // On the phone a colour goes with one message only.
    c->setColor(QStringLiteral("red"));
    QTest::keyClicks(field, QStringLiteral("from the phone"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].content, QStringLiteral("from the phone"));
    EXPECT_EQ(sent[0].color, QStringLiteral("red"));
    EXPECT_EQ(c->color(), std::nullopt);
    settle();
    ASSERT_TRUE(field->hasFocus());
    // A tap on the dock's input row keeps the focus.
    QWidget* card = c->phoneDock()->inputCard();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_TRUE(field->hasFocus());
    // A long press outside keeps it too; a short tap outside takes it.
    QTest::mousePress(elsewhere, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(elsewhere, Qt::LeftButton, {}, QPoint(100, 100), 400);
    settle();
    EXPECT_TRUE(field->hasFocus());
    QTest::mousePress(elsewhere, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(elsewhere, QPoint(160, 100));
    QTest::mouseRelease(elsewhere, Qt::LeftButton, {}, QPoint(160, 100), 20);
    settle();
    EXPECT_TRUE(field->hasFocus());
    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(100, 100));
    settle();
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(ComposerTest, TheAgentStepsStandAboveTheRowsWhileTheyShowThemselves) {
    QPointer<QWidget> desktopSteps, phoneSteps;
    ComposerActions a = actions();
    a.agentSteps = [&](state::ProviderContainer&, const QString& conversationId, bool phone) -> QWidget* {
        auto* steps = new QWidget;
        steps->setObjectName(QStringLiteral("steps:") + conversationId);
        steps->setFixedHeight(30);
        steps->hide();  // no run yet
        (phone ? phoneSteps : desktopSteps) = steps;
        return steps;
    };
    const ComposerActions kept = a;
    Composer* c = make({}, std::move(a));
    QWidget* slot = find(QStringLiteral("composer-pim"));
    ASSERT_TRUE(slot && desktopSteps);
    EXPECT_FALSE(slot->isVisible());
    desktopSteps->show();
    settle();
    EXPECT_TRUE(slot->isVisible());
    EXPECT_LT(slot->mapTo(c, QPoint()).y(),
              find(QStringLiteral("composer-input-row"))->mapTo(c, QPoint()).y());
    desktopSteps->hide();
    settle();
    EXPECT_FALSE(slot->isVisible());
    delete c;
    settle();
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    c = make({}, kept);
    ASSERT_TRUE(phoneSteps);
    phoneSteps->show();
    settle();
    QWidget* phoneSlot = c->phoneDock()->findChild<QWidget*>(QStringLiteral("composer-pim"));
    ASSERT_TRUE(phoneSlot && phoneSlot->isVisible());
    const int rowTop = c->phoneDock()->inputCard()->mapTo(c->phoneDock(), QPoint()).y();
    EXPECT_EQ(phoneSlot->mapTo(c->phoneDock(), QPoint()).y() + phoneSlot->height() + 6, rowTop);
}

TEST_F(ComposerTest, TheCameraDeniedToastSaysSoWithoutASettingsAction) {
    i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    ui::envOf(window.get()).setTranslator(&tr);
    Composer* c = make();
    showCameraDeniedToast(c);
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->kind, ui::StatusToastKind::error);
    EXPECT_EQ(toast->title, tr.t("videoMsg.noCamera"));
    EXPECT_EQ(toast->message, tr.t("videoMsg.noCameraWindows"));
    EXPECT_FALSE(toast->message.contains(QLatin1String("Windows")));
    EXPECT_FALSE(toast->action);
    ui::envOf(window.get()).setTranslator(nullptr);
}

TEST_F(ComposerReview, CompactRowPictureTilesAndThePhoneDock) {
    QTemporaryDir tmp;
    QImage image(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(40 + x / 2, 90 + y / 3, 200));
    const QString picture = tmp.path() + QStringLiteral("/harbour.png");
    image.save(picture, "PNG");
    const QString notes = writeFile(tmp, QStringLiteral("minutes.txt"), 2400);
    ComposerParams compact;
    compact.compact = true;
    compact.title = QStringLiteral("Hangout");
    compact.placeholder = QStringLiteral("Message the voice chat");
    Composer* c = make(std::move(compact));
    c->setGeometry(0, 300, 420, 200);
    shoot("composer_compact_idle");
    QTest::keyClicks(c->field(), "On my way");
    shoot("composer_compact_text");
    delete c;
    c = make();
    attach(c, {picture, notes});
    shoot("composer_picture_tiles");
    delete c;
    settle();
    c = makePhone();
    c->setGeometry(0, 200, 420, 300);
    attach(c, {picture, notes});
    shoot("composer_phone_tiles");
}
