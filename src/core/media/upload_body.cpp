#include "core/media/upload_body.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/platform/file_io_queue.h"

namespace talemo::media {

namespace {

// A file streamed with patches applied to the bytes as they pass.
class PatchedFile : public QIODevice {
public:
    PatchedFile(const QString& path, std::shared_ptr<const std::vector<MetaPatch>> patches)
        : file_(path), patcher_(std::move(patches)) {}

    bool open(OpenMode mode) override {
        if (mode != ReadOnly || !file_.open(ReadOnly)) return false;
        return QIODevice::open(ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return file_.bytesAvailable() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return file_.atEnd() && QIODevice::bytesAvailable() == 0; }
    void close() override {
        file_.close();
        QIODevice::close();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 got = file_.read(data, maxSize);
        if (got > 0) patcher_.apply(data, got);
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile file_;
    MetaPatcher patcher_;
};

QString skipLine(std::optional<MetaFormat> format, const QString& reason) {
    return QStringLiteral("meta.strip skip ") + QString::fromLatin1(format ? metaFormatName(*format) : "?") +
           QLatin1Char(' ') + reason;
}

// The body and the line to log about it (logged by the caller on its own thread).
struct Prepared {
    UploadBody body;
    QString logLine;
};

QByteArray readRange(QFile& file, qint64 start, qint64 end) {
    if (!file.seek(start)) throw std::runtime_error("cannot seek");
    QByteArray bytes = file.read(end - start);
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

Prepared prepareUploadBody(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        throw std::runtime_error(("upload: cannot read " + path).toStdString());
    }
    UploadBody plain;
    plain.length = info.size();
    plain.open = [path]() -> std::unique_ptr<QIODevice> {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) return nullptr;
        return file;
    };
    if (plain.length < 16) return {plain, {}};

    std::optional<MetaFormat> format;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        format = metaFormatOf(readRange(file, 0, std::min<qint64>(plain.length, 64)));
        if (!format) return {plain, {}};
        if (*format != MetaFormat::isobmff) {
            if (plain.length > kMaxInMemory) {
                return {plain, skipLine(format, QStringLiteral("too large"))};
            }
            const QByteArray whole = readRange(file, 0, plain.length);
            if (whole.size() != plain.length) throw std::runtime_error("short read");
            const auto stripped = stripImageMetadata(whole);
            if (!stripped) return {plain, {}};
            const QString line = QStringLiteral("meta.strip %1 %2\u2192%3")
                                     .arg(QString::fromLatin1(metaFormatName(*format)))
                                     .arg(plain.length)
                                     .arg(stripped->size());
            UploadBody body;
            body.length = stripped->size();
            body.changed = true;
            body.open = [bytes = *stripped]() -> std::unique_ptr<QIODevice> {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData(bytes);
                buffer->open(QIODevice::ReadOnly);
                return buffer;
            };
            return {body, line};
        }
        auto patches = std::make_shared<const std::vector<MetaPatch>>(isobmffPatches(
            plain.length, [&file](qint64 start, qint64 end) { return readRange(file, start, end); }));
        if (patches->empty()) return {plain, {}};
        const QString line =
            QStringLiteral("meta.strip isobmff %1 patches=%2").arg(plain.length).arg(patches->size());
        UploadBody body;
        body.length = plain.length;
        body.changed = true;
        body.open = [path, patches]() -> std::unique_ptr<QIODevice> {
            auto device = std::make_unique<PatchedFile>(path, patches);
            if (!device->open(QIODevice::ReadOnly)) return nullptr;
            return device;
        };
        return {body, line};
    } catch (const std::exception& error) {
        return {plain, skipLine(format, QString::fromUtf8(error.what()))};
    }
}

}  // namespace

UploadBody uploadBodyOf(const QString& path) {
    Prepared prepared = prepareUploadBody(path);
    if (!prepared.logLine.isEmpty()) logging::AppLogger::root().info(prepared.logLine);
    return prepared.body;
}

QCoro::Task<UploadBody> readUploadBody(QString path) {
    auto job = platform::FileIoQueue::run([path] { return prepareUploadBody(path); });
    Prepared prepared = co_await std::move(job);
    if (!prepared.logLine.isEmpty()) logging::AppLogger::root().info(prepared.logLine);
    co_return prepared.body;
}

}  // namespace talemo::media
