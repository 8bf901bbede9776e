// The shell's slots: a registered maker wins and gets the slot's arguments; without one an area slot is a
// named card and a host slot an empty widget that lets input through; an opener without a registration
// tells the user with a notice toast.
#include "shared/shell_slots/shell_slots.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/provider_container.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;
using namespace talemo::shell;

namespace {

class ShellSlotsTest : public ::testing::Test {
protected:
    ShellSlotsTest()
        : container({i18n::i18nDataProvider.overrideWithValue(
              std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))}) {}
    ~ShellSlotsTest() override { container.dispose(); }
    state::ProviderContainer container;
    QWidget host;
};

TEST_F(ShellSlotsTest, PlaceholdersAreNamedAndRegisteredMakersWin) {
    QWidget* card = shell_slots::makeShellSlot(shell_slots::ShellSlot::chatArea, container, {}, &host);
    EXPECT_EQ(card->objectName(), QStringLiteral("shell-slot:chatArea"));
    EXPECT_FALSE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget* toaster =
        shell_slots::makeShellSlot(shell_slots::ShellSlot::voiceErrorToaster, container, {}, &host);
    EXPECT_EQ(toaster->objectName(), QStringLiteral("shell-slot:voiceErrorToaster"));
    EXPECT_TRUE(toaster->testAttribute(Qt::WA_TransparentForMouseEvents));

    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::chatArea,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* p) {
            auto* made = new QWidget(p);
            made->setObjectName(QStringLiteral("chat:") + args.channelId);
            return made;
        });
    EXPECT_TRUE(shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::chatArea));
    shell_slots::ShellSlotArgs args;
    args.channelId = QStringLiteral("c1");
    QWidget* chat = shell_slots::makeShellSlot(shell_slots::ShellSlot::chatArea, container, args, &host);
    EXPECT_EQ(chat->objectName(), QStringLiteral("chat:c1"));
    EXPECT_EQ(chat->parentWidget(), &host);
    shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::chatArea);
    EXPECT_EQ(
        shell_slots::makeShellSlot(shell_slots::ShellSlot::chatArea, container, {}, &host)->objectName(),
        QStringLiteral("shell-slot:chatArea"));
}

TEST_F(ShellSlotsTest, OpenerWithoutRegistrationShowsANotice) {
    shell_slots::openShell(shell_slots::ShellOpener::roleSettings, container, &host);
    const auto shown = container.read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, ui::StatusToastKind::notice);
    EXPECT_FALSE(shown->message.isEmpty());

    QString opened;
    shell_slots::shellOpeners.set(shell_slots::ShellOpener::roleSettings,
                                  [&](state::ProviderContainer&, QWidget*,
                                      const shell_slots::ShellSlotArgs& a) { opened = a.serverId; });
    shell_slots::openShell(shell_slots::ShellOpener::roleSettings, container, &host,
                           shell_slots::ShellSlotArgs{.serverId = QStringLiteral("s1")});
    EXPECT_EQ(opened, QStringLiteral("s1"));
    shell_slots::shellOpeners.reset(shell_slots::ShellOpener::roleSettings);
}

}  // namespace
