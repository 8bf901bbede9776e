// The safes' create and unlock forms on the in-process fakes, pressed as a user does.

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/state/spawn.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "features/safes/screens/safe_forms.h"
#include "features/safes/screens/safes_screens.h"
#include "features/shell/home_coin.h"
#include "features/shell/mobile_coins.h"
#include "friends_screens_fixture.h"
#include "memory_safe_keys.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using test::runTask;
using test::spinUntil;

namespace {

class SafeFormsTest : public test::FriendsScreensTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {safes::safeKeyStoreProvider.overrideWith(
                    [this](state::Ref&) { return std::static_pointer_cast<safes::SafeKeyStore>(keys); }),
                safes::safeKeyAccountsProvider.overrideWithValue([] { return QStringList{}; })};
    }
    void press(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    // Types into a field and leaves it, as tabbing on would.
    void fill(const QString& key, const QString& text) {
        auto* edit = find<QLineEdit>(key);
        ASSERT_TRUE(edit) << key.toStdString();
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);  // as pasted: tabs and line breaks cannot be typed into a line
        settle();
        find<QLineEdit>(key)->clearFocus();
        settle();
    }
    bool submittable() { return find<ui::AppButton>(QStringLiteral("new-safe-submit"))->enabledForTap(); }
    // Every text shown in the form.
    QStringList texts(const QString& root) {
        QStringList out;
        for (auto* widget : find(root)->findChildren<QWidget*>()) {
            if (!widget->isVisible()) continue;
            if (auto* box = dynamic_cast<ui::TextBox*>(widget)) out << box->text();
            if (auto* label = qobject_cast<QLabel*>(widget)) out << label->text();
        }
        return out;
    }
    void openForm() {
        safes::registerSafesScreens();
        shell_slots::openShell(shell_slots::ShellOpener::newSafe, *container, window.get());
        ASSERT_TRUE(waitFor("new-safe-sheet"));
    }
    static Json safeAnswer(const Json& p) {
        return Json{{"conversationId", "safe-made"},
                    {"kind", "safe"},
                    {"title", p.value("title", "")},
                    {"createdAt", "2026-12-18T10:00:00.000Z"},
                    {"user", worldUser(test::kMe)},
                    {"safe",
                     {{"alg", "argon2id13"},
                      {"ops", p.at("kdf").at("ops")},
                      {"mem", p.at("kdf").at("mem")},
                      {"salt", p.at("salt")},
                      {"check", p.at("check")}}}};
    }
    safes::SafeKeys keyring() { return container->read(safes::safeKeyringProvider); }
    // The safe "s1" ("Notes"), listed and locked; it opens with "right-one".
    contracts::DmPayload listLockedSafe() {
        const safes::SafeNewVault vault =
            runTask(container->read(safes::safeKeyringProvider.notifier()).prepare("right-one"));
        contracts::DmPayload safe;
        safe.conversationId = QStringLiteral("s1");
        safe.kind = QStringLiteral("safe");
        safe.title = QStringLiteral("Notes");
        safe.safe = contracts::SafeVaultMeta{QStringLiteral("argon2id13"), vault.kdf.ops, vault.kdf.mem,
                                             vault.kdf.saltBase64(), vault.check};
        container->read(safes::safesProvider.notifier()).replace(json::List<contracts::DmPayload>{safe});
        return safe;
    }
    // The last text each watched field held, kept past the field's end.
    std::shared_ptr<std::map<QString, QString>> watchTexts(const QStringList& keys) {
        auto last = std::make_shared<std::map<QString, QString>>();
        for (const QString& key : keys) {
            auto* edit = find<QLineEdit>(key);
            EXPECT_TRUE(edit) << key.toStdString();
            if (!edit) continue;
            (*last)[key] = edit->text();
            QObject::connect(edit, &QLineEdit::textChanged, qApp,
                             [last, key](const QString& text) { (*last)[key] = text; });
        }
        return last;
    }
    // The colour of the unlock field's frame, read from its top edge as drawn.
    QColor frameColour() {
        auto* group = find<ui::InputGroup>(QStringLiteral("safe-unlock-field"));
        EXPECT_TRUE(group);
        if (!group) return {};
        const QImage drawn = group->box()->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, 0).toRgb();
    }
    std::shared_ptr<test::RecordingSafeKeyStore> keys = std::make_shared<test::RecordingSafeKeyStore>();
};

}  // namespace

