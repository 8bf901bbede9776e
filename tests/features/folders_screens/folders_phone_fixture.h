#pragma once

// The folder screens on the phone: beside the desktop sidebar of the friends world (in process), a 390 × 844
// window in the phone shell's mode with the folder tabs at its top, sharing the account's container.

#include <QLineEdit>

#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/folders/screens/folder_tabs.h"
#include "features/rail/rail_layout_controller.h"
#include "features/servers/servers_controller.h"
#include "folders_fixture.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::test {

class PhoneFoldersTest : public FoldersScreensTest {
protected:
    void SetUp() override {
        FoldersScreensTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ui::presentAdaptiveMenusAsSheets();
        loadDemoFolders();
        phone = std::make_unique<QWidget>();
        phone->resize(390, 844);
        ui::Env& env = ui::installEnv(phone.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kDemoMe);
        platform::setShellModeScope(phone.get(), platform::ShellMode::mobile);
        ui::installPhoneKeyboardScope(phone.get());
        tabs = new folders::DmFolderTabs(phone.get());
        tabs->setGeometry(0, 56, 390, tabs->height());
        phone->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(phone.get()));
        settle();
        ASSERT_TRUE(waitOnPhone(QStringLiteral("folder-tab:folder-unread")));
    }
    void TearDown() override {
        phone.reset();
        ui::phoneMenuPresenter.reset();
        FoldersScreensTest::TearDown();
    }

    template <class W = QWidget>
    W* onPhone(const QString& key) const {
        return phone->findChild<W*>(key);
    }
    bool waitOnPhone(const QString& key, bool shown = true) {
        return spinUntil([&] {
            settle();
            QWidget* w = onPhone(key);
            return shown ? (w && w->isVisibleTo(phone.get())) : (!w || !w->isVisibleTo(phone.get()));
        });
    }
    // Holds the widget pressed until the long press fires, then lets go.
    void longPress(const QString& key) {
        QWidget* w = onPhone(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
        clock.advance(std::chrono::milliseconds(ui::ContextPress::kLongPressMs + 10));
        settle();
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void press(const QString& key) {
        QWidget* w = onPhone(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void rightClickOnPhone(const QString& key) {
        QWidget* w = onPhone(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center());
        settle();
    }
    // Lets the tap guard that follows a closed phone menu run out.
    void afterMenu() {
        clock.advance(std::chrono::milliseconds(500));
        settle();
    }
    // Opens a task on the phone and keeps its outcome.
    template <class T>
    std::shared_ptr<std::optional<std::optional<T>>> run(QCoro::Task<std::optional<T>> task) {
        auto out = std::make_shared<std::optional<std::optional<T>>>();
        auto keep = [](QCoro::Task<std::optional<T>> task,
                       std::shared_ptr<std::optional<std::optional<T>>> out) -> QCoro::Task<> {
            *out = co_await task;
        };
        state::spawn(keep(std::move(task), out));
        return out;
    }
    // Three servers, two of them in the folder "F1" named "Fun" with a colour, as the server pushes them.
    void railWorld() {
        std::vector<contracts::ServerPayload> list;
        for (const auto& [id, name] : std::vector<std::pair<const char*, const char*>>{
                 {"games", "Gaming"}, {"music", "Music"}, {"study", "Study"}}) {
            contracts::ServerPayload s;
            s.id = QString::fromLatin1(id);
            s.name = QString::fromLatin1(name);
            list.push_back(s);
        }
        container->read(servers::serversControllerProvider.notifier()).applyServers(list);
        subs.push_back(container->listen(rail::railLayoutControllerProvider, [](auto*, auto&) {}));
        push(QStringLiteral("servers:layout:updated"),
             {{"items", Json::array({{{"folder",
                                       {{"id", "F1"},
                                        {"name", "Fun"},
                                        {"color", "#67AAED"},
                                        {"serverIds", Json::array({"games", "music"})}}}},
                                     {{"serverId", "study"}}})}});
        ASSERT_TRUE(spinUntil([&] {
            return container->read(rail::railFolderEntryProvider(QStringLiteral("F1"))).has_value();
        }));
    }
    QString textOf(const QString& key) {
        auto* box = onPhone<ui::TextBox>(key);
        return box ? box->text() : QString();
    }

    std::unique_ptr<QWidget> phone;
    folders::DmFolderTabs* tabs = nullptr;
};

}  // namespace talemo::test
