/*
 * Asks the X server which hardware rendering extensions it has and switches Qt Quick to software
 * only when it reports none; without an X11 connection, Qt's choice stands.
 */
#include "shell/startgraphics.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

void StartGraphics::choose()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // Asked together, answered in one round trip.
    const char *const hardware[] = { "DRI3", "DRI2", "NV-GLX" };
    xcb_query_extension_cookie_t asked[std::size(hardware)];
    for (size_t i = 0; i < std::size(hardware); ++i)
        asked[i] = xcb_query_extension(connection, uint16_t(std::strlen(hardware[i])), hardware[i]);
    bool offered = false;
    // Each reply is collected even after a match, as each is this code's to free. A failed query
    // gives null, which counts as not offered; DRI2 alone present is enough to keep Qt's choice.
    for (const xcb_query_extension_cookie_t &cookie : asked) {
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
        offered = offered || (reply && reply->present);
        std::free(reply);
    }
    if (!offered)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
