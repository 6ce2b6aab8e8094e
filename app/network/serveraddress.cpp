/*
 * Reduces a server address to scheme, host and port, or refuses it. Checks run on the parsed URL,
 * so the host tests see the parser's lower-case form. Nothing is stored between calls, and an
 * empty result is the only sign of refusal unless the caller passes `problem`.
 */
#include "network/serveraddress.h"

#include <QHostAddress>
#include <QUrl>

QString ServerAddress::refusalText()
{
    return QStringLiteral("Use HTTPS or the trusted private development server");
}

QString ServerAddress::builtInDefault()
{
    return QStringLiteral("https://api.tallyway.example");
}

bool ServerAddress::loopbackHost(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool ServerAddress::privateHost(const QString &host)
{
    if (loopbackHost(host))
        return true;
    QHostAddress address;
    // A name such as "devbox" does not parse as an address and ends here, so http to it is
    // refused; "localhost" was accepted above.
    if (!address.setAddress(host))
        return false;
    // QHostAddress::isPrivateUse only arrived in Qt 6.6.
    return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8)
        || address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12)
        || address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

bool ServerAddress::hasUserInfo(const QUrl &url)
{
    return !url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@'));
}

QString ServerAddress::normalized(const QString &url, QString *problem)
{
    // Without a scheme, "example.com" parses as a path with an empty host, so it is refused below.
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString host = parsed.host(QUrl::FullyDecoded);
    const QString scheme = parsed.scheme();
    const bool acceptable = parsed.isValid() && !host.isEmpty() && !hasUserInfo(parsed) && !parsed.hasQuery()
        && !parsed.hasFragment()
        && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && privateHost(host)));
    if (!acceptable) {
        if (problem)
            *problem = refusalText();
        return {};
    }
    QUrl reduced = parsed;
    reduced.setPath(QString());
    QString text = reduced.toString();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (problem)
        problem->clear();
    return text;
}

bool ServerAddress::acceptable(const QString &url)
{
    // An accepted address has at least a scheme and a host, so empty can only mean refused.
    return !normalized(url).isEmpty();
}