TEST_F(SafeFormsTest, CreateShowsIssuesOnlyAfterLeavingAFieldThenCreatesAndOpensTheSafe) {
    openForm();
    const QString form = QStringLiteral("new-safe-sheet");
    EXPECT_FALSE(submittable());
    fill("safe-name", QStringLiteral(" \t\n "));
    EXPECT_TRUE(texts(form).contains(translator.t("safe.error.name")));
    type("safe-key", QStringLiteral("1234567"));
    EXPECT_FALSE(texts(form).contains(translator.t("safe.error.short"))) << "not before leaving the field";
    find<QLineEdit>(QStringLiteral("safe-key"))->clearFocus();
    settle();
    EXPECT_TRUE(texts(form).contains(translator.t("safe.error.short")));
    fill("safe-key-repeat", QStringLiteral("7654321"));
    EXPECT_FALSE(texts(form).contains(translator.t("safe.error.mismatch"))) << "never below 8 characters";
    fill("safe-key", QStringLiteral("12345678"));
    EXPECT_FALSE(texts(form).contains(translator.t("safe.error.short")));
    EXPECT_TRUE(texts(form).contains(translator.t("safe.error.mismatch")));
    EXPECT_FALSE(shown("safe-key-match"));
    fill("safe-key-repeat", QStringLiteral("12345678"));
    EXPECT_TRUE(shown("safe-key-match"));
    EXPECT_FALSE(submittable()) << "the name is still empty";
    fill("safe-name", QStringLiteral("  My\tsafe  "));
    ASSERT_TRUE(submittable());

    EXPECT_EQ(find<QLineEdit>(QStringLiteral("safe-key"))->echoMode(), QLineEdit::Password);
    press(QStringLiteral("safe-key-eye"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("safe-key"))->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("safe-key-repeat"))->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(find(QStringLiteral("safe-key-eye"))->toolTip(), translator.t("safe.key.hide"));

    gateway->replyBy(QStringLiteral("safes:create"), safeAnswer);
    const auto fields = watchTexts({QStringLiteral("safe-key"), QStringLiteral("safe-key-repeat")});
    press(QStringLiteral("new-safe-submit"));
    ASSERT_TRUE(spinUntil([&] { return !shown("new-safe-sheet"); }, std::chrono::seconds(60)))
        << texts(QStringLiteral("new-safe-sheet")).join(u'|').toStdString();
    EXPECT_TRUE(spinUntil([&] { return fields->at(QStringLiteral("safe-key")).isEmpty(); }))
        << "the password leaves the field once the safe is made";
    EXPECT_TRUE(fields->at(QStringLiteral("safe-key-repeat")).isEmpty());
    const Json sent = received(QStringLiteral("safes:create")).at(0).at("payload");
    EXPECT_EQ(sent.at("title"), "My safe");
    EXPECT_EQ(sent.at("kdf").at("alg"), "argon2id13");
    EXPECT_TRUE(keyring().isOpen(QStringLiteral("safe-made"))) << "a new safe is open at once";
    EXPECT_TRUE(spinUntil([&] { return viewNow().dmId == QStringLiteral("safe-made"); }));
}

