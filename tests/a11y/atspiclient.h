#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;

// What an assistive technology learns about one accessible object over the AT-SPI bus.
struct AccessibleInfo
{
    bool found = false;
    QString name;
    QString description;
    // AT-SPI's role name: "push button", "check box", "heading", "password text", ...
    QString role;
    QStringList actions;
    // AT-SPI state names: "enabled", "sensitive", "checked", "showing", ...
    QStringList states;
    // The text interface, when the object has one: its whole text, its character count and where
    // its caret is.
    bool hasText = false;
    QString text;
    int characterCount = -1;
    int caretOffset = -1;
};

// One event an application sent over the bus, as a listener took it in.
struct HeardEvent
{
    // "object:state-changed:focused", "focus:", ...
    QString type;
    int detail1 = 0;
    // The text the event carried, when it carried one.
    QString text;
    // The object that sent it, and the role of its parent, read when the event came in.
    QString sourceRole;
    QString sourceName;
    QString sourceParentRole;
};

// A client of the accessibility bus as Orca or a test robot is one: libatspi, talking over D-Bus to
// the application, here the test's own process. libatspi's calls block until the application
// answers, and the application answers on its GUI thread, so every call runs on a thread of the
// client's own while the GUI thread goes on handling events until the answer is in.
//
//     AtspiClient bus;
//     QVERIFY(bus.attach(QCoreApplication::applicationPid()));
//     const AccessibleInfo start = bus.find("push button", "Start timer");
//     QVERIFY(bus.act("push button", "Start timer", "Press"));
class AtspiClient
{
public:
    AtspiClient();
    ~AtspiClient();
    AtspiClient(const AtspiClient &) = delete;
    AtspiClient &operator=(const AtspiClient &) = delete;

    // Waits until the application with that process id is on the bus; false when it never comes.
    bool attach(qint64 processId, int timeoutMs = 20000);
    // The first visible object (also one scrolled out of view), in breadth-first order from the application, with that
    // role name and that accessible name (any name when `name` is empty).
    AccessibleInfo find(const QString &role, const QString &name);
    // Every visible object with that role (any role when empty), in breadth-first order; with
    // `focusedOnly`, only those that report the focused state.
    QList<AccessibleInfo> findAll(const QString &role, bool focusedOnly = false);
    // The objects right under the first visible object with that role and name, visible or not.
    QList<AccessibleInfo> children(const QString &role, const QString &name);
    // Runs the named action of that object; false when the object or the action is missing or the
    // application refused it.
    bool act(const QString &role, const QString &name, const QString &action);
    // Runs the object's action by its number, as a client does that read the actions before; false
    // when the application answers with failure or an error.
    bool actAt(const QString &role, const QString &name, int index);
    // Starts recording every event of that kind ("object:text-changed", ...) that any object of the
    // application sends; heard() returns the text each carried, in order, heardEvents() every event
    // with the object that sent it, and forget() drops what was heard so far.
    bool listen(const QString &eventType);
    QStringList heard();
    QList<HeardEvent> heardEvents();
    void forget();
    // The application's locale as the bus gives it to a screen reader ("he_IL", ...), and the
    // language of the text of the object with that role and name, from its text attributes.
    QString locale();
    QString language(const QString &role, const QString &name);
    // Why the last call failed, when it did.
    QString error() const { return m_error; }

private:
    // Runs `work` on the client's thread and keeps the calling thread's events going until it ends.
    void run(const std::function<void()> &work);

    struct State;
    std::unique_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    QString m_error;
};
