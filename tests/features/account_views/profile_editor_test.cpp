// The profile editor over the development backend (demo Anna has an about text and two links): editing,
// saving, refused links and failed saves, the draft kept while the settings are open; and the limit of the
// about text.
#include "features/accounts/views/profile_editor.h"

#include <QTest>
#include <QVBoxLayout>

#include "account_views_fixture.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/views/about_limit.h"
#include "shared/shell_slots/settings_jump.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/reorderable_list.h"

using namespace talemo;
using namespace talemo::test;
using accounts::limitAbout;
using ui::TextEditValue;

namespace {

const QString kAnnaAbout = QStringLiteral("Plays the cello and the long game.");

class ProfileEditorTest : public AccountViewsTest {
protected:
    void openEditor() {
        shell_slots::openShell(shell_slots::ShellOpener::profileEditor, graph(), find("test-me"));
        ASSERT_TRUE(waitFor("profile-about-field"));
        settle();
    }
    QPlainTextEdit* about() {
        return find<ui::InputGroup>("profile-about-field")->findChild<QPlainTextEdit*>();
    }
    QLineEdit* linkField(const char* service) {
        auto* group = find<ui::InputGroup>(QStringLiteral("profile-edit-field:") + service);
        return group ? group->findChild<QLineEdit*>() : nullptr;
    }
    // Types into a link field as the user would (textEdited).
    void typeLink(const char* service, const QString& text) {
        QLineEdit* line = linkField(service);
        ASSERT_TRUE(line) << service;
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        line->insert(text);
        settle();
    }
    QString errorOf(const char* service) {
        auto* group = find<ui::InputGroup>(QStringLiteral("profile-edit-field:") + service);
        auto* error = group ? group->findChild<ui::TextBox*>("input-error") : nullptr;
        return error && error->isVisibleTo(group) ? error->text() : QString();
    }
    void addLink(const char* service) {
        press("profile-add-link");
        ASSERT_TRUE(waitFor("profile-add-menu"));
        press(QStringLiteral("profile-add:") + service);
        ASSERT_TRUE(waitFor(QStringLiteral("profile-edit:") + service));
    }
    void closeEditor() {
        auto* dialog = find("profile-editor-dialog");
        ASSERT_TRUE(dialog);
        for (QWidget* w = dialog; w; w = w->parentWidget()) {
            if (auto* layer = dynamic_cast<ui::Layer*>(w)) {
                layer->close();
                break;
            }
        }
        ASSERT_TRUE(waitFor("profile-editor-dialog", false));
    }
    nlohmann::ordered_json lastSet() {
        const auto sent = server.query(QStringLiteral("/received?event=user:profile:set"));
        return sent.empty() ? nlohmann::ordered_json() : sent.back()["payload"];
    }
    std::optional<QString> lastToast() {
        const auto s = graph().read(ui::statusToastsProvider);
        return s.toast ? std::optional<QString>(s.toast->message) : std::nullopt;
    }
};

}  // namespace

