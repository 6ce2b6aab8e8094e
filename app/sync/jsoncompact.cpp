/*
 * Frees the spare capacity in Qt's private data behind QJsonObject and QJsonArray, reached through
 * JsonIdentity::dataOf(). Trimming starts only at a reference count of 1; trim() then descends
 * through children with that same count, while trimTop() stops at the container itself.
 * unusedRoom() walks the nested containers without changing them, whatever their counts.
 */
#include "sync/jsoncompact.h"

#include "sync/jsonidentity.h"

#include <QtCore/private/qcborvalue_p.h>

namespace {

void squeezeOwned(QCborContainerPrivate *data)
{
    // Squeezing a list that shares its buffer would copy it, so such a list is left alone.
    if (data->elements.isDetached())
        data->elements.squeeze();
    if (data->data.isDetached())
        data->data.squeeze();
}

// `data` is held by its one owner; so are the nested containers trimmed with it.
void trimOwned(QCborContainerPrivate *data)
{
    squeezeOwned(data);
    for (const QtCbor::Element &element : std::as_const(data->elements)) {
        // A child with another holder ends the descent, since its whole subtree can be read
        // through that holder.
        if ((element.flags & QtCbor::Element::IsContainer) && element.container
            && element.container->ref.loadRelaxed() == 1)
            trimOwned(element.container);
    }
}

template<typename Container> QCborContainerPrivate *containerOf(const Container &container)
{
    return static_cast<QCborContainerPrivate *>(const_cast<void *>(JsonIdentity::dataOf(container)));
}

template<typename Container> void trimContainer(Container &container)
{
    QCborContainerPrivate *data = containerOf(container);
    if (data && data->ref.loadRelaxed() == 1)
        trimOwned(data);
}

template<typename Container> void trimContainerTop(Container &container)
{
    QCborContainerPrivate *data = containerOf(container);
    if (data && data->ref.loadRelaxed() == 1)
        squeezeOwned(data);
}

qsizetype roomOf(const QCborContainerPrivate *data)
{
    if (!data)
        return 0;
    // Element slots are turned into bytes, while the text buffer is in bytes already: 8 slots with
    // 5 used and a 64-byte buffer holding 40 give 3 * sizeof(Element) + 24.
    qsizetype room = (data->elements.capacity() - data->elements.size()) * qsizetype(sizeof(QtCbor::Element))
        + data->data.capacity() - data->data.size();
    for (const QtCbor::Element &element : data->elements) {
        if (element.flags & QtCbor::Element::IsContainer)
            room += roomOf(element.container);
    }
    return room;
}

} // namespace

void JsonCompact::trim(QJsonObject &object)
{
    trimContainer(object);
}

void JsonCompact::trim(QJsonArray &array)
{
    trimContainer(array);
}

void JsonCompact::trimTop(QJsonObject &object)
{
    trimContainerTop(object);
}

void JsonCompact::trimTop(QJsonArray &array)
{
    trimContainerTop(array);
}

qsizetype JsonCompact::unusedRoom(const QJsonObject &object)
{
    return roomOf(containerOf(object));
}

qsizetype JsonCompact::unusedRoom(const QJsonArray &array)
{
    return roomOf(containerOf(array));
}
