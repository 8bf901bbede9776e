#pragma once

// The tiles of the composer's attachment row: a file going with the next message (its picture, or its
// name and size) and a file uploading at once while a message is edited.

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "core/contracts/message.gen.h"

namespace talemo::ui {
class TextBox;
}  // namespace talemo::ui

namespace talemo::composer {

struct PendingUpload;

// One tile of the attachment row: the file's name and size, with a remove button.
class AttachmentTile : public QWidget {
public:
    AttachmentTile(const contracts::AttachmentPayload& a, int index, std::function<void()> onRemove,
                   const QImage* preview, bool sealedBytesHere, QWidget* parent);

    static QString sizeText(std::int64_t bytes);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showPicture(const QImage& frame);

    QImage picture_;
    ui::TextBox* name_ = nullptr;
};

// A tile of a file uploading at once (while a message is edited): its name, and the progress ring, or for
// a failed upload a mark and a remove button.
class PendingTile : public QWidget {
public:
    PendingTile(const PendingUpload& upload, std::function<void()> onRemove, const QString& removeTip,
                QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool failed_;
};

}  // namespace talemo::composer
