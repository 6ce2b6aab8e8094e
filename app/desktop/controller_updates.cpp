/*
 * Fetches a manifest over the network and announces a version when UpdateRules finds one in it
 * worth showing. checkForUpdates() sends the request and its handlers gather the body under a size
 * limit; the finished handler then fills m_updateVersion, raises m_updateAvailable and emits
 * changed(). dismissUpdate() lowers that flag and stores the version, which later checks pass to
 * UpdateRules::announcement(). A failed check ends silently and leaves an earlier announcement
 * standing.
 */
#include "controller/controller.h"
#include "desktop/updaterules.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <memory>

namespace {

QString kManifestUrl()
{
    return QStringLiteral("https://downloads.tallyway.example/downloads/manifest.json");
}
QString kDownloadsUrl()
{
    return QStringLiteral("https://downloads.tallyway.example/downloads/");
}
QString kLastCheckKey()
{
    return QStringLiteral("updates/last_check_date");
}
QString kDismissedKey()
{
    return QStringLiteral("updates/dismissed_version");
}

// Shared by the reply's handlers, which outlive checkForUpdates(). Once `oversized` is set it
// stays set, and the answer is ignored.
struct ManifestBody
{
    QByteArray bytes;
    bool oversized = false;
};

} // namespace

void Controller::checkForUpdates(bool manual)
{
    QSettings settings;
    // The local calendar day, so a new day starts at the user's midnight and not at that of UTC.
    const QDate today = now().toLocalTime().date();
    if (!UpdateRules::shouldCheck(manual, settings.value(kLastCheckKey()).toString(), today))
        return;
    // Stored before sending, so an automatic check that fails is not repeated the same day.
    settings.setValue(kLastCheckKey(), UpdateRules::dateText(today));
    settings.sync();

    QNetworkRequest request(m_updateManifestUrl.isEmpty() ? QUrl(kManifestUrl()) : m_updateManifestUrl);
    request.setTransferTimeout(10000);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = m_requests->networkManager()->get(request);
    // An answer given up as stalled ends with an error and announces nothing.
    StalledTransfer::watch(reply, m_requests->stallRule());

    // The body is taken as it arrives and the transfer ends as soon as it passes the limit, so an
    // endless or huge answer is never held in memory whole.
    auto body = std::make_shared<ManifestBody>();
    // The flag is set before abort(), because abort() emits finished() and that handler must
    // already see it.
    auto overflow = [reply, body] {
        body->oversized = true;
        body->bytes.clear();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, overflow] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        // A declared length over the limit ends the transfer before the body is read; without one,
        // the count in readyRead decides.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > UpdateRules::maxManifestBytes)
            overflow();
    });
    connect(reply, &QIODevice::readyRead, this, [reply, body, overflow] {
        if (body->oversized)
            return;
        // Checked before reading: a total of exactly maxManifestBytes passes, one byte more
        // aborts.
        if (body->bytes.size() + reply->bytesAvailable() > UpdateRules::maxManifestBytes) {
            overflow();
            return;
        }
        body->bytes += reply->readAll();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (body->oversized || reply->error() != QNetworkReply::NoError)
            return;
        // Takes what arrived after the last readyRead, under the same limit.
        if (reply->isOpen()) {
            if (body->bytes.size() + reply->bytesAvailable() > UpdateRules::maxManifestBytes)
                return;
            body->bytes += reply->readAll();
        }
        // The dismissed version is read now and not when the request was sent, so a dismissal made
        // in between counts.
        const QString version = UpdateRules::announcement(
            status, body->bytes, QCoreApplication::applicationVersion(), QSettings().value(kDismissedKey()).toString());
        body->bytes.clear();
        if (version.isEmpty())
            return;
        m_updateVersion = version;
        m_updateAvailable = true;
        Q_EMIT changed();
    });
}

void Controller::dismissUpdate()
{
    // Without a standing announcement there is nothing to dismiss, and the stored version stays
    // untouched.
    if (!m_updateAvailable)
        return;
    QSettings().setValue(kDismissedKey(), m_updateVersion);
    m_updateAvailable = false;
    Q_EMIT changed();
}

void Controller::openDownloads()
{
    openUrl(QUrl(kDownloadsUrl()));
}
