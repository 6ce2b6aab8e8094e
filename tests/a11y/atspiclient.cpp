// libatspi and GLib first: Qt's keyword macros (signals, slots) would break GLib's headers.
#include <atspi/atspi.h>

#include "atspiclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>

namespace {

QString take(gchar *text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

// Drops the error, keeping its message for the report.
bool failed(GError **error, QString *message)
{
    if (!*error)
        return false;
    *message = QString::fromUtf8((*error)->message);
    g_clear_error(error);
    return true;
}

QStringList stateNames(AtspiAccessible *object)
{
    QStringList names;
    AtspiStateSet *set = atspi_accessible_get_state_set(object);
    if (!set)
        return names;
    GArray *states = atspi_state_set_get_states(set);
    auto *kind = static_cast<GEnumClass *>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (guint i = 0; states && i < states->len; ++i) {
        if (const GEnumValue *value = g_enum_get_value(kind, g_array_index(states, AtspiStateType, i)))
            names.append(QString::fromUtf8(value->value_nick));
    }
    g_type_class_unref(kind);
    if (states)
        g_array_free(states, TRUE);
    g_object_unref(set);
    return names;
}

// What a client learns of one object; drops nothing (the caller keeps its reference).
AccessibleInfo describe(AtspiAccessible *object, QString *error)
{
    AccessibleInfo info;
    GError *problem = nullptr;
    info.found = true;
    info.name = take(atspi_accessible_get_name(object, &problem));
    failed(&problem, error);
    info.description = take(atspi_accessible_get_description(object, &problem));
    failed(&problem, error);
    info.role = take(atspi_accessible_get_role_name(object, &problem));
    failed(&problem, error);
    info.states = stateNames(object);
    if (AtspiAction *action = atspi_accessible_get_action_iface(object)) {
        const int count = atspi_action_get_n_actions(action, &problem);
        for (int i = 0; !failed(&problem, error) && i < count; ++i)
            info.actions.append(take(atspi_action_get_action_name(action, i, &problem)));
        g_object_unref(action);
    }
    if (AtspiText *text = atspi_accessible_get_text_iface(object)) {
        info.hasText = true;
        info.characterCount = atspi_text_get_character_count(text, &problem);
        failed(&problem, error);
        info.text = take(atspi_text_get_text(text, 0, -1, &problem));
        failed(&problem, error);
        info.caretOffset = atspi_text_get_caret_offset(text, &problem);
        failed(&problem, error);
        g_object_unref(text);
    }
    return info;
}

} // namespace

struct AtspiClient::State
{
    QObject context;
    bool initialised = false;
    AtspiAccessible *application = nullptr;
    AtspiEventListener *listener = nullptr;
    QList<QByteArray> listened;
    QMutex heardLock;
    QStringList heardTexts;
    QList<HeardEvent> heardEvents;

