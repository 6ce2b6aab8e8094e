#include "exactjson.h"

#include <QRegularExpression>

namespace ExactJson {

namespace {

class Parser
{
public:
    explicit Parser(const QByteArray &text)
        : m_text(text)
    {
    }

    std::optional<Value> document()
    {
        std::optional<Value> value = parseValue(0);
        skipSpace();
        if (!value || m_at != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size()
            && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    std::optional<Value> parseValue(int depth)
    {
        if (depth > 2000)
            return std::nullopt;
        skipSpace();
        if (m_at >= m_text.size())
            return std::nullopt;
        const qsizetype start = m_at;
        std::optional<Value> value;
        const char c = m_text[m_at];
        if (c == '{')
            value = parseObject(depth);
        else if (c == '[')
            value = parseArray(depth);
        else if (c == '"')
            value = parseString();
        else
            value = parseScalar();
        if (value)
            value->source = m_text.mid(start, m_at - start);
        return value;
    }

    std::optional<Value> parseObject(int depth)
    {
        Value object;
        object.kind = Value::Kind::Object;
        ++m_at;
        if (take('}'))
            return object;
        do {
            skipSpace();
            std::optional<Value> key = parseString();
            if (!key || !take(':'))
                return std::nullopt;
            std::optional<Value> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            object.members.append({ key->text, *value });
        } while (take(','));
        if (!take('}'))
            return std::nullopt;
        return object;
    }

    std::optional<Value> parseArray(int depth)
    {
        Value array;
        array.kind = Value::Kind::Array;
        ++m_at;
        if (take(']'))
            return array;
        do {
            std::optional<Value> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            array.items.append(*value);
        } while (take(','));
        if (!take(']'))
            return std::nullopt;
        return array;
    }

    std::optional<Value> parseString()
    {
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return std::nullopt;
        ++m_at;
        Value string;
        string.kind = Value::Kind::String;
        qsizetype run = m_at;
        const auto flush = [&] { string.text.append(QString::fromUtf8(m_text.constData() + run, m_at - run)); };
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                flush();
                ++m_at;
                return string;
            }
            if (c != '\\') {
                ++m_at;
                continue;
            }
            flush();
            if (m_at + 1 >= m_text.size())
                return std::nullopt;
            const char escaped = m_text[m_at + 1];
            m_at += 2;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                string.text.append(QLatin1Char(escaped));
                break;
            case 'b':
                string.text.append(QChar(u'\b'));
                break;
            case 'f':
                string.text.append(QChar(u'\f'));
                break;
            case 'n':
                string.text.append(QChar(u'\n'));
                break;
            case 'r':
                string.text.append(QChar(u'\r'));
                break;
            case 't':
                string.text.append(QChar(u'\t'));
                break;
            case 'u': {
                bool ok = false;
                const ushort unit = m_text.mid(m_at, 4).toUShort(&ok, 16);
                if (!ok || m_at + 4 > m_text.size())
                    return std::nullopt;
                string.text.append(QChar(unit)); // lone surrogates stay as they are
                m_at += 4;
                break;
            }
            default:
                return std::nullopt;
            }
            run = m_at;
        }
        return std::nullopt;
    }

    std::optional<Value> parseScalar()
    {
        const qsizetype start = m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
                break;
            ++m_at;
        }
        const QByteArray token = m_text.mid(start, m_at - start);
        Value scalar;
        scalar.text = QString::fromLatin1(token);
        if (token == "null") {
            scalar.kind = Value::Kind::Null;
        } else if (token == "true" || token == "false") {
            scalar.kind = Value::Kind::Boolean;
        } else {
            // The number's grammar: what does not follow it is not JSON.
            static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
            if (!number.match(scalar.text).hasMatch())
                return std::nullopt;
            scalar.kind = Value::Kind::Number;
        }
        return scalar;
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
};

QString kindName(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::Null:
        return QStringLiteral("null");
    case Value::Kind::Boolean:
        return QStringLiteral("a flag");
    case Value::Kind::Number:
        return QStringLiteral("a number");
    case Value::Kind::String:
        return QStringLiteral("a string");
    case Value::Kind::Array:
        return QStringLiteral("an array");
    case Value::Kind::Object:
        return QStringLiteral("an object");
    }
    return QString();
}

QString shown(const Value &value)
{
    if (value.kind == Value::Kind::String)
        return QLatin1Char('"') + value.text + QLatin1Char('"');
    if (value.kind == Value::Kind::Array || value.kind == Value::Kind::Object)
        return kindName(value.kind);
    return value.text;
}

} // namespace

QList<Value> Value::valuesOf(const QString &key) const
{
    QList<Value> values;
    for (const auto &[name, value] : members) {
        if (name == key)
            values.append(value);
    }
    return values;
}

Value Value::member(const QString &key) const
{
    const QList<Value> values = valuesOf(key);
    return values.isEmpty() ? Value() : values.constLast();
}

std::optional<Value> parse(const QByteArray &text)
{
    return Parser(text).document();
}

QStringList differences(const Value &sent, const Value &kept, const QString &path)
{
    const QString at = path.isEmpty() ? QStringLiteral("(top)") : path;
    if (sent.kind != kept.kind)
        return { QStringLiteral("%1: %2 became %3").arg(at, shown(sent), shown(kept)) };
    QStringList found;
    switch (sent.kind) {
    case Value::Kind::Array:
        if (sent.items.size() != kept.items.size())
            return {
                QStringLiteral("%1: %2 elements became %3").arg(at).arg(sent.items.size()).arg(kept.items.size())
            };
        for (qsizetype i = 0; i < sent.items.size(); ++i)
            found += differences(sent.items.at(i), kept.items.at(i), QStringLiteral("%1[%2]").arg(path).arg(i));
        return found;
    case Value::Kind::Object: {
        QStringList keys;
        for (const auto &member : sent.members + kept.members) {
            if (!keys.contains(member.first))
                keys.append(member.first);
        }
        for (const QString &key : std::as_const(keys)) {
            const QList<Value> before = sent.valuesOf(key);
            const QList<Value> after = kept.valuesOf(key);
            const QString inner = path.isEmpty() ? key : path + QLatin1Char('.') + key;
            if (before.size() != after.size()) {
                found.append(
                    QStringLiteral("%1: came %2 times, kept %3 times").arg(inner).arg(before.size()).arg(after.size()));
                continue;
            }
            for (qsizetype i = 0; i < before.size(); ++i)
                found += differences(before.at(i), after.at(i), inner);
        }
        return found;
    }
    default:
        if (sent.text != kept.text)
            return { QStringLiteral("%1: %2 became %3").arg(at, shown(sent), shown(kept)) };
        return {};
    }
}

} // namespace ExactJson
