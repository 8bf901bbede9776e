#include "features/control/control_scenarios/scenario_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

#include "core/platform/atomic_file.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/file_picker.h"

namespace talemo::control {

namespace {

constexpr qsizetype kNameMaxBytes = 200;

// The longest prefix of `text` within `bytes` of UTF-8, never splitting a surrogate pair.
QString cutToBytes(const QString& text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype len = pair ? 2 : 1;
        const qsizetype size = text.mid(i, len).toUtf8().size();
        if (used + size > bytes) break;
        used += size;
        i += len;
    }
    return text.left(i);
}

}  // namespace

QString scenarioFileName(const QString& suggested) {
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString name;
    name.reserve(suggested.size());
    for (const QChar c : suggested) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) continue;
        // Direction marks, embeddings, overrides and isolates would show the name turned around in the file
        // picker and the file manager ("txt.exe" read backwards).
        if ((u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f ||
            u == 0x061c)
            continue;
        name += refused.contains(c) ? QChar(u'_') : c;
    }
    while (name.endsWith(u'.') || name.endsWith(u' ')) name.chop(1);
    while (name.startsWith(u' ')) name.remove(0, 1);
    // A name left without a stem would be hidden (".json").
    if (name.startsWith(u'.')) name.prepend(QStringLiteral("scenario"));
    const qsizetype dot = name.lastIndexOf(u'.');
    QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    if (stem.trimmed().isEmpty()) {
        stem = QStringLiteral("scenario");
        if (name.isEmpty() || ext.isEmpty()) return QStringLiteral("scenario.json");
    }
    const qsizetype extBytes = ext.toUtf8().size();
    if (extBytes >= kNameMaxBytes) return cutToBytes(stem + ext, kNameMaxBytes);
    return cutToBytes(stem, kNameMaxBytes - extBytes) + ext;
}

QCoro::Task<bool> saveScenarioFile(QString suggestedName, QString text, QString mimeType) {
    Q_UNUSED(mimeType);
    const QString name = scenarioFileName(suggestedName);
    auto asked = platform::FilePicker::getSaveLocation(name);
    const std::optional<platform::SaveLocation> at = co_await std::move(asked);
    if (!at || at->path.isEmpty()) co_return false;
    // Only the path the user chose is written.
    const QString path = at->path;
    QByteArray bytes = text.toUtf8();
    auto written = platform::FileIoQueue::run(
        [path, bytes = std::move(bytes)] { return platform::AtomicFile::write(path, bytes, 0644); });
    const QString error = co_await std::move(written);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    co_return true;
}

ScenarioFileText scenarioFileText(const QByteArray& bytes, std::int64_t limitBytes) {
    ScenarioFileText out;
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > kScenarioFileMaxBytes || (limitBytes > 0 && size > limitBytes)) {
        out.refusal = ScenarioFileText::Refusal::tooBig;
        return out;
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) {
        out.refusal = ScenarioFileText::Refusal::notUtf8;
        return out;
    }
    if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
    out.text = std::move(text);
    return out;
}

QCoro::Task<ScenarioFileText> readScenarioFile(QString path, std::int64_t limitBytes) {
    struct Read {
        QByteArray bytes;
        bool tooBig = false;
        QString error;
    };
    auto reading = platform::FileIoQueue::run([path, limitBytes] {
        Read r;
        const qint64 size = QFileInfo(path).size();
        if (size > kScenarioFileMaxBytes || (limitBytes > 0 && size > limitBytes)) {
            r.tooBig = true;
            return r;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            r.error = f.errorString();
            return r;
        }
        // One byte past the cap tells a file that grew after its size was read.
        r.bytes = f.read(kScenarioFileMaxBytes + 1);
        if (f.error() != QFileDevice::NoError) r.error = f.errorString();
        return r;
    });
    Read r = co_await std::move(reading);
    if (!r.error.isEmpty()) throw std::runtime_error(r.error.toStdString());
    if (r.tooBig) co_return ScenarioFileText{.refusal = ScenarioFileText::Refusal::tooBig};
    co_return scenarioFileText(r.bytes, limitBytes);
}

}  // namespace talemo::control
