#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// JSON read for telling whether two texts hold the same values exactly, apart from the application's
// own reader: numbers as the decimal text they were written in (never as doubles), strings as their
// UTF-16 text (a lone surrogate escape included), arrays in order, and objects as their members in
// the order they came, a key that comes twice with both of its values. Each value keeps the text it
// was read from, so a test can put texts together from the parts of a fixture.
namespace ExactJson {

struct Value
{
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    // A number's token as written, a string's text, "true" or "false".
    QString text;
    QList<Value> items;
    QList<std::pair<QString, Value>> members;
    // The text the value was read from, white space around it left out.
    QByteArray source;

    // The values of the members named `key`, in their order.
    QList<Value> valuesOf(const QString &key) const;
    // The one value of `key`; a null value when it is missing.
    Value member(const QString &key) const;
};

// The value `text` holds; nothing when it is not JSON.
std::optional<Value> parse(const QByteArray &text);

// Where `kept` differs from `sent`, one line per difference named by its path ("time_entries[2].version:
// 99999999999999999999 became 1e+20"). Objects compare their members whatever their order, but the
// values of a key that comes more than once in their order; everything else compares exactly.
QStringList differences(const Value &sent, const Value &kept, const QString &path = QString());

} // namespace ExactJson
