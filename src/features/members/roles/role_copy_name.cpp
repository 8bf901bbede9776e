#include "features/members/roles/role_copy_name.h"

#include <QRegularExpression>

#include "shared/widgets/kit/text.h"

namespace talemo::members {

namespace {

const QChar kNamePlace(char16_t(0));
const QChar kNumberPlace(char16_t(1));

bool blank(const QString& s) {
    return s.trimmed().isEmpty();
}

QString trimmedEnd(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

// The name without an earlier copy marking of either form.
QString baseOf(const QString& s, const CopyNumberedForm& numbered, const CopySuffixForm& suffix) {
    const QStringList parts = suffix(QString(kNamePlace)).split(kNamePlace);
    if (parts.size() == 2) {
        const QString& before = parts[0];
        const QString& after = parts[1];
        if (s.size() > before.size() + after.size() && s.startsWith(before) && s.endsWith(after)) {
            const QString middle = s.mid(before.size(), s.size() - before.size() - after.size());
            if (!blank(middle)) return middle;
        }
    }
    const QString form = numbered(QString(kNamePlace), QString(kNumberPlace));
    const qsizetype a = form.indexOf(kNamePlace);
    const qsizetype b = form.indexOf(kNumberPlace);
    if (a < 0 || b < a) return s;
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(form.left(a)) +
                            QStringLiteral("(.+)") + QRegularExpression::escape(form.mid(a + 1, b - a - 1)) +
                            QStringLiteral("[0-9]+") + QRegularExpression::escape(form.mid(b + 1)) +
                            QStringLiteral("$");
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(s);
    if (match.hasMatch() && !blank(match.captured(1))) return match.captured(1);
    return s;
}

QString render(const QString& base, int n, const CopyNumberedForm& numbered, const CopySuffixForm& suffix) {
    return n == 1 ? suffix(base) : numbered(base, QString::number(n));
}

QString fit(const QString& base, int n, const CopyNumberedForm& numbered, const CopySuffixForm& suffix) {
    const QString r = render(base, n, numbered, suffix);
    const int length = ui::graphemeCount(r);
    if (length <= kRoleNameMax) return r;
    const int keep = ui::graphemeCount(base) - (length - kRoleNameMax);
    if (keep <= 0) return r;
    return render(trimmedEnd(ui::truncateGraphemes(base, keep)), n, numbered, suffix);
}

}  // namespace

QString copyRoleName(const QString& name, const QStringList& taken, const CopyNumberedForm& numbered,
                     const CopySuffixForm& suffix) {
    const QString base = baseOf(name.trimmed(), numbered, suffix);
    for (int n = 1;; ++n) {
        QString candidate = fit(base, n, numbered, suffix);
        if (!taken.contains(candidate)) return candidate;
    }
}

}  // namespace talemo::members
