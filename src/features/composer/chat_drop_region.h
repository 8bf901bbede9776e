#pragma once

// ChatDropRegion: files dragged from the desktop onto the chat that holds a composer go to that composer.
// While a drag is over the chat an overlay names it; a drop reads every item (local file URIs, else the
// file formats of images, videos, PDF and ZIP in memory) and hands the files over.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "features/conversations/data/dropped_files.h"

class QMimeData;

namespace talemo::composer {

using conversations::DroppedFile;

// Every file the drop holds, in order: local file URIs first (others skipped), else the first offered of
// the twelve file formats as bytes.
std::vector<DroppedFile> readDroppedFiles(const QMimeData& data);

class ChatDropRegion : public QObject {
public:
    // Covers `area` (the chat); `label` names it in the overlay; `onFiles` gets what was dropped and
    // `onNothing` is called for a drop without a readable file.
    ChatDropRegion(QWidget* area, QString label, std::function<void(std::vector<DroppedFile>)> onFiles,
                   std::function<void()> onNothing);
    ~ChatDropRegion() override;

    QWidget* overlay() const { return overlay_; }
    void setLabel(const QString& label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOverlay(bool on);

    QPointer<QWidget> area_;
    QPointer<QWidget> overlay_;
    QString label_;
    std::function<void(std::vector<DroppedFile>)> onFiles_;
    std::function<void()> onNothing_;
    QString verdict_;
};

}  // namespace talemo::composer