    // The first visible object (scrolled out of view or not) with that role and name under the application, with a
    // reference the caller drops; null when there is none.
    AtspiAccessible *find(const QString &role, const QString &name, QString *error)
    {
        if (!application) {
            *error = QStringLiteral("not attached to the application");
            return nullptr;
        }
        atspi_accessible_clear_cache(application);
        QList<AtspiAccessible *> queue { static_cast<AtspiAccessible *>(g_object_ref(application)) };
        AtspiAccessible *found = nullptr;
        while (!queue.isEmpty()) {
            AtspiAccessible *next = queue.takeFirst();
            GError *problem = nullptr;
            if (!found) {
                const bool visible = next == application || stateNames(next).contains(u"visible");
                const QString nextRole = visible ? take(atspi_accessible_get_role_name(next, &problem)) : QString();
                failed(&problem, error);
                if (visible && (role.isEmpty() || nextRole == role)
                    && (name.isEmpty() || take(atspi_accessible_get_name(next, &problem)) == name)) {
                    found = next;
                    continue;
                }
                failed(&problem, error);
                const int count = visible ? atspi_accessible_get_child_count(next, &problem) : 0;
                for (int i = 0; !failed(&problem, error) && i < count; ++i) {
                    if (AtspiAccessible *child = atspi_accessible_get_child_at_index(next, i, &problem))
                        queue.append(child);
                }
            }
            g_object_unref(next);
        }
        if (!found)
            *error = QStringLiteral("no visible %1 named \"%2\"").arg(role, name);
        return found;
    }
};

AtspiClient::AtspiClient()
    : m_state(std::make_unique<State>())
    , m_thread(std::make_unique<QThread>())
{
    m_state->context.moveToThread(m_thread.get());
    m_thread->start();
}

AtspiClient::~AtspiClient()
{
    run([this] {
        if (m_state->application)
            g_object_unref(m_state->application);
        m_state->application = nullptr;
        if (m_state->listener) {
            for (const QByteArray &type : std::as_const(m_state->listened))
                atspi_event_listener_deregister(m_state->listener, type.constData(), nullptr);
            g_object_unref(m_state->listener);
        }
        m_state->listener = nullptr;
        m_state->context.moveToThread(QCoreApplication::instance()->thread());
    });
    m_thread->quit();
    m_thread->wait();
}

void AtspiClient::run(const std::function<void()> &work)
{
    auto done = std::make_shared<std::atomic_bool>(false);
    QMetaObject::invokeMethod(
        &m_state->context,
        [work, done] {
            work();
            *done = true;
            // Wakes the calling thread, which may be waiting for an event.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // The application's answers are made on this thread: its events are handled as they come in, as
    // QTest::qWait handles them but without sleeping between them, until the work is done. The bus's
    // own time-out (25 s) ends a call that gets no answer.
    while (!*done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool AtspiClient::attach(qint64 processId, int timeoutMs)
{
    bool attached = false;
    m_error.clear();
    run([&] {
        if (!m_state->initialised) {
            atspi_init();
            // libatspi gives the application 800 ms to answer a call, and then reports no answer; an
            // action (a palette command that builds a screen) may take longer on a loaded machine
            // before the window answers. Calls get D-Bus's usual 25 s instead.
            atspi_set_timeout(25000, 25000);
            // libatspi's own watches run on this thread's GLib context, never on the GUI thread's.
            if (GMainContext *own = g_main_context_get_thread_default())
                atspi_set_main_context(own);
            m_state->initialised = true;
        }
        QDeadlineTimer deadline(timeoutMs);
        while (!attached && !deadline.hasExpired()) {
            AtspiAccessible *desktop = atspi_get_desktop(0);
            GError *problem = nullptr;
            const int count = desktop ? atspi_accessible_get_child_count(desktop, &problem) : 0;
            failed(&problem, &m_error);
            for (int i = 0; i < count && !attached; ++i) {
                AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, &problem);
                failed(&problem, &m_error);
                if (!application)
                    continue;
                if (atspi_accessible_get_process_id(application, &problem) == processId) {
                    // Every read goes to the application: a cache would keep what it said before.
                    atspi_accessible_set_cache_mask(application, ATSPI_CACHE_NONE);
                    m_state->application = application;
                    attached = true;
                } else {
                    g_object_unref(application);
                }
                failed(&problem, &m_error);
            }
            if (desktop)
                g_object_unref(desktop);
            if (!attached)
                QThread::msleep(50);
        }
    });
    if (!attached && m_error.isEmpty())
        m_error = QStringLiteral("the application did not appear on the accessibility bus");
    return attached;
}

AccessibleInfo AtspiClient::find(const QString &role, const QString &name)
{
    AccessibleInfo info;
    m_error.clear();
    run([&] {
        AtspiAccessible *object = m_state->find(role, name, &m_error);
        if (!object)
            return;
        info = describe(object, &m_error);
        g_object_unref(object);
    });
    return info;
}

QList<AccessibleInfo> AtspiClient::findAll(const QString &role, bool focusedOnly)
{
    QList<AccessibleInfo> found;
    m_error.clear();
    run([&] {
        if (!m_state->application) {
            m_error = QStringLiteral("not attached to the application");
            return;
        }
        atspi_accessible_clear_cache(m_state->application);
        QList<AtspiAccessible *> queue { static_cast<AtspiAccessible *>(g_object_ref(m_state->application)) };
        while (!queue.isEmpty()) {
            AtspiAccessible *next = queue.takeFirst();
            GError *problem = nullptr;
            const QStringList states = stateNames(next);
            if (next == m_state->application || states.contains(u"visible")) {
                const QString nextRole = take(atspi_accessible_get_role_name(next, &problem));
                failed(&problem, &m_error);
                if (next != m_state->application && (role.isEmpty() || nextRole == role)
                    && (!focusedOnly || states.contains(u"focused")))
                    found.append(describe(next, &m_error));
                const int count = atspi_accessible_get_child_count(next, &problem);
                for (int i = 0; !failed(&problem, &m_error) && i < count; ++i) {
                    if (AtspiAccessible *child = atspi_accessible_get_child_at_index(next, i, &problem))
                        queue.append(child);
                }
            }
            g_object_unref(next);
        }
    });
    return found;
}

QList<AccessibleInfo> AtspiClient::children(const QString &role, const QString &name)
{
    QList<AccessibleInfo> found;
    m_error.clear();
    run([&] {
        AtspiAccessible *object = m_state->find(role, name, &m_error);
        if (!object)
            return;
        GError *problem = nullptr;
        const int count = atspi_accessible_get_child_count(object, &problem);
        for (int i = 0; !failed(&problem, &m_error) && i < count; ++i) {
            if (AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, &problem)) {
                found.append(describe(child, &m_error));
                g_object_unref(child);
            }
        }
        g_object_unref(object);
    });
    return found;
}

bool AtspiClient::actAt(const QString &role, const QString &name, int index)
{
    bool done = false;
    m_error.clear();
    run([&] {
        AtspiAccessible *object = m_state->find(role, name, &m_error);
        if (!object)
            return;
        if (AtspiAction *action = atspi_accessible_get_action_iface(object)) {
            GError *problem = nullptr;
            done = atspi_action_do_action(action, index, &problem);
            if (failed(&problem, &m_error))
                done = false;
            g_object_unref(action);
        } else {
            m_error = QStringLiteral("no action interface");
        }
        g_object_unref(object);
    });
    return done;
}

bool AtspiClient::act(const QString &role, const QString &name, const QString &actionName)
{
    const AccessibleInfo object = find(role, name);
    if (!object.found)
        return false;
    const int index = int(object.actions.indexOf(actionName));
    if (index < 0) {
        m_error = QStringLiteral("no action \"%1\"").arg(actionName);
        return false;
    }
    return actAt(role, name, index);
}

bool AtspiClient::listen(const QString &eventType)
{
    bool listening = false;
    m_error.clear();
    run([&] {
        if (!m_state->listener) {
            m_state->listener = atspi_event_listener_new(
                [](AtspiEvent *event, void *data) {
                    auto *state = static_cast<State *>(data);
                    HeardEvent heard;
                    heard.type = QString::fromUtf8(event->type ? event->type : "");
                    heard.detail1 = event->detail1;
                    if (event->source && G_VALUE_HOLDS_STRING(&event->any_data)) {
                        heard.text = QString::fromUtf8(g_value_get_string(&event->any_data));
                        const QMutexLocker lock(&state->heardLock);
                        state->heardTexts.append(heard.text);
                    }
                    if (event->source) {
                        GError *problem = nullptr;
                        heard.sourceRole = take(atspi_accessible_get_role_name(event->source, &problem));
                        g_clear_error(&problem);
                        heard.sourceName = take(atspi_accessible_get_name(event->source, &problem));
                        g_clear_error(&problem);
                        if (AtspiAccessible *parent = atspi_accessible_get_parent(event->source, &problem)) {
                            heard.sourceParentRole = take(atspi_accessible_get_role_name(parent, &problem));
                            g_object_unref(parent);
                        }
                        g_clear_error(&problem);
                    }
                    {
                        const QMutexLocker lock(&state->heardLock);
                        state->heardEvents.append(heard);
                    }
                    g_boxed_free(ATSPI_TYPE_EVENT, event);
                },
                m_state.get(), nullptr);
        }
        GError *problem = nullptr;
        listening = atspi_event_listener_register(m_state->listener, eventType.toUtf8().constData(), &problem);
        if (failed(&problem, &m_error))
            listening = false;
        if (listening)
            m_state->listened.append(eventType.toUtf8());
    });
    return listening;
}

QStringList AtspiClient::heard()
{
    // Events are taken in on the client's thread between its calls: let it take in what has come.
    run([] {});
    const QMutexLocker lock(&m_state->heardLock);
    return m_state->heardTexts;
}

QList<HeardEvent> AtspiClient::heardEvents()
{
    run([] {});
    const QMutexLocker lock(&m_state->heardLock);
    return m_state->heardEvents;
}

void AtspiClient::forget()
{
    run([] {});
    const QMutexLocker lock(&m_state->heardLock);
    m_state->heardTexts.clear();
    m_state->heardEvents.clear();
}

QString AtspiClient::locale()
{
    QString result;
    m_error.clear();
    run([&] {
        if (!m_state->application) {
            m_error = QStringLiteral("not attached to the application");
            return;
        }
        // The application interface's GetLocale, which libatspi does not wrap.
        AtspiObject *object = ATSPI_OBJECT(m_state->application);
        DBusMessage *call = dbus_message_new_method_call(
            object->app->bus_name, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application", "GetLocale");
        dbus_uint32_t category = 0;
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &category, DBUS_TYPE_INVALID);
        DBusError problem;
        dbus_error_init(&problem);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(atspi_get_a11y_bus(), call, 5000, &problem);
        dbus_message_unref(call);
        const char *text = nullptr;
        if (reply && dbus_message_get_args(reply, &problem, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
            result = QString::fromUtf8(text);
        if (dbus_error_is_set(&problem)) {
            m_error = QString::fromUtf8(problem.message);
            dbus_error_free(&problem);
        }
        if (reply)
            dbus_message_unref(reply);
    });
    return result;
}

QString AtspiClient::language(const QString &role, const QString &name)
{
    QString result;
    m_error.clear();
    run([&] {
        AtspiAccessible *object = m_state->find(role, name, &m_error);
        if (!object)
            return;
        if (AtspiText *text = atspi_accessible_get_text_iface(object)) {
            GError *problem = nullptr;
            gchar *value = atspi_text_get_text_attribute_value(text, 0, const_cast<gchar *>("language"), &problem);
            if (!failed(&problem, &m_error))
                result = take(value);
            g_object_unref(text);
        } else {
            m_error = QStringLiteral("no text interface");
        }
        g_object_unref(object);
    });
    return result;
}
