#pragma once

// Scenario files: saving a scenario or a text to a file the user picks (the suggested name cleaned of the
// characters file systems refuse, the save dialog, then an atomic write of the UTF-8 bytes off the UI
// thread), and reading a scenario file the user picked (its size checked first, read off the UI thread,
// decoded as strict UTF-8).

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>

namespace talemo::control {

// The suggested name as it is offered: \ / : * ? " < > | become "_", control characters and trailing dots
// go, a name without a stem gets "scenario" (".json" gives "scenario.json"); at most 200 bytes of UTF-8, cut
// on a code point before the extension.
QString scenarioFileName(const QString& suggested);

// True when the file was written, false when the user declined. A failed write fails with its reason
// (std::runtime_error).
QCoro::Task<bool> saveScenarioFile(QString suggestedName, QString text,
                                   QString mimeType = QStringLiteral("application/json"));

// A scenario file read for upload: its text, or why it is refused.
struct ScenarioFileText {
    enum class Refusal { none, tooBig, notUtf8 };
    Refusal refusal = Refusal::none;
    QString text = {};
};
// Files above this are refused without reading them, whatever the server's limit.
inline constexpr std::int64_t kScenarioFileMaxBytes = 4 * 1024 * 1024;
// Reads the file off the UI thread; `limitBytes` is the server's graph limit (0: none). A failed read
// fails with its reason (std::runtime_error).
QCoro::Task<ScenarioFileText> readScenarioFile(QString path, std::int64_t limitBytes);
// The same check on bytes already read.
ScenarioFileText scenarioFileText(const QByteArray& bytes, std::int64_t limitBytes);

}  // namespace talemo::control
