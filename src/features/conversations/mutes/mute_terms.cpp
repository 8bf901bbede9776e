#include "features/conversations/mutes/mute_terms.h"

#include "core/i18n/translator.h"

namespace talemo::conversations {

const std::vector<MuteTerm>& muteTerms() {
    static const std::vector<MuteTerm> terms = {
        {"15m", 900, i18n::trKey("mute.duration.15m")},
        {"1h", 3600, i18n::trKey("mute.duration.1h")},
        {"3h", 10800, i18n::trKey("mute.duration.3h")},
        {"8h", 28800, i18n::trKey("mute.duration.8h")},
        {"24h", 86400, i18n::trKey("mute.duration.24h")},
        {"forever", std::nullopt, i18n::trKey("mute.duration.forever")},
    };
    return terms;
}

QString muteEnd(const QDateTime& now, std::int64_t seconds) {
    return now.toUTC().addSecs(seconds).toString(Qt::ISODateWithMs);
}

}  // namespace talemo::conversations
