#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>
#include <string_view>

// Writing compact JSON text by hand, for the records that hold the workspace: their text is
// written member by member, without building Qt's JSON values first.
namespace JsonText {

// A JSON string of UTF-16 text: quoted, with quotation marks, backslashes and control characters
// escaped and everything else written as UTF-8. A lone surrogate, which UTF-8 cannot carry, is
// written as its \u escape, so that a reader gets the very same text back.
void appendString(QByteArray &out, QStringView text);

// The same for UTF-8 text (as a JSON reader hands it over), which is copied as it is but for the
// characters that must be escaped.
void appendString(QByteArray &out, std::string_view utf8);

// The length of appendString's text, without making it.
qsizetype stringLength(QStringView text);

// Whether `token` is a JSON number as the grammar has it (no leading zeros, no bare point, no
// plus sign) that Qt also reads: its value is finite and, unless it is zero, not below the
// smallest normal double, which Qt's reader refuses.
bool plainNumber(std::string_view token);

// The value of an integer token written exactly as QByteArray::number writes that value (no
// sign on zero, no leading zeros, no fraction or exponent) and within 64 bits; nothing otherwise.
std::optional<qint64> canonicalInteger(std::string_view token);

} // namespace JsonText
