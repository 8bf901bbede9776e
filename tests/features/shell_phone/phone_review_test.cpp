// Review pictures of the phone shell over the demo world, for a person to look at (not compared by the
// test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry phone.review runs this suite under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "features/conversations/data/conversation_data.h"
#include "features/shell/phone/mobile_root_chrome.h"
#include "features/shell/phone/push_off_plaque.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "phone_shell_fixture.h"
#include "read_states.h"
#include "review_support.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_dock.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"

using namespace talemo;
using namespace talemo::shell;
using namespace talemo::ui;

namespace {

class PhoneReview : public test::PhoneShellTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        PhoneShellTest::SetUp();
        test::addReviewGround(window.get());
    }
    void save(const QString& name) {
        for (int i = 0; i < 3; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(test::writeReviewPicture(window->grab(), dir, name));
    }
    QString dir;
};

}  // namespace

TEST_F(PhoneReview, Tabs) {
    conversations::ReadStateState counts = test::readStates({{"dm-erin", 3}, {"conv-320", 5, 2, "320"}});
    container->read(conversations::readStateControllerProvider.notifier()).setState(counts);
    save(QStringLiteral("phone_chats"));
    tapTab(MobileTab::servers);
    save(QStringLiteral("phone_servers"));
    tapTab(MobileTab::ai);
    save(QStringLiteral("phone_ai"));
    tapTab(MobileTab::me);
    save(QStringLiteral("phone_me"));
    tapTab(MobileTab::chats);
    view().selectDm(QStringLiteral("dm-erin"));
    save(QStringLiteral("phone_chat_page"));
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    tapTab(MobileTab::chats);
    tapTab(MobileTab::chats);
    save(QStringLiteral("phone_favorites_light"));
}

TEST_F(PhoneReview, VoiceBar) {
    voice::VoiceUiState s;
    s.active =
        voice::ActiveVoiceChannel{QStringLiteral("201"), QStringLiteral("Lounge"), QStringLiteral("300")};
    s.connection = voice::VoiceConnectionState::connected;
    s.serverNode =
        contracts::VoiceServerNode{.id = QStringLiteral("node-1"), .region = QStringLiteral("Frankfurt")};
    s.muted = true;
    container->read(voice::voiceControllerProvider.notifier()).setState(s);
    save(QStringLiteral("phone_voice_bar"));
    auto& auth = container->read(accounts::authControllerProvider.notifier());
    auto away = auth.state();
    if (away.user) away.user->status = QStringLiteral("idle");
    auth.setState(away);
    container->read(voice::voiceControllerProvider.notifier()).setState(s);
    save(QStringLiteral("phone_voice_bar_afk"));
}

TEST_F(PhoneReview, SheetMenuDockAndPlaque) {
    ui::Layer* sheet = openPhoneSheet(
        window.get(),
        [](ui::Layer& layer) {
            auto* cancel = new PhoneSheetButton(QStringLiteral("Cancel"), PhoneSheetButtonKind::outline,
                                                [&layer] { layer.close(false); });
            auto* remove = new PhoneSheetButton(
                QStringLiteral("Delete"), PhoneSheetButtonKind::danger, [&layer] { layer.close(true); },
                ui::AppIconName::trash, 17);
            return new PhoneConfirmSheetBody(
                ui::AppIconName::trash, QStringLiteral("Delete the safe?"),
                QStringLiteral("Its messages are gone for good on every device."), cancel, remove);
        },
        QStringLiteral("safe-delete-sheet"));
    save(QStringLiteral("phone_sheet_confirm"));
    sheet->close();
    ui::Layer* form = openPhoneSheet(
        window.get(),
        [](ui::Layer&) {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(14);
            column->addWidget(new PhoneSheetField(
                {.label = QStringLiteral("Folder name"), .hint = QStringLiteral("Work")}));
            auto* bad = new PhoneSheetField({.label = QStringLiteral("Password"), .secret = true});
            bad->setError(QStringLiteral("At least 8 characters"));
            column->addWidget(bad);
            return body;
        },
        QStringLiteral("folder-editor"),
        {.head =
             [](ui::Layer&) {
                 return new PhoneSheetHeader(
                     new ui::AppIcon(ui::AppIconName::folderSimple, 24, QColor("#8ab4ff")),
                     QStringLiteral("New folder"), QStringLiteral("Group your chats"));
             },
         .foot =
             [](ui::Layer& layer) {
                 auto* save = new PhoneSheetButton(QStringLiteral("Create"), PhoneSheetButtonKind::main,
                                                   [&layer] { layer.close(true); });
                 auto* cancel = new PhoneSheetButton(QStringLiteral("Cancel"), PhoneSheetButtonKind::text,
                                                     [&layer] { layer.close(false); });
                 return makePhoneSheetButtonPair(cancel, save, 354);
             }});
    save(QStringLiteral("phone_sheet_form"));
    form->close();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    ui::Layer* menu = openPhoneMenu(
        window.get(), QRectF(origin + QPointF(200, 300), QSizeF(170, 48)),
        [](ui::Layer&) {
            return makePhoneMenuColumn(
                {makePhoneMenuItem(
                     {.label = QStringLiteral("Pin"), .onTap = [] {}, .icon = ui::AppIconName::pin}),
                 makePhoneMenuItem({.label = QStringLiteral("Mute"),
                                    .onTap = [] {},
                                    .icon = ui::AppIconName::bellSlashFill}),
                 makePhoneMenuDivider(),
                 makePhoneMenuItem({.label = QStringLiteral("Delete chat"),
                                    .onTap = [] {},
                                    .icon = ui::AppIconName::trash,
                                    .danger = true})});
        },
        QStringLiteral("test-menu"), 248, {.alignEnd = true, .dim = QRectF(origin, QSizeF(390, 844))});
    save(QStringLiteral("phone_menu"));
    menu->close();

    auto* page = new test::ReviewGround;
    page->setParent(window.get());
    page->setGeometry(window->rect());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 16, 0, 0);
    auto* plaque = new PushOffPlaque(QMargins(16, 0, 16, 0), page);
    column->addWidget(plaque);
    column->addStretch();
    auto* zone = new PhoneDockSendZone;
    auto* zoneColumn = new QVBoxLayout(zone);
    zoneColumn->setContentsMargins(12, 8, 12, 0);
    zoneColumn->addWidget(new PhoneDockRow(
        {.hint = QStringLiteral("Message"), .actionLabel = QStringLiteral("Send"), .onSend = [] {}}));
    column->addWidget(new PhoneDockInset(zone));
    page->show();
    page->raise();
    save(QStringLiteral("phone_dock_plaque"));
}