TEST_F(SafeFormsTest, RefusalsShowUnderTheNameUntilItIsEdited) {
    struct Case {
        const char* refusal;
        QString shown;
    };
    const Case cases[] = {
        {"safe_limit:20", translator.t("safe.error.limit", {{"n", "20"}})},
        {"title_too_long:64", translator.t("favorites.error.tooLong", {{"n", "64"}})},
        {"server on fire", translator.t("safe.error.failed")},
    };
    openForm();
    fill("safe-key", QStringLiteral("password"));
    fill("safe-key-repeat", QStringLiteral("password"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        fill("safe-name", QStringLiteral("Name ") + QString::fromLatin1(c.refusal));
        gateway->refuse(QStringLiteral("safes:create"), QString::fromLatin1(c.refusal));
        press(QStringLiteral("new-safe-submit"));
        ASSERT_TRUE(spinUntil([&] { return texts(QStringLiteral("new-safe-sheet")).contains(c.shown); },
                              std::chrono::seconds(60)));
        EXPECT_FALSE(submittable());
        EXPECT_TRUE(shown("new-safe-sheet"));
    }
    fill("safe-name", QStringLiteral("Other"));
    EXPECT_TRUE(submittable()) << "editing the name clears the refusal";
    EXPECT_TRUE(keyring().keys.isEmpty());
}

TEST_F(SafeFormsTest, AtFiftySafesTheFormShowsTheLimitAtOnce) {
    std::vector<contracts::DmPayload> many;
    for (int i = 0; i < safes::kSafesMax; ++i) {
        contracts::DmPayload safe;
        safe.conversationId = QStringLiteral("s%1").arg(i);
        safe.kind = QStringLiteral("safe");
        safe.safe = contracts::SafeVaultMeta{};
        many.push_back(safe);
    }
    container->read(safes::safesProvider.notifier())
        .replace(json::List<contracts::DmPayload>(std::move(many)));
    openForm();
    EXPECT_TRUE(
        texts(QStringLiteral("new-safe-sheet")).contains(translator.t("safe.error.limit", {{"n", "50"}})));
    fill("safe-name", QStringLiteral("One more"));
    fill("safe-key", QStringLiteral("password"));
    fill("safe-key-repeat", QStringLiteral("password"));
    EXPECT_FALSE(submittable());
}

TEST_F(SafeFormsTest, UnlockSaysWrongUntilTheTextChangesAndOpensWithTheRightPassword) {
    const contracts::DmPayload safe = listLockedSafe();
    safes::registerSafesScreens();
    shell_slots::ShellSlotArgs args;
    args.id = safe.conversationId;
    place(shell_slots::makeShellSlot(shell_slots::ShellSlot::safeCenter, *container, args, window.get()));
    ASSERT_TRUE(waitFor("safe-unlock"));
    auto* field = find<QLineEdit>(QStringLiteral("safe-unlock-key"));
    auto* open = find<ui::AppButton>(QStringLiteral("safe-unlock-open"));
    EXPECT_FALSE(open->enabledForTap());
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(open->graphicsEffect());
    ASSERT_TRUE(dim) << "an empty field leaves Open dimmed";
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    QTest::keyClick(field, Qt::Key_Return);  // "done" on an empty field does nothing
    settle();
    EXPECT_FALSE(shown("safe-unlock-error"));
    const ui::Tokens& scheme = ui::tokensOf(field);
    EXPECT_EQ(frameColour(), scheme.accent) << "the focused field is framed in the accent";
    {
        // Inside the frame the field shows the scheme's ground, as the kit's other fields do.
        auto* group = find<ui::InputGroup>(QStringLiteral("safe-unlock-field"));
        const QImage drawn = window->grab().toImage();
        const QPoint inside = field->mapTo(window.get(), QPoint(3, field->height() / 2));
        EXPECT_EQ(drawn.pixelColor(inside * drawn.devicePixelRatio()).toRgb(), scheme.bg)
            << "the field draws a box of its own";
        EXPECT_TRUE(group);
    }

    type("safe-unlock-key", QStringLiteral("wrong-one"));
    EXPECT_EQ(open->graphicsEffect(), nullptr);
    press(QStringLiteral("safe-unlock-open"));
    EXPECT_TRUE(shown("safe-unlock-spinner")) << "a spinner while the key is derived";
    EXPECT_TRUE(open->label().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return shown("safe-unlock-error"); }, std::chrono::seconds(60)));
    EXPECT_FALSE(shown("safe-unlock-spinner"));
    EXPECT_EQ(open->label(), translator.t("safe.locked.open"));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("safe-unlock-error"))->text(),
              translator.t("safe.error.wrong"));
    EXPECT_EQ(frameColour(), scheme.danger) << "a wrong password frames the field in the scheme's danger";
    EXPECT_EQ(field->text(), QStringLiteral("wrong-one")) << "the text stays to be corrected";
    field->setCursorPosition(2);
    field->selectAll();
    settle();
    EXPECT_TRUE(shown("safe-unlock-error")) << "moving the cursor keeps the message";
    type("safe-unlock-key", QStringLiteral("right-one"));
    EXPECT_FALSE(shown("safe-unlock-error"));
    const auto fields = watchTexts({QStringLiteral("safe-unlock-key")});
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return keyring().isOpen(QStringLiteral("s1")); }, std::chrono::seconds(60)));
    EXPECT_TRUE(waitFor("safe-unlock", false)) << "the conversation takes the form's place";
    EXPECT_TRUE(fields->at(QStringLiteral("safe-unlock-key")).isEmpty()) << "the password left the field";
}

