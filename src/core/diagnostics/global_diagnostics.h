#pragma once

namespace talemo::diagnostics {

// Turns the toolkit's own error reports into log records: Qt's warnings become WARNING "Toolkit error
// (silent): ...", its critical and fatal messages SEVERE "Toolkit error: ..." with the message as the error
// and the source location as the stack trace. The handler installed before keeps running, first. Exceptions
// that escape an event handler or a detached task are logged by the application and spawn ("Uncaught async
// error: ..."). Installs once; later calls do nothing.
void installGlobalDiagnostics();

}  // namespace talemo::diagnostics
