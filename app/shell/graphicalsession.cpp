/*
 * Collects Qt's messages in one process-wide record while the application object is made, then
 * replays them or turns a fatal one into a single line and an exit. watch() empties the record and
 * installs hold(), which fills it under its lock from whichever thread logs; opened() puts the
 * earlier handler back and feeds it what was collected. The first platform message is also kept
 * apart, as missingLine() builds its sentence from it.
 */
#include "shell/graphicalsession.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Owns copies of the context's strings: QMessageLogContext carries bare pointers, which need not
// outlive the handler's call.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

struct Watch
{
    std::mutex lock;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
    QString platformSaid;
};

Watch &watching()
{
    static Watch watch;
    return watch;
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Watch &watch = watching();
    std::unique_lock guard(watch.lock);
    if (type == QtFatalMsg) {
        // Qt would abort right after this returns: the program ends here instead, saying why.
        const QByteArray line = (GraphicalSession::missingLine(watch.platformSaid) + u'\n').toLocal8Bit();
        std::fputs(line.constData(), stderr);
        // _Exit() runs no exit handlers or static destructors and need not flush stdio, so both
        // streams are flushed by hand.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(GraphicalSession::Missing);
    }
    const std::string_view category = context.category ? context.category : "";
    if (watch.platformSaid.isEmpty() && category.starts_with("qt.qpa"))
        watch.platformSaid = text;
    watch.held.push_back({ type, QByteArray(context.file), context.line, QByteArray(context.function),
        QByteArray(context.category), text });
}

} // namespace

void GraphicalSession::watch()
{
    Watch &watch = watching();
    // Held across the installation, so that a message from another thread waits in hold() until
    // the previous handler is stored.
    const std::lock_guard guard(watch.lock);
    watch.held.clear();
    watch.platformSaid.clear();
    watch.previous = qInstallMessageHandler(hold);
}

void GraphicalSession::opened()
{
    Watch &watch = watching();
    std::vector<HeldMessage> held;
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard guard(watch.lock);
        held.swap(watch.held);
        previous = watch.previous;
        watch.platformSaid.clear();
    }
    qInstallMessageHandler(previous);
    if (!previous)
        return;
    for (const HeldMessage &message : held) {
        const QMessageLogContext context(message.file.isNull() ? nullptr : message.file.constData(), message.line,
            message.function.isNull() ? nullptr : message.function.constData(),
            message.category.isNull() ? nullptr : message.category.constData());
        previous(message.type, context, message.text);
    }
}

QString GraphicalSession::missingLine(const QString &platformSaid)
{
    // "could not connect to display :1" names a display, so it fails the exact match below and
    // only gains a full stop.
    QString reason = platformSaid.trimmed();
    // The X11 platform names no display when none was set: no DISPLAY, no -display.
    if (reason == u"could not connect to display")
        reason = QStringLiteral("no display is set (neither DISPLAY nor WAYLAND_DISPLAY)");
    if (reason.isEmpty())
        return QStringLiteral("Tallyway needs a graphical session, and none could be opened.");
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("Tallyway needs a graphical session: %1").arg(reason);
}