// A safe record asking 2^32 - 1 passes (days of work): the unlock refuses it at once and says why, and the
// safe stays locked.
TEST_F(SafeFormsTest, UnlockRefusesARecordAskingCostsOutOfBoundsAndSaysSo) {
    contracts::DmPayload safe = listLockedSafe();
    safe.safe->ops = 4294967295LL;
    container->read(safes::safesProvider.notifier()).replace(json::List<contracts::DmPayload>{safe});
    safes::registerSafesScreens();
    shell_slots::ShellSlotArgs args;
    args.id = safe.conversationId;
    place(shell_slots::makeShellSlot(shell_slots::ShellSlot::safeCenter, *container, args, window.get()));
    ASSERT_TRUE(waitFor("safe-unlock"));
    type("safe-unlock-key", QStringLiteral("right-one"));
    press(QStringLiteral("safe-unlock-open"));
    ASSERT_TRUE(spinUntil([&] { return shown("safe-unlock-error"); }, std::chrono::seconds(5)));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("safe-unlock-error"))->text(),
              translator.t("safe.error.costs"));
    EXPECT_NE(translator.t("safe.error.costs"), translator.t("safe.error.failed"));
    EXPECT_FALSE(shown("safe-unlock-spinner"));
    EXPECT_FALSE(keyring().isOpen(QStringLiteral("s1")));
}

TEST_F(SafeFormsTest, ACancelledCreateFormTakesThePasswordWithIt) {
    openForm();
    fill("safe-key", QStringLiteral("12345678"));
    fill("safe-key-repeat", QStringLiteral("12345678"));
    const auto fields = watchTexts({QStringLiteral("safe-key"), QStringLiteral("safe-key-repeat")});
    ASSERT_EQ(fields->at(QStringLiteral("safe-key")), QStringLiteral("12345678"));
    press(QStringLiteral("new-safe-cancel"));
    ASSERT_TRUE(waitFor("new-safe-sheet", false));
    EXPECT_TRUE(spinUntil([&] {
        return fields->at(QStringLiteral("safe-key")).isEmpty() &&
               fields->at(QStringLiteral("safe-key-repeat")).isEmpty();
    }));
}

namespace {

// The forms in the phone shell: sheet fields and sheet buttons, the same rules.
class PhoneSafeFormsTest : public SafeFormsTest {
protected:
    void SetUp() override {
        phone = true;
        SafeFormsTest::SetUp();
    }
    void tapKey(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    bool tappable(const QString& key) {
        auto* button = find<ui::PhoneSheetButton>(key);
        return button && button->enabledForTap();
    }
    void review(const char* name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            window->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
        }
    }
};

}  // namespace

TEST_F(PhoneSafeFormsTest, CreateInTheSheetThenUnlockWithASheetField) {
    openForm();
    ASSERT_TRUE(waitFor("phone-sheet"));
    for (const char* key : {"safe-name", "safe-key", "safe-key-repeat"})
        EXPECT_TRUE(find<QLineEdit>(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(tappable(QStringLiteral("new-safe-submit")));
    fill("safe-key", QStringLiteral("short"));
    ASSERT_TRUE(find(QStringLiteral("safe-key-error")));
    EXPECT_TRUE(shown("safe-key-error")) << "the sheet field's own error line";
    fill("safe-name", QStringLiteral("Trips"));
    fill("safe-key", QStringLiteral("trip-pass-1"));
    fill("safe-key-repeat", QStringLiteral("trip-pass-1"));
    EXPECT_FALSE(shown("safe-key-error"));
    EXPECT_TRUE(shown("safe-key-match"));
    ASSERT_TRUE(tappable(QStringLiteral("new-safe-submit")));
    review("safe_new_phone.png");
    gateway->replyBy(QStringLiteral("safes:create"), safeAnswer);
    tapKey(QStringLiteral("new-safe-submit"));
    ASSERT_TRUE(spinUntil([&] { return !shown("new-safe-sheet"); }, std::chrono::seconds(60)));
    EXPECT_EQ(received(QStringLiteral("safes:create")).at(0).at("payload").at("title"), "Trips");
    EXPECT_TRUE(keyring().isOpen(QStringLiteral("safe-made")));

    // The unlock form of a locked safe in the phone layout.
    const contracts::DmPayload safe = listLockedSafe();
    shell_slots::ShellSlotArgs args;
    args.id = safe.conversationId;
    place(shell_slots::makeShellSlot(shell_slots::ShellSlot::safeCenter, *container, args, window.get()));
    ASSERT_TRUE(waitFor("safe-unlock"));
    ASSERT_TRUE(find<QLineEdit>(QStringLiteral("safe-unlock-key")));
    EXPECT_TRUE(find<ui::PhoneSheetButton>(QStringLiteral("safe-unlock-open"))) << "the sheet's open button";
    EXPECT_FALSE(tappable(QStringLiteral("safe-unlock-open"))) << "nothing typed";
    type("safe-unlock-key", QStringLiteral("wrong-one"));
    ASSERT_TRUE(tappable(QStringLiteral("safe-unlock-open")));
    tapKey(QStringLiteral("safe-unlock-open"));
    ASSERT_TRUE(spinUntil([&] { return shown("safe-unlock-error"); }, std::chrono::seconds(60)));
    auto* line = find<ui::TextBox>(QStringLiteral("safe-unlock-error"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), translator.t("safe.error.wrong"));
    review("safe_unlock_phone.png");
    type("safe-unlock-key", QStringLiteral("right-one"));
    EXPECT_FALSE(shown("safe-unlock-error"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("safe-unlock-key")), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return keyring().isOpen(QStringLiteral("s1")); }, std::chrono::seconds(60)));
}

