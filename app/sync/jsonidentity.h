#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cstring>

// Whether two JSON containers are the very same data, not merely equal.
//
// Qt's JSON containers share their data on copy, but their comparison walks both values in full,
// even when both hold the same data: comparing a large workspace snapshot with itself costs tens of
// milliseconds. A copy that still shares its data with the original is certainly equal to it, so the
// hot paths (skipping an unchanged save, reusing a projected entry) test that first. Each container
// is one pointer to its shared data, which Qt keeps stable within a major version.
namespace JsonIdentity {

template<typename Container> const void *dataOf(const Container &container)
{
    static_assert(sizeof(Container) == sizeof(void *), "a Qt JSON container is one shared pointer");
    const void *data = nullptr;
    std::memcpy(&data, static_cast<const void *>(&container), sizeof data);
    return data;
}

inline bool same(const QJsonObject &a, const QJsonObject &b)
{
    return dataOf(a) == dataOf(b);
}

inline bool same(const QJsonArray &a, const QJsonArray &b)
{
    return dataOf(a) == dataOf(b);
}

// Shared data, or equal by value: the answer of ==, without the full walk when the data is shared.
inline bool equal(const QJsonObject &a, const QJsonObject &b)
{
    return same(a, b) || a == b;
}

inline bool equal(const QJsonArray &a, const QJsonArray &b)
{
    return same(a, b) || a == b;
}

inline bool equal(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isObject() && b.isObject())
        return equal(a.toObject(), b.toObject());
    if (a.isArray() && b.isArray())
        return equal(a.toArray(), b.toArray());
    return a == b;
}

} // namespace JsonIdentity
