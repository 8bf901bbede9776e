#pragma once

// The name given to a duplicated role: the source's name in the copy form ("X (copy)"), else numbered
// ("X (copy 2)", ...), the first that no role has; an earlier copy marking is taken off first so copies of
// copies do not pile up suffixes. At most 100 user-perceived characters where the base can be cut.

#include <QString>
#include <QStringList>
#include <functional>

namespace talemo::members {

inline constexpr int kRoleNameMax = 100;

using CopySuffixForm = std::function<QString(const QString& base)>;
using CopyNumberedForm = std::function<QString(const QString& base, const QString& n)>;

QString copyRoleName(const QString& name, const QStringList& taken, const CopyNumberedForm& numbered,
                     const CopySuffixForm& suffix);

}  // namespace talemo::members