namespace {

// The delete confirmation, run as the safe menu runs it; `outcome` is set once it finished.
struct DeleteRun {
    std::shared_ptr<std::optional<bool>> outcome = std::make_shared<std::optional<bool>>();
    void start(QWidget* context, contracts::DmPayload safe) {
        auto run = [](std::shared_ptr<std::optional<bool>> out, QWidget* at,
                      contracts::DmPayload s) -> QCoro::Task<> {
            const bool done = co_await safes::confirmDeleteSafe(at, std::move(s));
            *out = done;
        };
        state::spawn(run(outcome, context, std::move(safe)), QStringLiteral("test delete"));
    }
};

class SafeDeleteTest : public SafeFormsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        phone = GetParam();
        SafeFormsTest::SetUp();
        if (HasFatalFailure()) return;
        safe.conversationId = QStringLiteral("s1");
        safe.kind = QStringLiteral("safe");
        safe.title = QStringLiteral("Vault");
        safe.safe = contracts::SafeVaultMeta{};
        container->read(safes::safesProvider.notifier()).replace(json::List<contracts::DmPayload>{safe});
    }
    void tapKey(const QString& key) {
        QWidget* w = nullptr;
        for (QWidget* each : window->findChildren<QWidget*>(key)) {
            if (each->isVisibleTo(window.get())) w = each;
        }
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Opens the confirmation, answers it with `key` and waits for the outcome.
    std::optional<bool> answer(const QString& key) {
        DeleteRun run;
        run.start(window.get(), safe);
        if (!waitFor(QStringLiteral("safe-delete-sheet"))) return std::nullopt;
        tapKey(key);
        spinUntil([&] { return run.outcome->has_value(); });
        return *run.outcome;
    }
    int listed() { return static_cast<int>(container->read(safes::safesListProvider).size()); }
    contracts::DmPayload safe;
};

}  // namespace

// In both layouts: a cancel keeps the safe and asks nothing of the server, a refused delete brings it back
// with a toast, a confirmed one removes it.
TEST_P(SafeDeleteTest, TheConfirmationDecidesAndAFailureIsExplained) {
    EXPECT_EQ(answer(QStringLiteral("safe-delete-cancel")), false);
    EXPECT_TRUE(received(QStringLiteral("safes:delete")).empty());
    EXPECT_EQ(listed(), 1);

    // Refused while the safe is on view: the home view left it when it went, and comes back to it with the
    // home coin on the safes.
    container->read(shell::homeCoinProvider);
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("s1"));
    settle();
    ASSERT_EQ(container->read(shell::mobileCoinsProvider).personal, shell::PersonalSide::safes);
    gateway->refuse(QStringLiteral("safes:delete"), QStringLiteral("no"), {.first = true});
    EXPECT_EQ(answer(QStringLiteral("safe-delete-confirm")), false);
    EXPECT_EQ(listed(), 1);
    EXPECT_TRUE(toasts.contains(translator.t("safe.delete.failed")));
    EXPECT_EQ(viewNow().view, view::AppView::homeDm);
    EXPECT_EQ(viewNow().dmId, QStringLiteral("s1")) << "the refused delete leaves the user elsewhere";
    EXPECT_EQ(container->read(shell::mobileCoinsProvider).personal, shell::PersonalSide::safes);

    gateway->reply(QStringLiteral("safes:delete"), Json::object(), {.first = true});
    EXPECT_EQ(answer(QStringLiteral("safe-delete-confirm")), true);
    EXPECT_EQ(received(QStringLiteral("safes:delete")).back().at("payload").at("conversationId"), "s1");
    EXPECT_EQ(listed(), 0);
    EXPECT_FALSE(container->read(safes::safeOfProvider(QStringLiteral("s1"))).has_value());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SafeDeleteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "phone" : "desktop"; });
