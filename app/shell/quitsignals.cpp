#include "shell/quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// The write end is used from the signal handler; both are made once and live as long as the process.
int wakeFds[2] = { -1, -1 };
constexpr int quittingSignals[] = { SIGTERM, SIGINT, SIGHUP };

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char code = static_cast<unsigned char>(signal);
    // A full socket means a quit is on its way already.
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &code, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    m_notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (const int signal : quittingSignals) {
        // A signal the starter chose to ignore stays ignored: `nohup Tallyway &` must outlive its
        // terminal.
        struct sigaction previous = {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        const bool taken = ::sigaction(signal, &action, nullptr) == 0;
        m_installed = taken && m_installed;
        if (taken)
            m_taken.append(signal);
    }
}

QuitSignals::~QuitSignals()
{
    // A signal that comes during the rest of the shutdown ends the process as it always would.
    for (const int signal : std::as_const(m_taken))
        ::signal(signal, SIG_DFL);
}

void QuitSignals::onReadable()
{
    unsigned char code = 0;
    int last = 0;
    while (::read(wakeFds[0], &code, 1) == 1)
        last = code;
    if (last == 0)
        return;
    m_received = true;
    Q_EMIT quitting(last);
    QCoreApplication::quit();
}

int QuitSignals::exec()
{
    return m_received ? 0 : QCoreApplication::exec();
}
