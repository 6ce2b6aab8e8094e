#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A certificate and key for 127.0.0.1, made fresh for every run so that no key sits in the tree, for
// the loopback TLS hosts of the tests.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed P-256 certificate for 127.0.0.1, valid for a day; empty members when OpenSSL failed.
TlsIdentity makeTlsIdentity();

// Trusts the identity's certificate for every TLS connection of this process from now on.
void trustForThisProcess(const TlsIdentity &identity);
