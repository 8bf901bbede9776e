#include "core/platform/file_picker.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QVariantList>

#include "core/logging/app_logger.h"
#include "core/platform/channel_client.h"

namespace talemo::platform {
namespace {

const QString kChannel = QStringLiteral("talemo/file_picker");
const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The toolkit's filter text: "images (*.png *.jpg)" per group.
QString dialogFilter(const QList<FileTypeGroup>& groups) {
    QStringList filters;
    for (const auto& g : groups) {
        QStringList patterns;
        for (const auto& e : g.extensions) patterns << QStringLiteral("*.") + e;
        filters << g.label.value_or(QStringLiteral("Files")) + QStringLiteral(" (") + patterns.join(u' ') +
                       u')';
    }
    return filters.join(QStringLiteral(";;"));
}

// The toolkit's own dialog (never the platform's), dressed in the app's colours; the chosen paths, none when
// cancelled.
QStringList toolkitDialog(QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, const QString& filter,
                          const QString& name) {
    QFileDialog dialog(nullptr, {}, {}, filter);
    dialog.setObjectName(QStringLiteral("file-picker-dialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    if (!name.isEmpty()) dialog.selectFile(name);
    FilePicker::dressDialog(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

FilePicker::Fallback toolkitDialogs() {
    return FilePicker::Fallback{
        [](const QList<FileTypeGroup>& groups) {
            return toolkitDialog(QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, dialogFilter(groups),
                                 {});
        },
        [](const QList<FileTypeGroup>& groups) {
            return toolkitDialog(QFileDialog::ExistingFile, QFileDialog::AcceptOpen, dialogFilter(groups), {})
                .value(0);
        },
        [](const QString& name) {
            return toolkitDialog(QFileDialog::AnyFile, QFileDialog::AcceptSave, {}, name).value(0);
        }};
}

std::optional<FilePicker::Fallback>& fallbackOverride() {
    static std::optional<FilePicker::Fallback> fallback;
    return fallback;
}
FilePicker::Fallback fallback() {
    return fallbackOverride().value_or(toolkitDialogs());
}

// {"label": first group's label or null, "extensions": all groups' extensions} + extra entries.
QVariantMap filterMap(const QList<FileTypeGroup>& groups) {
    QVariantList extensions;
    for (const auto& g : groups) {
        for (const auto& e : g.extensions) extensions << e;
    }
    const QVariant label =
        !groups.isEmpty() && groups.first().label ? QVariant(*groups.first().label) : QVariant();
    return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("extensions"), extensions}};
}

QVariantMap openArguments(const QList<FileTypeGroup>& groups, bool multiple) {
    QVariantMap m = filterMap(groups);
    m.insert(QStringLiteral("multiple"), multiple);
    return m;
}

QVariantMap saveArguments(const std::optional<QString>& name) {
    QVariantMap m = filterMap({});
    m.insert(QStringLiteral("suggestedName"), name ? QVariant(*name) : QVariant());
    return m;
}

std::optional<PickedFile> pickedOf(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return PickedFile{path};
}

}  // namespace

FileTypeGroup::FileTypeGroup(std::optional<QString> l, const QStringList& exts) : label(std::move(l)) {
    for (QString e : exts) {
        while (e.startsWith(u'.')) e.remove(0, 1);
        extensions << e;
    }
}

FileTypeGroup FileTypeGroup::images() {
    return FileTypeGroup(QStringLiteral("images"),
                         {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                          QStringLiteral("webp"), QStringLiteral("avif"), QStringLiteral("gif")});
}

FileTypeGroup FileTypeGroup::json() {
    return FileTypeGroup(QStringLiteral("JSON"), {QStringLiteral("json")});
}

void FilePicker::setFallback(std::optional<Fallback> replacement) {
    fallbackOverride() = std::move(replacement);
}

state::Plug<void(QWidget* dialog)> FilePicker::dialogLook;

void FilePicker::dressDialog(QWidget* dialog) {
    if (dialog) dialogLook(dialog);
}

QCoro::Task<QList<PickedFile>> FilePicker::openFiles(QList<FileTypeGroup> groups) {
    QElapsedTimer clock;
    clock.start();
    auto call =
        NativeChannels::instance().call(kChannel, QStringLiteral("open"), openArguments(groups, true));
    const ChannelReply reply = co_await std::move(call);
    if (isMissing(reply)) {
        QList<PickedFile> files;
        for (const auto& path : fallback().openFiles(groups)) {
            if (!path.isEmpty()) files << PickedFile{path};
        }
        co_return files;
    }
    if (reply.isError()) {
        warnOnPlatformError(reply, QStringLiteral("filePicker.native.readFailed[openFiles]: "));
        co_return QList<PickedFile>{};
    }
    const QVariantList entries = reply.value().toList();
    log().info(QStringLiteral("filePicker.native[openFiles]: files=") + QString::number(entries.size()) +
               QStringLiteral(" ms=") + QString::number(clock.elapsed()));
    QList<PickedFile> files;
    for (const auto& entry : entries) {
        if (auto text = channelText(entry); text && !text->isEmpty()) files << PickedFile{*text};
    }
    co_return files;
}

QCoro::Task<std::optional<PickedFile>> FilePicker::openFile(QList<FileTypeGroup> groups) {
    QElapsedTimer clock;
    clock.start();
    auto call =
        NativeChannels::instance().call(kChannel, QStringLiteral("open"), openArguments(groups, false));
    const ChannelReply reply = co_await std::move(call);
    if (isMissing(reply)) co_return pickedOf(fallback().openFile(groups));
    if (reply.isError()) {
        warnOnPlatformError(reply, QStringLiteral("filePicker.native.readFailed[openFile]: "));
        co_return std::nullopt;
    }
    const QVariantList entries = reply.value().toList();
    const QString path = entries.isEmpty() ? QString() : channelText(entries.first()).value_or(QString());
    log().info(QStringLiteral("filePicker.native[openFile]: picked=") + boolText(!path.isEmpty()) +
               QStringLiteral(" ms=") + QString::number(clock.elapsed()));
    co_return pickedOf(path);
}

QCoro::Task<std::optional<PickedFile>> FilePicker::openImage() {
    return openFile({FileTypeGroup::images()});
}

QCoro::Task<std::optional<SaveLocation>> FilePicker::getSaveLocation(std::optional<QString> suggestedName) {
    auto call =
        NativeChannels::instance().call(kChannel, QStringLiteral("save"), saveArguments(suggestedName));
    const ChannelReply reply = co_await std::move(call);
    QString path;
    if (isMissing(reply)) {
        path = fallback().save(suggestedName.value_or(QString()));
    } else if (reply.isError()) {
        warnOnPlatformError(reply, QStringLiteral("filePicker.save.failed: "));
    } else {
        path = channelText(reply.value()).value_or(QString());
    }
    if (path.isEmpty()) co_return std::nullopt;
    co_return SaveLocation{path};
}

}  // namespace talemo::platform
