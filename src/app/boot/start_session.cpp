#include "app/boot/start_session.h"

namespace talemo::app {

QString startSessionKind(const StartSession& session) {
    switch (session.index()) {
        case 0:
            return QStringLiteral("RestoreSession");
        case 1:
            return QStringLiteral("SignInScreen");
        default:
            return QStringLiteral("SignedInSession");
    }
}

}  // namespace talemo::app
