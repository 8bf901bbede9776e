// Runs inside dbus-run-session: a fake file chooser portal on the private session bus stands in for the
// desktop's; without it the host's own dialog opens in the window's colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QUrl>

#include "core/platform/file_picker.h"
#include "core/platform/native_channels.h"
#include "host_channels.h"
#include "run_task.h"

namespace talemo::runner {
namespace {

using platform::ChannelReply;
using platform::NativeChannels;
using test::runTask;
using test::spinUntil;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// The FileChooser interface of a portal: a call is answered at once with its request object, and the
// choice (`response`, `uris`) follows as that object's Response signal.
class FakeChooser : public QDBusVirtualObject {
public:
    FakeChooser(uint response, QStringList uris)
        : response_(response),
          uris_(std::move(uris)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-chooser"))) {
        EXPECT_TRUE(bus_.isConnected());
        EXPECT_TRUE(bus_.registerVirtualObject(kPath, this));
        EXPECT_TRUE(bus_.registerService(kService));
    }
    ~FakeChooser() override {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-chooser"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface) return false;
        method = message.member();
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        optionKeys = options.keys();
        multiple = options.value(QStringLiteral("multiple")).toBool();
        QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                               options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QDBusMessage response = QDBusMessage::createSignal(
            handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << response_ << QVariantMap{{QStringLiteral("uris"), uris_}};
        connection.send(response);
        return true;
    }

    QString method;
    QStringList optionKeys;
    bool multiple = false;

private:
    uint response_;
    QStringList uris_;
    QDBusConnection bus_;
};

QVariant pick(const QVariantMap& arguments) {
    const ChannelReply reply =
        runTask(NativeChannels::instance().call("talemo/file_picker", "open", arguments));
    EXPECT_TRUE(reply.isValue());
    return reply.value();
}

TEST(FileChooserPortal, TheFilesChosenInThePortalAreTheAnswer) {
    FakeChooser portal(0, {QUrl::fromLocalFile(QStringLiteral("/tmp/one.png")).toString(),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/two.png")).toString(),
                           QStringLiteral("https://example.invalid/remote.png")});
    QTemporaryDir dir;
    HostChannels channels(
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
    const QVariant chosen = pick({{QStringLiteral("multiple"), true},
                                  {QStringLiteral("label"), QStringLiteral("images")},
                                  {QStringLiteral("extensions"), QVariantList{QStringLiteral("png")}}});
    EXPECT_EQ(chosen.toStringList(),
              (QStringList{QStringLiteral("/tmp/one.png"), QStringLiteral("/tmp/two.png")}));
    EXPECT_EQ(portal.method, QStringLiteral("OpenFile"));
    EXPECT_TRUE(portal.multiple);
    EXPECT_TRUE(portal.optionKeys.contains(QStringLiteral("filters")));
    // No dialog of the toolkit came up meanwhile.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QFileDialog*>(w));
}

TEST(FileChooserPortal, ACancelledChoiceGivesNothing) {
    FakeChooser portal(1, {});
    QTemporaryDir dir;
    HostChannels channels(
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
    EXPECT_TRUE(pick({}).toStringList().isEmpty());
}

TEST(FileChooserPortal, WithoutAPortalTheHostsDialogOpensInTheWindowsColours) {
    QTemporaryDir dir;
    HostChannels channels(
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
    QWidget window;
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x22, 0x25));
    dark.setColor(QPalette::Base, QColor(0x2b, 0x2d, 0x31));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    window.setPalette(dark);
    window.show();
    // The app dresses the toolkit dialog in its scheme; here the scheme is the window's dark palette.
    platform::FilePicker::dialogLook.set([dark](QWidget* d) { d->setPalette(dark); });
    auto asking = NativeChannels::instance().call("talemo/file_picker", "open", QVariantMap{});
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    })) << "no dialog without a portal";
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        dialog->resize(760, 480);
        QApplication::processEvents();
        dialog->grab().save(review + QStringLiteral("/host_file_dialog.png"));
    }
    EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(0x20, 0x22, 0x25));
    EXPECT_EQ(dialog->palette().color(QPalette::Base), QColor(0x2b, 0x2d, 0x31));
    dialog->reject();
    platform::FilePicker::dialogLook.reset();
    const ChannelReply reply = runTask(std::move(asking));
    EXPECT_TRUE(reply.isValue());
    EXPECT_TRUE(reply.value().toStringList().isEmpty());
}

}  // namespace
}  // namespace talemo::runner
