#include <QKeyEvent>

#include "kit_fixture.h"
#include "shared/widgets/kit/escape_claims.h"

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

}  // namespace
}  // namespace talemo::test
