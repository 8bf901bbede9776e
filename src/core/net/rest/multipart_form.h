#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace talemo::net {

// A multipart/form-data body (RFC 7578) with a random boundary: text fields and file parts in the order
// they were added. File parts are streamed from their openers with their exact lengths; `open` gives a new
// stream of the whole body each time, opening every file anew.
class MultipartForm {
public:
    using Opener = std::function<std::unique_ptr<QIODevice>()>;

    MultipartForm();

    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& filename, const QString& contentType, Opener open,
                 qint64 length);
    void addBytes(const QString& name, const QString& filename, const QString& contentType,
                  const QByteArray& bytes);

    // "multipart/form-data; boundary=..."
    QByteArray contentType() const;
    qint64 length() const;
    // A stream of the whole body; none when a file cannot be opened.
    std::unique_ptr<QIODevice> open() const;

    // The content type for a file name: the common MIME type of its extension, else
    // "application/octet-stream".
    static QString contentTypeFor(const QString& filename);

    struct Segment {
        QByteArray bytes;  // used when `open` is empty
        Opener open;
        qint64 length = 0;
    };

private:
    void addHead(const QByteArray& head);

    QByteArray boundary_;
    std::vector<Segment> segments_;
};

}  // namespace talemo::net
