#pragma once

#include "network/replyshape.h"

#include <QByteArray>
#include <QList>

#include <initializer_list>
#include <string_view>
#include <vector>

// Where things are in a JSON text, for the reader (RecordReader): found byte by byte, strings
// skipped to their closing quote, without reading what they hold (the parser and Qt check that).

// The deepest Qt's JSON reader nests containers; the walk below stops earlier, at the depth up to
// which the fast reader reads entries.
constexpr int qtNestingLimit = 1024;
constexpr int walkNestingLimit = 1000;

// Finds the entries of a snapshot in a JSON text, whole or as it arrives in pieces: the array of its
// `time_entries` member, found below the members named on the way down from the top object, and each
// of its elements. The text is walked once; the walk goes on only while the text plainly holds one
// such array, written with that very key, whose elements are all objects separated by single
// commas. For anything else the caller reads the text whole.
//
// With `count`, the text's containers and values are counted on the way (ReplyShape's limits), and
// the walk stops once the text is past them.
class EntryWalk
{
public:
    EntryWalk(std::initializer_list<std::string_view> path, ReplyShape::Count *count);

    // Walks on through the text [begin, end), which holds every byte from where the walk stopped
    // last (see shift()). `found` hears of the entries as they are found, by offsets from `begin`:
    // open(at) for the array's opening bracket, entry(start, end) for each element (false from it
    // stops the walk), close(at) for the closing bracket. False once the text is not plain; the walk
    // stops inside a string that the text does not close yet, and goes on from there.
    template<typename Found> bool walk(const char *begin, const char *end, Found &found);

    // Whether the text walked so far, taken as the whole text, plainly held the entries.
    bool complete() const { return !m_failed && m_searchedTo < 0 && m_foundOne && m_entriesDepth == 0; }

    // The caller dropped the first `bytes` of the text (all walked, none of an element or string not
    // yet complete): the offsets move with it.
    void shift(qsizetype bytes);

private:
    bool fail()
    {
        m_failed = true;
        return false;
    }

    struct Level
    {
        bool object = false;
        bool onPath = false; // whether this container is one on the way to the entries
        bool expectKey = false;
        bool keyOnPath = false; // whether the key of the member being read leads on to the entries
    };
    enum class Slot { ElementOrEnd, Element, CommaOrEnd };

    std::vector<std::string_view> m_path;
    ReplyShape::Count *m_count;
    std::vector<Level> m_levels;
    size_t m_entriesDepth = 0; // the depth of the entries array while inside it
    Slot m_slot = Slot::ElementOrEnd;
    qsizetype m_at = 0; // where the walk goes on
    qsizetype m_elementStart = -1;
    qsizetype m_searchedTo = -1; // how far a string not yet closed was looked through
    bool m_foundOne = false;
    bool m_failed = false;
};

// The parts of a JSON text that Qt read as valid: each found by its brackets and quotes alone.
namespace JsonSpans {

// A member of an object: its key as written (quotes included) and its value's text.
struct Member
{
    std::string_view key;
    std::string_view value;
};
QList<Member> members(std::string_view object);
QList<std::string_view> elements(std::string_view array);
// A key's text: what lies between its quotes, its escapes read.
QByteArray keyText(std::string_view quotedKey);
// How deep the containers of a JSON value nest (1 for an object of plain values).
int nesting(std::string_view value);

} // namespace JsonSpans

template<typename Found> bool EntryWalk::walk(const char *begin, const char *end, Found &found)
{
    if (m_failed)
        return false;
    const char *c = begin + m_at;
    while (c < end) {
        const char ch = *c;
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            ++c;
            continue;
        }
        const bool inEntries = m_entriesDepth != 0 && m_levels.size() == m_entriesDepth;
        if (inEntries) {
            // Between the elements of the entries: only objects, separated by single commas.
            if (ch == ']') {
                if (m_slot == Slot::Element)
                    return fail();
                found.close(c - begin);
                m_entriesDepth = 0;
                m_levels.pop_back();
                ++c;
                continue;
            }
            if (ch == ',') {
                if (m_slot != Slot::CommaOrEnd || (m_count && !m_count->separator()))
                    return fail();
                m_slot = Slot::Element;
                ++c;
                continue;
            }
            if (ch != '{' || m_slot == Slot::CommaOrEnd)
                return fail();
            m_elementStart = c - begin;
        }
        switch (ch) {
        case '"': {
            const char *const close
                = ReplyShape::closingQuote(c, end, m_searchedTo >= 0 ? begin + m_searchedTo : nullptr);
            if (!close) {
                // Not closed yet: the walk goes on from this string once more text came.
                m_at = c - begin;
                m_searchedTo = end - begin;
                return true;
            }
            m_searchedTo = -1;
            if (!m_levels.empty() && m_levels.back().object && m_levels.back().expectKey) {
                const size_t depth = m_levels.size();
                m_levels.back().keyOnPath
                    = depth <= m_path.size() && std::string_view(c + 1, size_t(close - c - 1)) == m_path[depth - 1];
                m_levels.back().expectKey = false;
            }
            c = close + 1;
            continue;
        }
        case '{':
        case '[': {
            if (m_levels.size() >= size_t(walkNestingLimit) || (m_count && !m_count->container()))
                return fail();
            const Level *parent = m_levels.empty() ? nullptr : &m_levels.back();
            const bool onPath = parent ? parent->onPath && parent->object && parent->keyOnPath : ch == '{';
            if (onPath && ch == '[' && m_levels.size() == m_path.size()) {
                if (m_foundOne)
                    return fail(); // twice: the whole text decides which counts
                m_foundOne = true;
                found.open(c - begin);
                m_levels.push_back({ false, false, false, false });
                m_entriesDepth = m_levels.size();
                m_slot = Slot::ElementOrEnd;
                ++c;
                continue;
            }
            m_levels.push_back({ ch == '{', onPath && ch == '{', ch == '{', false });
            break;
        }
        case '}':
        case ']':
            if (m_levels.empty() || m_levels.back().object != (ch == '}'))
                return fail();
            m_levels.pop_back();
            if (m_entriesDepth != 0 && m_levels.size() == m_entriesDepth) {
                if (!found.entry(m_elementStart, c + 1 - begin))
                    return fail();
                m_slot = Slot::CommaOrEnd;
            }
            break;
        case ',':
            if (m_count && !m_count->separator())
                return fail();
            if (!m_levels.empty() && m_levels.back().object)
                m_levels.back().expectKey = true;
            break;
        case ':':
            if (m_count && !m_count->separator())
                return fail();
            break;
        default:
            break;
        }
        ++c;
    }
    m_at = c - begin;
    return true;
}
