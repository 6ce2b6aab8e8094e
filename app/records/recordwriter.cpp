#include "records/recordwriter.h"

#include "records/isoinstant.h"
#include "records/jsontext.h"

#include <charconv>

namespace {

using Member = TimeEntryRecord::Member;
using Form = TimeEntryRecord::Form;

// Where the text goes: counted (size()) or appended (write()). Both take the very same calls, so the
// size given beforehand is the size written.
struct Count
{
    qsizetype length = 0;
    void bytes(QByteArrayView bytes) { length += bytes.size(); }
    void string(QStringView text) { length += JsonText::stringLength(text); }
    void integer(qint64 value)
    {
        char digits[24];
        length += std::to_chars(digits, digits + sizeof digits, value).ptr - digits;
    }
};

struct Append
{
    QByteArray &out;
    void bytes(QByteArrayView bytes) { out.append(bytes); }
    void string(QStringView text) { JsonText::appendString(out, text); }
    void integer(qint64 value)
    {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }
};

template<typename Out> void printValue(const TimeEntryRecord &record, Member member, Out &out)
{
    if (record.form(member) == Form::Null) {
        out.bytes("null");
    } else if (TimeEntryRecord::isText(member)) {
        out.string(record.text(member));
    } else if (TimeEntryRecord::isInstant(member)) {
        // Typed only when it came in the canonical form, which it is written in again.
        char quoted[IsoInstant::canonicalLength + 2];
        quoted[0] = '"';
        IsoInstant::writeCanonical(*record.instant(member), quoted + 1);
        quoted[IsoInstant::canonicalLength + 1] = '"';
        out.bytes(QByteArrayView(quoted, sizeof quoted));
    } else if (TimeEntryRecord::isInteger(member)) {
        out.integer(record.integer(member));
    } else if (member == TimeEntryRecord::Billable) {
        out.bytes(record.billable() ? "true" : "false");
    } else {
        out.bytes("[");
        const QStringList &tags = record.tagIds();
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (i > 0)
                out.bytes(",");
            out.string(tags.at(i));
        }
        out.bytes("]");
    }
}

template<typename Out> void print(const TimeEntryRecord &record, Out &out)
{
    if (record.keptWhole()) {
        out.bytes(record.kept());
        return;
    }
    out.bytes("{");
    bool first = true;
    for (int member = 0; member < TimeEntryRecord::MemberCount; ++member) {
        const Form how = record.form(Member(member));
        if (how != Form::Null && how != Form::Typed)
            continue;
        if (!first)
            out.bytes(",");
        first = false;
        out.bytes("\"");
        out.bytes(
            QByteArrayView(TimeEntryRecord::key(Member(member)).data(), TimeEntryRecord::key(Member(member)).size()));
        out.bytes("\":");
        printValue(record, Member(member), out);
    }
    if (!record.kept().isEmpty()) {
        if (!first)
            out.bytes(",");
        out.bytes(record.kept());
    }
    out.bytes("}");
}

} // namespace

void RecordWriter::write(const TimeEntryRecord &record, QByteArray &out)
{
    Append append { out };
    print(record, append);
}

qsizetype RecordWriter::size(const TimeEntryRecord &record)
{
    Count count;
    print(record, count);
    return count.length;
}

QByteArray RecordWriter::text(const TimeEntryRecord &record)
{
    QByteArray out;
    out.reserve(size(record));
    write(record, out);
    return out;
}

void RecordWriter::writeValue(const TimeEntryRecord &record, Member member, QByteArray &out)
{
    Append append { out };
    printValue(record, member, append);
}
