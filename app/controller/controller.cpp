/*
 * Connects the timers, vault and dictation client to their handlers, keeps the status line and
 * passes server requests on with the current account's token. Most state changes end in changed(),
 * which also runs afterChange(). The status methods share m_message, m_failureClock,
 * m_holdingResult and m_resultSerial: a restarted clock holds a text against routine ones, and an
 * invalidated clock lets it go. Not all of them emit changed(), so a caller must know which do.
 * The clock, file dialogs and URL opener can each be replaced by a function.
 */
#include "controller/controller.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QSettings>
#include <QUuid>

namespace {

QString languageKey()
{
    return QStringLiteral("ui/language");
}

} // namespace

Controller::Controller(QObject *parent)
    : QObject(parent)
    , m_requests(new RequestRoutine(this))
    , m_vault(new Vault(this))
    , m_engine(std::make_unique<SyncEngine>(this))
{
    // A filter on the application object sees the events of its objects in every window, so input
    // anywhere in the program reaches eventFilter().
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);

    QSettings settings;
    // The device id is created on the first start and then read back, so it stays the same across
    // restarts as long as the settings survive.
    m_deviceId = settings.value(QStringLiteral("device")).toString();
    if (m_deviceId.isEmpty()) {
        m_deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(QStringLiteral("device"), m_deviceId);
    }

    // These two timers repeat, every second and every 15 seconds. The three single-shot ones below
    // are only prepared here and fire once for each later start.
    connect(&m_tickTimer, &QTimer::timeout, this, &Controller::onTick);
    m_tickTimer.start(1000);
    connect(&m_syncTimer, &QTimer::timeout, this, &Controller::onSyncTimer);
    m_syncTimer.start(15000);
    m_identityRetryTimer.setSingleShot(true);
    m_authInfoRetryTimer.setSingleShot(true);
    connect(&m_identityRetryTimer, &QTimer::timeout, this, &Controller::onIdentityRetry);
    connect(&m_authInfoRetryTimer, &QTimer::timeout, this, &Controller::ensureAuthInfo);
    m_cacheSaveTimer.setSingleShot(true);
    connect(&m_cacheSaveTimer, &QTimer::timeout, this, &Controller::writeOwedSaveInBackground);

    connect(&m_dictationClient, &Dictation::probed, this, &Controller::onDictationProbed);
    connect(&m_dictationClient, &Dictation::listening, this, &Controller::onDictationListening);
    connect(&m_dictationClient, &Dictation::processing, this, &Controller::onDictationProcessing);
    connect(&m_dictationClient, &Dictation::modelProgress, this, &Controller::onDictationModelProgress);
    connect(&m_dictationClient, &Dictation::modelFinished, this, &Controller::onDictationModelFinished);
    connect(&m_dictationClient, &Dictation::finished, this, &Controller::onDictationFinished);

    // The store's own failure text replaces the line but starts no hold.
    connect(m_vault, &Vault::unavailable, this, [this](const QString &text) {
        m_message = text;
        m_busy = false;
        Q_EMIT changed();
    });
    connect(m_vault, &Vault::ready, this, &Controller::onVaultReady);

    // Qt calls slots in connection order, so afterChange(), connected during construction, runs
    // before any outside listener. It runs inside the emission, so emitting changed() from it
    // without a condition would recurse.
    connect(this, &Controller::changed, this, &Controller::afterChange);
}

Controller::~Controller()
{
    // Whatever is shown is written at quit at the latest.
    writeOutstandingAtQuit();
}

// ---- Status line ----

void Controller::fail(const QString &text)
{
    // Restarting the clock begins the hold, and m_holdingResult false marks the held text as a
    // failure, which routine() may not replace. The serial rises even if the text is unchanged, so
    // two equal failures in a row can be told apart.
    m_message = text;
    ++m_resultSerial;
    m_failureClock.restart();
    m_holdingResult = false;
    m_busy = false;
    Q_EMIT changed();
}

void Controller::failReply(const QJsonObject &reply, const QString &text)
{
    const QJsonValue words = reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    // The text is remembered as the server's own only if it equals error.message exactly. For a
    // reply saying "Name taken", that text is kept, but a local "Not saved" leaves m_serverWords
    // empty. It is set before fail() because fail() emits changed().
    m_serverWords = words.isString() && words.toString() == text ? text : QString();
    fail(text);
}

void Controller::announce(const QString &text)
{
    // Held like a failure but flagged as a result, so routine() may replace it. Neither m_busy nor
    // changed() is touched; the caller has to see to both.
    m_message = text;
    ++m_resultSerial;
    m_failureClock.restart();
    m_holdingResult = true;
}

void Controller::failBackground(const QString &text)
{
    m_busy = false;
    // Counts as a new result although it starts no hold. The serial rises first because
    // failQuietly() emits changed().
    ++m_resultSerial;
    failQuietly(text);
}

