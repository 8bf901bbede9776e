#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/state/plug.h"

class QWidget;

namespace talemo::platform {

// A filter of a file dialog: a label and extensions without their leading dots.
struct FileTypeGroup {
    std::optional<QString> label;
    QStringList extensions;

    FileTypeGroup(std::optional<QString> label, const QStringList& extensions);
    static FileTypeGroup images();  // "images": png, jpg, jpeg, webp, avif, gif
    static FileTypeGroup json();    // "JSON": json
};

struct PickedFile {
    QString path;
    friend bool operator==(const PickedFile&, const PickedFile&) = default;
};
struct SaveLocation {
    QString path;
    friend bool operator==(const SaveLocation&, const SaveLocation&) = default;
};

// The system's open and save dialogs through the host ("talemo/file_picker"), or the toolkit's own
// dialogs when the host has no such channel. A cancelled dialog and a failed one both give an empty
// result (a failure with a WARNING line). Callers wrap a dialog in NativeModal::run.
class FilePicker {
public:
    static QCoro::Task<QList<PickedFile>> openFiles(QList<FileTypeGroup> acceptedTypeGroups = {});
    static QCoro::Task<std::optional<PickedFile>> openFile(QList<FileTypeGroup> acceptedTypeGroups = {});
    static QCoro::Task<std::optional<PickedFile>> openImage();
    static QCoro::Task<std::optional<SaveLocation>> getSaveLocation(std::optional<QString> suggestedName);

    // The dialogs used where the host has none (QFileDialog unless replaced, for tests).
    struct Fallback {
        std::function<QStringList(const QList<FileTypeGroup>&)> openFiles;
        std::function<QString(const QList<FileTypeGroup>&)> openFile;
        std::function<QString(const QString& suggestedName)> save;
    };
    static void setFallback(std::optional<Fallback> fallback);

    // How a toolkit file dialog is dressed before it shows (the app gives it the window's scheme colours);
    // without one it keeps the toolkit's look.
    static state::Plug<void(QWidget* dialog)> dialogLook;
    static void dressDialog(QWidget* dialog);
};

}  // namespace talemo::platform