TEST_F(ProfileEditorTest, EditsTheAboutTextAndTheLinksAndSavesThem) {
    startApp();
    signIn(anna);
    openEditor();
    EXPECT_EQ(about()->toPlainText(), kAnnaAbout);
    EXPECT_EQ(textOf("profile-about-count"), QStringLiteral("%1 / 190").arg(kAnnaAbout.size()));
    EXPECT_TRUE(shown("profile-edit:github"));
    EXPECT_TRUE(shown("profile-edit:site"));
    EXPECT_EQ(linkField("github")->text(), QStringLiteral("anna-demo"));

    // In the add menu the present services are checked and disabled.
    press("profile-add-link");
    ASSERT_TRUE(waitFor("profile-add-menu"));
    auto* github = find<ui::MenuRow>("profile-add:github");
    ASSERT_TRUE(github);
    EXPECT_FALSE(github->item().enabled);
    EXPECT_TRUE(github->item().checked);
    EXPECT_TRUE(find<ui::MenuRow>("profile-add:steam")->item().enabled);
    press("profile-add:steam");
    ASSERT_TRUE(waitFor("profile-edit:steam"));

    // A pasted profile address leaves the handle; a 17-digit id switches the prefix to "/profiles/".
    typeLink("steam", QStringLiteral("https://steamcommunity.com/id/cellist/"));
    EXPECT_EQ(linkField("steam")->text(), QStringLiteral("cellist"));
    auto* steam = find<ui::InputGroup>("profile-edit-field:steam");
    const QString idPrefix = steam->prefix()->text();
    typeLink("steam", QStringLiteral("76561197960287930"));
    EXPECT_NE(steam->prefix()->text(), idPrefix);
    EXPECT_TRUE(steam->prefix()->text().contains(QStringLiteral("/profiles/")));
    typeLink("steam", QStringLiteral("cellist"));

    about()->setPlainText(QStringLiteral("Cello, chess and long walks.   "));
    settle();
    press("profile-save");
    ASSERT_TRUE(spinUntil([&] { return lastToast() == tr().t("profile.saved"); }));
    const auto sent = lastSet();
    EXPECT_EQ(sent["about"], "Cello, chess and long walks.");
    ASSERT_EQ(sent["links"].size(), 3u);
    EXPECT_EQ(sent["links"][2]["service"], "steam");
    EXPECT_EQ(sent["links"][2]["handle"], "cellist");
    // Saved: the editor is untouched again and keeps no draft.
    auto* editor = find<accounts::ProfileEditor>("profile-editor");
    EXPECT_TRUE(editor->untouched());
    EXPECT_FALSE(graph().read(accounts::accountProfileDraftProvider));

    // Reordering alone sends the whole list in the new order; clearing the about text clears it.
    ASSERT_TRUE(spinUntil([&] { return graph().read(accounts::userProfileProvider(anna.id)).hasData(); }));
    settle();
    EXPECT_TRUE(shown("profile-edit:steam"));
    auto* list = find<ui::ReorderableList>("profile-links-list");
    list->moveRow(2, ui::ReorderableList::Move::toStart);
    settle();
    about()->setPlainText({});
    settle();
    const auto patch = editor->patch();
    ASSERT_TRUE(patch);
    EXPECT_TRUE(patch->clearAbout);
    EXPECT_FALSE(patch->about);
    ASSERT_TRUE(patch->links);
    EXPECT_EQ(patch->links->front().service, contracts::ProfileLinkService::steam);
    EXPECT_EQ(patch->links->size(), 3u);
}

TEST_F(ProfileEditorTest, InvalidLinksBlockTheSaveAndAFailedSaveKeepsWhatWasTyped) {
    startApp();
    signIn(anna);
    openEditor();
    addLink("telegram");
    typeLink("telegram", QStringLiteral("no"));
    typeLink("site", QStringLiteral("not a site"));
    const std::size_t before = server.query(QStringLiteral("/received?event=user:profile:set")).size();
    press("profile-save");
    EXPECT_EQ(errorOf("telegram"), tr().t("profile.linkInvalid", {{"service", QStringLiteral("Telegram")}}));
    EXPECT_EQ(errorOf("site"), tr().t("profile.siteInvalid"));
    EXPECT_EQ(server.query(QStringLiteral("/received?event=user:profile:set")).size(), before);
    // Editing a row clears its message at once; the other stays.
    typeLink("telegram", QStringLiteral("cellist_anna"));
    EXPECT_TRUE(errorOf("telegram").isEmpty());
    EXPECT_FALSE(errorOf("site").isEmpty());
    typeLink("site", QStringLiteral("example.org/anna"));

    // The server refuses: the line under the editor says so, and the fields keep their texts.
    server.control("/script", {{"event", "user:profile:set"}, {"error", "Internal error"}, {"times", 1}});
    press("profile-save");
    ASSERT_TRUE(waitFor("profile-save-error"));
    EXPECT_EQ(textOf("profile-save-error"), tr().t("profile.saveFailed"));
    EXPECT_EQ(linkField("telegram")->text(), QStringLiteral("cellist_anna"));
    EXPECT_TRUE(find<ui::AppButton>("profile-save")->enabledForTap());
    EXPECT_TRUE(graph().read(accounts::accountProfileDraftProvider));

    // Trying again succeeds and hides the line.
    press("profile-save");
    ASSERT_TRUE(spinUntil([&] { return lastToast() == tr().t("profile.saved"); }));
    EXPECT_FALSE(shown("profile-save-error"));
    EXPECT_EQ(lastSet()["links"].back()["handle"], "cellist_anna");
}

