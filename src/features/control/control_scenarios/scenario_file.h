#pragma once

// Saving a scenario or a text to a file the user picks: the suggested name cleaned of the characters file
// systems refuse, the save dialog, then an atomic write of the UTF-8 bytes off the UI thread.

#include <QCoroTask>
#include <QString>

namespace talemo::control {

// The suggested name as it is offered: \ / : * ? " < > |, NUL and other control characters become "_",
// leading dots too (no hidden file), cut to at most 255 bytes of UTF-8 on a character boundary.
QString scenarioFileName(const QString& suggested);

// True when the file was written, false when the user declined. A failed write fails with its reason
// (std::runtime_error).
QCoro::Task<bool> saveScenarioFile(QString suggestedName, QString text,
                                   QString mimeType = QStringLiteral("application/json"));

}  // namespace talemo::control
