#include "core/i18n/translator.h"

namespace talemo::i18n {

QString Translator::t(QAnyStringView key, const TrArgs& args) const {
    if (!data_) return I18nData().resolve(language_, key, args);
    return data_->resolve(language_, key, args);
}

QString Translator::plural(QAnyStringView key, std::int64_t n, const TrArgs& args) const {
    TrArgs all;
    all.reserve(args.size() + 1);
    all.emplace_back(QStringLiteral("count"), TrValue(static_cast<long long>(n)));
    for (const auto& arg : args) {
        if (arg.first != QLatin1String("count")) all.push_back(arg);
    }
    return t(key, all);
}

}  // namespace talemo::i18n
