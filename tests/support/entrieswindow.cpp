#include "entrieswindow.h"

#include "time/entryops.h"

#include <QDateTime>
#include <QTest>

namespace EntriesWindow {

QVariantMap entry(const QString &id, const QString &start, const QString &stop, const QVariantMap &extra)
{
    const QDateTime from = QDateTime::fromString(start, Qt::ISODate);
    const QDateTime to = QDateTime::fromString(stop, Qt::ISODate);
    const qint64 seconds = from.isValid() && to.isValid() ? from.secsTo(to) : 0;
    const QChar zero(u'0');
    QVariantMap made { { QStringLiteral("id"), id }, { QStringLiteral("workspace_id"), QStringLiteral("ws-1") },
        { QStringLiteral("start_at"), start }, { QStringLiteral("stop_at"), stop },
        { QStringLiteral("description"), QStringLiteral("Work ") + id }, { QStringLiteral("project_id"), QVariant() },
        { QStringLiteral("billable"), false }, { QStringLiteral("version"), 3 },
        { QStringLiteral("duration_seconds"), seconds },
        { QStringLiteral("duration_text"),
            QStringLiteral("%1:%2:%3")
                .arg(seconds / 3600, 2, 10, zero)
                .arg((seconds / 60) % 60, 2, 10, zero)
                .arg(seconds % 60, 2, 10, zero) } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made.insert(it.key(), it.value());
    return made;
}

QVariantList manyEntries(int count)
{
    QVariantList made;
    const QDateTime newest(QDate(2026, 3, 28), QTime(14, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        // Two entries a day, at 14:00 and 09:00, going back a day every two.
        const QDateTime start = newest.addDays(-(i / 2)).addSecs(i % 2 == 0 ? 0 : -5 * 3600);
        made.append(entry(
            QStringLiteral("e%1").arg(i), start.toString(Qt::ISODate), start.addSecs(3600).toString(Qt::ISODate)));
    }
    return made;
}

QVariantMap project(const QString &id, const QString &name, const QVariant &color)
{
    QVariantMap made = FakeController::named(id, name);
    if (color.isValid())
        made.insert(QStringLiteral("color"), color);
    return made;
}

QString seen(const QVariant &text)
{
    return text.toString().remove(QChar(0x200E));
}

QVariantList onlyCall(const FakeController &fake, const QString &name)
{
    const auto calls = fake.callsOf(name);
    if (calls.size() == 1)
        return calls.constFirst().arguments;
    return { QStringLiteral("%1 calls of %2").arg(calls.size()).arg(name) };
}

QStringList writes(const FakeController &fake)
{
    static const QStringList reads { QStringLiteral("entryDay"), QStringLiteral("entryStamp"),
        QStringLiteral("entryInputStamp"), QStringLiteral("uiLanguage"), QStringLiteral("setUiLanguage"),
        QStringLiteral("recentSuggestions") };
    QStringList names;
    for (const auto &call : fake.calls()) {
        if (!reads.contains(call.name))
            names.append(call.name);
    }
    return names;
}

QQuickItem *row(const WindowHarness &harness, int index)
{
    QObject *view = harness.object(QStringLiteral("entryList"));
    if (!view || index < 0)
        return nullptr;
    // ListView.Beginning
    QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    QQuickItem *found = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
    return found;
}

QQuickItem *inRow(const WindowHarness &harness, int index, const QString &name)
{
    QQuickItem *delegate = row(harness, index);
    return delegate ? delegate->findChild<QQuickItem *>(name) : nullptr;
}

int rowOf(const WindowHarness &harness, const QString &entryId)
{
    const QVariant found = harness.evaluate(QStringLiteral("entryPresentation.indexOfEntry('%1')").arg(entryId));
    return found.isValid() ? found.toInt() : -1;
}

bool pressMenu(WindowHarness &harness, int index, const QString &item)
{
    QQuickItem *more = inRow(harness, index, QStringLiteral("entryMore"));
    if (!more)
        return false;
    harness.click(more);
    QObject *menu = harness.object(QStringLiteral("entryMenu"));
    if (!menu || !QTest::qWaitFor([&] { return menu->property("opened").toBool(); }))
        return false;
    QQuickItem *target = harness.item(item);
    if (!target || !target->isEnabled())
        return false;
    harness.click(target);
    return true;
}

QList<QQuickItem *> itemsIn(QObject *root, const QString &name)
{
    QList<QQuickItem *> found;
    auto *start = qobject_cast<QQuickItem *>(root);
    if (!start && root)
        start = qvariant_cast<QQuickItem *>(root->property("contentItem"));
    QList<QQuickItem *> stack;
    if (start)
        stack.append(start);
    while (!stack.isEmpty()) {
        QQuickItem *next = stack.takeFirst();
        if (next->objectName() == name)
            found.append(next);
        stack = next->childItems() + stack;
    }
    return found;
}

bool choose(const WindowHarness &harness, const QString &combo, int index)
{
    QObject *found = harness.object(combo);
    if (!found)
        return false;
    found->setProperty("currentIndex", index);
    return QMetaObject::invokeMethod(found, "activated", Q_ARG(int, index));
}

QQuickItem *dialogButton(const WindowHarness &harness, const QString &dialog, const QString &button)
{
    return qvariant_cast<QQuickItem *>(
        harness.evaluate(QStringLiteral("%1.item.standardButton(Dialog.%2)").arg(dialog, button)));
}

bool waitOpened(const WindowHarness &harness, const QString &dialog)
{
    QObject *found = harness.object(dialog);
    return found && QTest::qWaitFor([&] { return found->property("opened").toBool(); });
}

bool pressOk(WindowHarness &harness, const QString &dialog)
{
    QQuickItem *ok = dialogButton(harness, dialog, QStringLiteral("Ok"));
    if (!ok || !ok->isEnabled())
        return false;
    harness.click(ok);
    return QTest::qWaitFor([&] { return !harness.read(dialog, "visible").toBool(); });
}

} // namespace EntriesWindow

void EntriesWindowTest::init()
{
    FakeWindowTest::init();
    m_fake->m_uiLanguage = QStringLiteral("en");
    // The real rules behind the date texts.
    m_fake->m_entryDay = &EntryOps::entryDay;
    m_fake->m_entryStamp = &EntryOps::entryStamp;
    m_fake->m_entryInputStamp = &EntryOps::entryInputStamp;
}

QString EntriesWindowTest::rowText(int index, const char *name) const
{
    QObject *found = inRow(index, name);
    return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

bool EntriesWindowTest::rowShows(int index, const char *name) const
{
    auto *found = qobject_cast<QQuickItem *>(inRow(index, name));
    return found && found->isVisible();
}
