#include "results/ResultStore.h"

bool IsDatabaseUri(const QString& target) {
    return target.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           target.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}