void Controller::failQuietly(const QString &text)
{
    m_message = text;
    // Ends any hold already running, so the next routine text can replace this one.
    m_failureClock.invalidate();
    Q_EMIT changed();
}

void Controller::beginUserRequest()
{
    // No signal is emitted here, so listeners learn of the busy state with the next changed().
    // fail() and failBackground() are among the paths that clear it.
    m_busy = true;
    abandonBackground(true);
}

void Controller::routine(const QString &text)
{
    // A held failure keeps the line and the new text is dropped. A held result gives way, and its
    // clock is stopped so that the hold does not pass to the routine text.
    if (failureHeld())
        return;
    if (m_holdingResult)
        m_failureClock.invalidate();
    m_message = text;
}

void Controller::reloadStatus(const QString &text)
{
    // Unlike routine(), this never ends a hold: while the line is held the text is dropped and the
    // clock runs on.
    if (lineHeld())
        return;
    m_message = text;
}

bool Controller::eventFilter(QObject *watched, QEvent *event)
{
    // Any deliberate input from the user ends a held failure at once; auto-repeat does not count.
    if (event->type() == QEvent::MouseButtonPress)
        m_failureClock.invalidate();
    else if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
        m_failureClock.invalidate();
    // The filter only watches. The event goes on to its target, so the click or key that ends the
    // hold still does its normal work.
    return QObject::eventFilter(watched, event);
}

void Controller::touchScope()
{
    // The NUL separators keep neighbouring parts apart: without them server "ab" with actor "c"
    // would give the same key as "a" with "bc".
    const QString key = m_server + QChar(u'\0') + actorId() + QChar(u'\0') + m_workspace + QChar(u'\0')
        + QString::number(m_requests->epoch().token());
    if (key == m_scopeKey)
        return;
    m_scopeKey = key;
    // The number only rises, so going from one workspace to another and back gives two new
    // generations, and work tagged with the first is not mistaken for current.
    ++m_scopeGeneration;
}

// ---- The window's language ----

QString Controller::uiLanguage() const
{
    // Anything but "en", an unset value included, means Hebrew.
    return QSettings().value(languageKey()).toString() == u"en" ? QStringLiteral("en") : QStringLiteral("he");
}

void Controller::setUiLanguage(const QString &language)
{
    if (language != u"he" && language != u"en")
        return;
    QSettings settings;
    // This compares the stored text, not the effective language, so choosing "he" while nothing is
    // stored still writes it and emits changed().
    if (settings.value(languageKey()).toString() == language)
        return;
    settings.setValue(languageKey(), language);
    Q_EMIT changed();
}

// ---- Request routine ----

RequestRoutine::Target Controller::requestTarget() const
{
    return { m_server, accountSignedIn() ? m_auth.value(QStringLiteral("token")).toString().toUtf8() : QByteArray() };
}

void Controller::send(const QByteArray &method, const QString &path, const QJsonObject &body, ReplyCallback callback,
    const QString &idempotencyKey, qint64 expectedVersion)
{
    // The server and token are read at the moment of the call. The wrapper owns the callback until
    // the reply comes, and hands it the object first and the status second.
    m_requests->send(
        requestTarget(), method, path, body,
        [callback = std::move(callback)](const RequestRoutine::Reply &reply) { callback(reply.object, reply.status); },
        idempotencyKey, expectedVersion);
}

// ---- Subsystem-1 getters ----

bool Controller::accountSignedIn() const
{
    // The token alone decides, so the account can count as signed in while m_me is still empty and
    // accountName() and actorId() return "".
    return !m_auth.value(QStringLiteral("token")).toString().isEmpty();
}

QString Controller::accountName() const
{
    const QJsonValue email = m_me.value(QStringLiteral("email"));
    // An email that is an empty text is still returned; only a missing or non-text one falls back
    // to the display name.
    if (email.isString())
        return email.toString();
    return m_me.value(QStringLiteral("display_name")).toString();
}

bool Controller::secureStorage() const
{
    return m_vault->usable();
}

QString Controller::actorId() const
{
    return m_me.value(QStringLiteral("id")).toString();
}

// ---- Seams ----

QDateTime Controller::now() const
{
    // A replacement clock should give UTC as the default does, since its value is returned
    // unconverted.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QString Controller::chooseSaveFile(const QString &title, const QString &suggestedName, const QString &filter)
{
    // A replacement stands in for the whole dialog, so it should return an empty text for a
    // cancelled choice, as QFileDialog does.
    if (m_saveFileChooser)
        return m_saveFileChooser(title, suggestedName, filter);
    return QFileDialog::getSaveFileName(nullptr, title, suggestedName, filter);
}

QString Controller::chooseOpenFile(const QString &title, const QString &filter)
{
    if (m_openFileChooser)
        return m_openFileChooser(title, filter);
    return QFileDialog::getOpenFileName(nullptr, title, QString(), filter);
}

bool Controller::openUrl(const QUrl &url)
{
    if (m_urlOpener)
        return m_urlOpener(url);
    return QDesktopServices::openUrl(url);
}
