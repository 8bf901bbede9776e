#include "core/net/rest/multipart_form.h"

#include <QMimeDatabase>
#include <algorithm>

#include "core/platform/random_hex.h"

namespace talemo::net {
namespace {

// Quotes a parameter value of a part header: CR, LF and '"' are percent-encoded, as browsers send them.
QByteArray quoted(const QString& value) {
    QByteArray out = value.toUtf8();
    out.replace("\r", "%0D").replace("\n", "%0A").replace("\"", "%22");
    return '"' + out + '"';
}

// Reads the segments one after the other; a file that ends early fails the read.
class MultipartBodyDevice final : public QIODevice {
public:
    explicit MultipartBodyDevice(std::vector<MultipartForm::Segment> segments)
        : segments_(std::move(segments)) {
        for (const auto& s : segments_) remaining_ += s.length;
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return remaining_ == 0 && QIODevice::bytesAvailable() == 0; }
    qint64 bytesAvailable() const override { return remaining_ + QIODevice::bytesAvailable(); }
    bool openFiles() {
        for (auto& s : segments_) {
            if (!s.open) continue;
            auto device = s.open();
            if (!device) return false;
            devices_.push_back(std::move(device));
        }
        return QIODevice::open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 done = 0;
        while (done < maxSize && index_ < segments_.size()) {
            auto& s = segments_[index_];
            const qint64 left = s.length - offset_;
            if (left <= 0) {
                ++index_;
                offset_ = 0;
                if (s.open) ++deviceIndex_;
                continue;
            }
            const qint64 want = std::min(left, maxSize - done);
            qint64 got = 0;
            if (s.open) {
                got = devices_[deviceIndex_]->read(data + done, want);
                if (got <= 0) {
                    setErrorString(QStringLiteral("upload: the file ended before its length"));
                    return done > 0 ? done : -1;
                }
            } else {
                std::copy_n(s.bytes.constData() + offset_, want, data + done);
                got = want;
            }
            offset_ += got;
            done += got;
            remaining_ -= got;
        }
        if (done == 0 && remaining_ == 0) return -1;
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::vector<MultipartForm::Segment> segments_;
    std::vector<std::unique_ptr<QIODevice>> devices_;
    size_t index_ = 0;
    size_t deviceIndex_ = 0;
    qint64 offset_ = 0;
    qint64 remaining_ = 0;
};

}  // namespace

MultipartForm::MultipartForm() {
    boundary_ = "talemo-boundary-" + platform::randomHex(16).toLatin1();
}

void MultipartForm::addHead(const QByteArray& head) {
    segments_.push_back(Segment{head, {}, head.size()});
}

void MultipartForm::addField(const QString& name, const QString& value) {
    const QByteArray value8 = value.toUtf8();
    addHead("--" + boundary_ + "\r\ncontent-disposition: form-data; name=" + quoted(name) + "\r\n\r\n" +
            value8 + "\r\n");
}

void MultipartForm::addFile(const QString& name, const QString& filename, const QString& contentType,
                            Opener open, qint64 length) {
    addHead("--" + boundary_ + "\r\ncontent-disposition: form-data; name=" + quoted(name) +
            "; filename=" + quoted(filename) + "\r\ncontent-type: " + contentType.toUtf8() + "\r\n\r\n");
    segments_.push_back(Segment{{}, std::move(open), length});
    addHead("\r\n");
}

void MultipartForm::addBytes(const QString& name, const QString& filename, const QString& contentType,
                             const QByteArray& bytes) {
    addHead("--" + boundary_ + "\r\ncontent-disposition: form-data; name=" + quoted(name) + "; filename=" +
            quoted(filename) + "\r\ncontent-type: " + contentType.toUtf8() + "\r\n\r\n" + bytes + "\r\n");
}

QByteArray MultipartForm::contentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

qint64 MultipartForm::length() const {
    qint64 total = boundary_.size() + 6;  // "--" boundary "--\r\n"
    for (const auto& s : segments_) total += s.length;
    return total;
}

std::unique_ptr<QIODevice> MultipartForm::open() const {
    std::vector<Segment> segments = segments_;
    const QByteArray closing = "--" + boundary_ + "--\r\n";
    segments.push_back(Segment{closing, {}, closing.size()});
    auto device = std::make_unique<MultipartBodyDevice>(std::move(segments));
    if (!device->openFiles()) return nullptr;
    return device;
}

QString MultipartForm::contentTypeFor(const QString& filename) {
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(filename, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return QStringLiteral("application/octet-stream");
    return type.name();
}

}  // namespace talemo::net