TEST_F(ProfileEditorTest, TheSeenByLineLinksToPrivacyOnlyInsideTheSettings) {
    startApp();
    signIn(anna);
    // The editor's dialog lies outside the settings: the way to change who sees the links is plain text.
    openEditor();
    EXPECT_TRUE(shown("profile-links-change"));
    EXPECT_FALSE(shown("profile-links-privacy"));
    EXPECT_EQ(textOf("profile-links-change"), tr().t("profile.seenChange"));
    closeEditor();

    // Inside the settings (under their jump) it is a link that moves them to the privacy section.
    std::vector<shell_slots::SettingsSection> jumps;
    auto* jump =
        new shell_slots::SettingsJump([&](shell_slots::SettingsSection s) { jumps.push_back(s); }, host);
    auto* column = new QVBoxLayout(jump);
    column->addWidget(new accounts::ProfileEditor(QString::fromLatin1(anna.id), nullptr, {}));
    jump->setGeometry(0, 0, 600, 500);
    jump->show();
    jump->raise();
    ASSERT_TRUE(waitFor("profile-links-privacy"));
    EXPECT_FALSE(shown("profile-links-change"));
    auto* link = find("profile-links-privacy");
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    settle();
    EXPECT_EQ(jumps, std::vector<shell_slots::SettingsSection>{shell_slots::SettingsSection::privacy});
    delete jump;
}

TEST_F(ProfileEditorTest, TheDraftOutlivesTheEditorWhileTheSettingsAreOpen) {
    startApp();
    signIn(anna);
    // The settings hold the draft while they are open.
    QPointer<ui::Layer> settings = new ui::Layer(QStringLiteral("settings"));
    ui::envOf(host).layers().push(settings);
    accounts::holdProfileDraft(graph(), settings);
    openEditor();
    about()->setPlainText(QStringLiteral("Unsaved words"));
    settle();
    press("profile-edit-remove:github");
    ASSERT_TRUE(waitFor("profile-edit:github", false));
    closeEditor();
    settle();
    // Opened again while the settings are open: the user's text and rows come back.
    openEditor();
    EXPECT_EQ(about()->toPlainText(), QStringLiteral("Unsaved words"));
    EXPECT_FALSE(shown("profile-edit:github"));
    EXPECT_TRUE(shown("profile-edit:site"));
    closeEditor();

    // Closing the settings drops the draft: the editor shows the server's profile again.
    settings->close();
    settle();
    openEditor();
    EXPECT_EQ(about()->toPlainText(), kAnnaAbout);
    EXPECT_TRUE(shown("profile-edit:github"));
}

TEST(AboutLimit, CutsAnEditToWhatFitsWithoutSplittingACharacter) {
    const QString full = QString(190, QLatin1Char('a'));
    const QString almost = QString(180, QLatin1Char('a'));
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 5 code points
    struct Case {
        const char* name;
        TextEditValue old;
        TextEditValue next;
        TextEditValue expected;
    };
    const auto at = [](const QString& text, int caret) { return TextEditValue{text, caret, caret}; };
    const std::vector<Case> cases = {
        {"the 191st code point is refused", at(full, 190), at(full + "b", 191), at(full, 190)},
        {"a paste keeps what fits", at(almost, 180), at(almost + QString(50, QLatin1Char('b')), 230),
         at(almost + QString(10, QLatin1Char('b')), 190)},
        {"an emoji goes in whole or not at all", at(QString(187, QLatin1Char('a')), 187),
         at(QString(187, QLatin1Char('a')) + family, 187 + 8), at(QString(187, QLatin1Char('a')), 187)},
        {"a fifth line feed is refused", at("1\n2\n3\n4\n5", 9), at("1\n2\n3\n4\n5\n", 10),
         at("1\n2\n3\n4\n5", 9)},
        {"a paste stops before the line feed over the budget", at("1\n2\n3\nx", 7),
         at("1\n2\n3\nxa\nb\nc\nd", 14), at("1\n2\n3\nxa\nb", 10)},
        {"an edit in the middle keeps the tail", at(full, 5), at(full.left(5) + "zz" + full.mid(5), 7),
         at(full, 5)},
        {"what fits is kept as typed", at("ab", 2), at("ab\r\nc", 5), at("ab\r\nc", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextEditValue out = limitAbout(c.old, c.next);
        EXPECT_EQ(out.text, c.expected.text);
        EXPECT_EQ(out.selectionStart, c.expected.selectionStart);
        EXPECT_EQ(out.selectionEnd, c.expected.selectionEnd);
    }
    // Over the limit with "\r\n" line ends: stored with "\n".
    const QString crlf = QString(185, QLatin1Char('a'));
    const TextEditValue out = limitAbout(at(crlf, 185), at(crlf + "\r\nbbbbbbbbbb", 197));
    EXPECT_EQ(out.text, crlf + "\nbbbb");
    // A text set from the server over the limit can still be shortened.
    const QString over = QString(200, QLatin1Char('a'));
    EXPECT_EQ(limitAbout(at(over, 200), at(over.left(199), 199)).text.size(), 190);
}
