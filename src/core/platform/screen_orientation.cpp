#include "core/platform/screen_orientation.h"

#include <QStringList>

#include "core/logging/app_logger.h"

namespace talemo::platform {

namespace {

QList<ScreenOrientation>& preferred() {
    static QList<ScreenOrientation> orientations;
    return orientations;
}

QString nameOf(ScreenOrientation o) {
    switch (o) {
        case ScreenOrientation::portraitUp:
            return QStringLiteral("portraitUp");
        case ScreenOrientation::landscapeLeft:
            return QStringLiteral("landscapeLeft");
        case ScreenOrientation::landscapeRight:
            return QStringLiteral("landscapeRight");
    }
    return QStringLiteral("?");
}

}  // namespace

void PreferredOrientations::set(QList<ScreenOrientation> orientations) {
    if (orientations == preferred()) return;
    preferred() = orientations;
    QStringList names;
    for (ScreenOrientation o : orientations) names << nameOf(o);
    logging::AppLogger::root().info(QStringLiteral("platform.orientation preferred=") +
                                    (names.isEmpty() ? QStringLiteral("any") : names.join(QLatin1Char(','))));
}

QList<ScreenOrientation> PreferredOrientations::current() {
    return preferred();
}

}  // namespace talemo::platform
