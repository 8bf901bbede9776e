#include "features/control/control_scenarios/scenario_file.h"

#include <QTextBoundaryFinder>
#include <stdexcept>

#include "core/platform/atomic_file.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/file_picker.h"

namespace talemo::control {

QString scenarioFileName(const QString& suggested) {
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString name = suggested;
    for (QChar& c : name)
        if (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'_';
    for (qsizetype i = 0; i < name.size() && name[i] == u'.'; ++i) name[i] = u'_';
    if (name.toUtf8().size() <= 255) return name;
    // Cut on a character boundary.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype cut = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (name.left(at).toUtf8().size() > 255) break;
        cut = at;
    }
    return name.left(cut);
}

QCoro::Task<bool> saveScenarioFile(QString suggestedName, QString text, QString mimeType) {
    Q_UNUSED(mimeType);
    const QString name = scenarioFileName(suggestedName);
    auto asked = platform::FilePicker::getSaveLocation(name);
    const std::optional<platform::SaveLocation> at = co_await std::move(asked);
    if (!at || at->path.isEmpty()) co_return false;
    const QString path = at->path;
    QByteArray bytes = text.toUtf8();
    auto written = platform::FileIoQueue::run(
        [path, bytes = std::move(bytes)] { return platform::AtomicFile::write(path, bytes, 0644); });
    const QString error = co_await std::move(written);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    co_return true;
}

}  // namespace talemo::control
