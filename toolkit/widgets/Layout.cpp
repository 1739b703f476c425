/*
 * Turns layout text into a tree of objects with typed property values. loadLayout reads the
 * resource and passes its text to parseLayout, which works line by line with a stack of open
 * objects and calls parseValue for the right side of each property. The kind of a value is fixed
 * there by its first characters; the LayoutValue accessors later check it against what the
 * property needs. Quoted strings are filled from the shared layoutVariables() during parsing, so
 * the variables must be set before a layout is loaded.
 */
#include "Layout.h"

#include "Error.h"
#include "WidgetErrors.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Parses one quoted string starting at s[i] == '\''; advances i past it.
QString parseQuoted(const QString& s, qsizetype& i, int line) {
    QString out;
    ++i;
    while (true) {
        if (i >= s.size()) throw WidgetError::layoutUnterminatedString(line);
        if (s[i] == QLatin1Char('\'')) {
            // A doubled quote is one quote of the text, so it is tested before the closing quote:
            // 'it''s' gives it's.
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\'')) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            ++i;
            return out;
        }
        out += s[i++];
    }
}

QByteArray readResourceBytes(const QString& path, int line) {
    QFile f(QStringLiteral(":/") + path);
    if (!f.open(QIODevice::ReadOnly)) throw WidgetError::layoutMissingResource(line, path);
    return f.readAll();
}

LayoutValue parseValue(const QString& raw, int line) {
    const QString s = raw.trimmed();
    LayoutValue v;
    if (s.isEmpty()) throw WidgetError::layoutMissingValue(line);
    if (s.startsWith(QLatin1Char('\''))) {
        v.kind = LayoutValue::String;
        qsizetype i = 0;
        // Each round takes one quoted piece; after it comes either the end of the value or a +
        // with another piece.
        while (true) {
            v.text += parseQuoted(s, i, line);
            while (i < s.size() && s[i].isSpace())
                ++i;
            if (i >= s.size()) break;
            if (s[i] != QLatin1Char('+')) throw WidgetError::layoutTextAfterString(line);
            ++i;
            while (i < s.size() && s[i].isSpace())
                ++i;
            if (i >= s.size() || s[i] != QLatin1Char('\''))
                throw WidgetError::layoutNoStringAfterPlus(line);
        }
        // Filled after joining, so a ${Name} split over two pieces is still found.
        v.text = substituteLayoutVariables(v.text);
        return v;
    }
    if (s.startsWith(QLatin1Char('['))) {
        if (!s.endsWith(QLatin1Char(']'))) throw WidgetError::layoutUnterminatedSet(line);
        v.kind = LayoutValue::Set;
        for (const QString& item :
             s.mid(1, s.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts))
            v.set << item.trimmed();
        return v;
    }
    if (s.startsWith(QLatin1Char('@'))) {
        v.kind = LayoutValue::Bytes;
        v.bytes = readResourceBytes(s.mid(1), line);
        return v;
    }
    bool ok = false;
    // A whole number beyond 64 bits fails here, and as it starts with no letter the identifier
    // test below rejects it as a bad value.
    const qint64 n = s.toLongLong(&ok);
    if (ok) {
        v.kind = LayoutValue::Integer;
        v.integer = n;
        return v;
    }
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(s).hasMatch()) throw WidgetError::layoutBadValue(line, s);
    v.kind = LayoutValue::Identifier;
    v.text = s;
    return v;
}

} // namespace

int LayoutValue::toInt(const QString& property) const {
    if (kind != Integer) throw WidgetError::needsNumber(property);
    return int(integer);
}

QString LayoutValue::toString(const QString& property) const {
    if (kind != String) throw WidgetError::needsString(property);
    return text;
}

QString LayoutValue::toIdentifier(const QString& property) const {
    if (kind != Identifier) throw WidgetError::needsName(property);
    return text;
}

bool LayoutValue::toBool(const QString& property) const {
    // A value that is no identifier, such as 1 or 'True', throws here; the case of True and False
    // does not matter.
    const QString id = toIdentifier(property);
    if (id.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (id.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    throw WidgetError::needsTrueOrFalse(property);
}

LayoutObject parseLayout(const QString& text) {
    static const QRegularExpression objectLine(
        QStringLiteral("^object\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*:\\s*([A-Za-z_][A-Za-z0-9_]*)$"));
    static const QRegularExpression propertyLine(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_.]*)\\s*=\\s*(.*)$"));

    // Holds the objects still open, outermost first; properties and finished children go to the
    // last one.
    QList<LayoutObject> stack;
    LayoutObject root;
    bool haveRoot = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const int line = n + 1;
        // Trimming drops the indentation and the carriage return of Windows line ends, which the
        // anchored patterns would otherwise have to allow for.
        const QString s = lines[n].trimmed();
        if (s.isEmpty() || s.startsWith(QLatin1Char('#'))) continue;
        if (const auto m = objectLine.match(s); m.hasMatch()) {
            // An empty stack with a root already found means the outermost object was closed, and
            // a layout has just one.
            if (haveRoot && stack.isEmpty()) throw WidgetError::layoutSecondRoot(line);
            LayoutObject object;
            object.name = m.captured(1);
            object.className = m.captured(2);
            stack.append(object);
            continue;
        }
        if (s == QLatin1String("end")) {
            if (stack.isEmpty()) throw WidgetError::layoutEndWithoutObject(line);
            // An object joins its parent only when its end is reached, complete with its own
            // children. Siblings therefore keep their order in the text.
            LayoutObject done = stack.takeLast();
            if (stack.isEmpty()) {
                root = done;
                haveRoot = true;
            } else {
                stack.last().children.append(done);
            }
            continue;
        }
        if (const auto m = propertyLine.match(s); m.hasMatch()) {
            if (stack.isEmpty()) throw WidgetError::layoutPropertyOutsideObject(line);
            // Appended to a list and not keyed by name, so the order is kept and a repeated
            // property stays twice.
            stack.last().properties.append({m.captured(1), parseValue(m.captured(2), line)});
            continue;
        }
        throw WidgetError::layoutUnreadableLine(line, s);
    }
    if (!stack.isEmpty()) throw WidgetError::layoutMissingEnd(int(lines.size()));
    if (!haveRoot) throw WidgetError::layoutWithoutObject();
    return root;
}

LayoutObject loadLayout(const QString& resourcePath) {
    QFile f(resourcePath);
    if (!f.open(QIODevice::ReadOnly)) throw WidgetError::resourceNotFound(resourcePath);
    return parseLayout(QString::fromUtf8(f.readAll()));
}

QHash<QString, QString>& layoutVariables() {
    static QHash<QString, QString> variables;
    return variables;
}

QString substituteLayoutVariables(QString text) {
    const auto& vars = layoutVariables();
    // A ${Name} with no entry stays in the text as written. The order of a hash is not fixed, so a
    // value should not itself contain another variable.
    for (auto it = vars.begin(); it != vars.end(); ++it)
        text.replace(QStringLiteral("${") + it.key() + QLatin1Char('}'), it.value());
    return text;
}
