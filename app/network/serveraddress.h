#pragma once

#include <QString>

class QUrl;

// The server address rule. An address names the encrypted store, its key and the settings entry
// "server", and every request goes to it plus "/v1", so it is checked and reduced to one canonical
// form before anything else sees it. Plain http is tolerated only towards the machine itself or a
// private network (a developer's server); everything else must be https.
class ServerAddress
{
public:
    // The text shown when an address is refused:
    // "Use HTTPS or the trusted private development server".
    static QString refusalText();

    // The product's public service: where start-up connects when neither the command line nor the
    // settings name a server, and what the settings screen shows until a server is connected.
    static QString builtInDefault();

    // True when `host` (already decoded, as QUrl::host gives it) is a numeric loopback address
    // (127.0.0.0/8, ::1) or exactly "localhost". No name is looked up.
    static bool loopbackHost(const QString &host);

    // True when `host` is a loopback host (above) or a numeric address in 10.0.0.0/8,
    // 172.16.0.0/12 or 192.168.0.0/16. No name is looked up.
    static bool privateHost(const QString &host);

    // True when the URL carries user info, also an empty one ("https://@host" or "https://:@host"),
    // so that a stray "@" cannot survive into a stored or compared address.
    static bool hasUserInfo(const QUrl &url);

    // Checks and normalises an address typed by the user, given on the command line or read from
    // the settings. The text is trimmed and parsed tolerantly. It is refused when it does not parse,
    // has an empty host, carries user info, a query or a fragment (a bare "?" or "#" included), or
    // its scheme is neither "https" nor "http" towards a private host (privateHost). An accepted
    // address is reduced to scheme, host and port, as the parser writes them (scheme and host in
    // lower case, the port only when one was written), with any path and trailing "/" dropped:
    // " HTTPS://Example.COM:8443/x/ " gives "https://example.com:8443".
    // Returns the normalised address and empties `problem`, or returns an empty text and sets
    // `problem` to refusalText().
    static QString normalized(const QString &url, QString *problem = nullptr);

    // True when normalized() accepts the address.
    static bool acceptable(const QString &url);
};
