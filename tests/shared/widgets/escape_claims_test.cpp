#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "kit_fixture.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"

namespace talemo::test {
namespace {

using ui::EscapeClaims;

TEST(EscapeClaims, DropTakesEffectAfterTheMicrotask) {
    int owner = 0;
    EscapeClaims::hold(&owner);
    EXPECT_TRUE(EscapeClaims::any());
    EscapeClaims::drop(&owner);
    EXPECT_TRUE(EscapeClaims::any()) << "later handlers of the same event still see the claim";
    state::drainMicrotasks();
    EXPECT_FALSE(EscapeClaims::any());
}

TEST(EscapeClaims, HoldAgainBeforeTheMicrotaskKeepsTheClaim) {
    int owner = 0;
    EscapeClaims::hold(&owner);
    EscapeClaims::drop(&owner);
    EscapeClaims::hold(&owner);
    state::drainMicrotasks();
    EXPECT_TRUE(EscapeClaims::any());
    EscapeClaims::hold(&owner, false);
    state::drainMicrotasks();
    EXPECT_FALSE(EscapeClaims::any());
}

TEST(EscapeClaims, DropWithoutAClaimIsHarmless) {
    int owner = 0;
    int other = 0;
    EscapeClaims::hold(&other);
    EscapeClaims::drop(&owner);
    state::drainMicrotasks();
    EXPECT_TRUE(EscapeClaims::any());
    EscapeClaims::drop(&other);
    state::drainMicrotasks();
    EXPECT_FALSE(EscapeClaims::any());
}

TEST(EscapeClaims, EscapeDownIsOnlyAFreshPress) {
    const struct {
        QEvent::Type type;
        int key;
        bool repeat;
        bool down;
    } cases[] = {
        {QEvent::KeyPress, Qt::Key_Escape, false, true},
        {QEvent::KeyPress, Qt::Key_Escape, true, false},
        {QEvent::KeyRelease, Qt::Key_Escape, false, false},
        {QEvent::KeyPress, Qt::Key_Enter, false, false},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(c.type, c.key, Qt::NoModifier, QString(), c.repeat);
        EXPECT_EQ(ui::isEscapeDown(event), c.down);
    }
}

class LateEscape : public KitTest {};

TEST_F(LateEscape, NotFreeUnderAnotherLayerOrAClaim) {
    auto* base = new QWidget(window.get());
    EXPECT_TRUE(ui::lateEscapeIsFree(base));
    auto* layer = new ui::Layer("page");
    layers().push(layer);
    EXPECT_FALSE(ui::lateEscapeIsFree(base)) << "covered by a layer";
    EXPECT_TRUE(ui::lateEscapeIsFree(layer));
    int owner = 0;
    EscapeClaims::hold(&owner);
    EXPECT_FALSE(ui::lateEscapeIsFree(layer));
    EscapeClaims::drop(&owner);
    state::drainMicrotasks();
    layer->close();
    EXPECT_TRUE(ui::lateEscapeIsFree(base));
}

TEST_F(LateEscape, KeyboardRectangleLivesOneTurn) {
    ui::ContextMenuKeyboard::open(QRect(10, 10, 50, 20));
    EXPECT_EQ(ui::ContextMenuKeyboard::take(), QRect(10, 10, 50, 20));
    EXPECT_EQ(ui::ContextMenuKeyboard::take(), std::nullopt) << "taken once";
    ui::ContextMenuKeyboard::open(QRect(10, 10, 50, 20));
    settle();
    EXPECT_EQ(ui::ContextMenuKeyboard::take(), std::nullopt) << "gone after the turn";
}

// The key route's two kinds of handlers over real key presses of the window: early handlers see every
// press once, late ones only what no focused widget took, and the first late handler that takes a press
// is the only one to act on it.
class KeyRoute : public KitTest {
protected:
    void TearDown() override {
        for (int id : ids) ui::HardwareKeyboard::remove(id);
        KitTest::TearDown();
    }
    std::vector<int> ids;
};

TEST_F(KeyRoute, LateHandlersGetWhatNoFocusedWidgetTookOnce) {
    auto* field = new QLineEdit(window.get());
    auto* plain = new QWidget(window.get());
    plain->setFocusPolicy(Qt::StrongFocus);
    plain->setGeometry(0, 40, 50, 20);
    field->show();
    plain->show();
    settle();
    QStringList early, first, second;
    bool ownWindow = true;
    ids.push_back(ui::HardwareKeyboard::add([&](const QKeyEvent& e) {
        if (e.type() == QEvent::KeyPress) early << e.text();
        return false;
    }));
    ids.push_back(ui::HardwareKeyboard::addLate([&](const QKeyEvent& e) {
        ownWindow = ownWindow && ui::HardwareKeyboard::keyWindow() == window.get();
        first << e.text();
        // Takes the letter a only.
        return e.text() == QStringLiteral("a");
    }));
    ids.push_back(ui::HardwareKeyboard::addLate([&](const QKeyEvent& e) {
        EXPECT_FALSE(ui::HardwareKeyboard::isLastTaken(e));
        second << e.text();
        return true;
    }));
    const struct {
        QWidget* focus;  // null: nothing has the focus
        char key;
        bool late;   // reaches the late handlers
        bool taken;  // the first late handler takes it, so the second never sees it
    } cases[] = {
        {nullptr, 'a', true, true}, {nullptr, 'b', true, false}, {field, 'a', false, false},
        {plain, 'a', true, true},   {plain, 'c', true, false},
    };
    for (const auto& c : cases) {
        if (QWidget* had = QApplication::focusWidget()) had->clearFocus();
        if (c.focus) c.focus->setFocus();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), c.focus);
        early.clear();
        first.clear();
        second.clear();
        QTest::keyClick(window->windowHandle(), c.key);
        settle();
        const QString text(QChar::fromLatin1(c.key));
        SCOPED_TRACE(text.toStdString() + (c.focus == field ? " in the field"
                                           : c.focus        ? " on a widget"
                                                            : ""));
        EXPECT_EQ(early, QStringList{text}) << "early handlers see each press once";
        EXPECT_EQ(first, c.late ? QStringList{text} : QStringList{});
        EXPECT_EQ(second, c.late && !c.taken ? QStringList{text} : QStringList{});
    }
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_TRUE(ownWindow);
    EXPECT_EQ(ui::HardwareKeyboard::keyWindow(), nullptr) << "outside an offer";
}

}  // namespace
}  // namespace talemo::test
