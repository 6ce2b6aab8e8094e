/*
 * Ties the Controller's write to the session's commit request; as the connection's context, the
 * Controller ends it when destroyed.
 */
#include "shell/sessionend.h"

#include "controller/controller.h"

#include <QGuiApplication>

void SessionEnd::writeOutstandingFirst(Controller &controller)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    QObject::connect(application, &QGuiApplication::commitDataRequest, &controller,
        [&controller] { controller.writeOutstanding(); });
}
