/*
 * Splits a filter string at | into pairs of description and pattern list, and each list at ;, so
 * that a pair with patterns becomes one Qt name filter.
 */
#include "NameFilters.h"

#include <QRegularExpression>

namespace {

QStringList splitPatterns(const QString& patterns) {
    QStringList list;
    for (const QString& part : patterns.split(QLatin1Char(';'))) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty()) list.append(pattern);
    }
    return list;
}

} // namespace

QStringList toQtNameFilters(const QString& filter) {
    static const QRegularExpression trailingGroup(
        QStringLiteral("^(.*\\S)\\s*\\(([^()]*)\\)\\s*$"));
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = splitPatterns(parts[i + 1]);
        if (patterns.isEmpty()) continue;
        QString description = parts[i].trimmed();
        const QRegularExpressionMatch m = trailingGroup.match(description);
        // Comparing the split lists lets spacing differ: JPEG (*.jpg; *.jpeg) with *.jpg;*.jpeg
        // loses its group, while Photos (new) keeps it, because new isn't the pattern list.
        if (m.hasMatch() && splitPatterns(m.captured(2)) == patterns) description = m.captured(1);
        result.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')'));
    }
    return result;
}
