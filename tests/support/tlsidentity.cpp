/*
 * Makes a throwaway self-signed certificate with OpenSSL and carries it into Qt's types as PEM
 * text. makeTlsIdentity() fills both members only after the signing and both PEM writes succeed,
 * so a failure there leaves the pair empty. trustForThisProcess() then adds the certificate to
 * Qt's default TLS configuration, and must run before the connections that rely on it.
 */
#include "tlsidentity.h"

#include <QDateTime>
#include <QSslConfiguration>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

QByteArray pem(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The BIO keeps owning the buffer, so the bytes are copied out before it is freed.
    return QByteArray(data, int(size));
}

} // namespace

TlsIdentity makeTlsIdentity()
{
    TlsIdentity identity;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *certificate = X509_new();
    BIO *certificateText = BIO_new(BIO_s_mem());
    BIO *keyText = BIO_new(BIO_s_mem());
    if (key && certificate && certificateText && keyText) {
        X509_set_version(certificate, 2);
        // The mask keeps the seconds within 31 bits, so the serial is never negative and fits a
        // 32-bit long.
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), long(QDateTime::currentSecsSinceEpoch() & 0x7fffffff));
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME *name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        if (X509_EXTENSION *names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
            X509_add_ext(certificate, names, -1);
            X509_EXTENSION_free(names);
        }
        // Signing comes last because the signature covers every field and extension set above.
        if (X509_sign(certificate, key, EVP_sha256()) > 0 && PEM_write_bio_X509(certificateText, certificate)
            && PEM_write_bio_PrivateKey(keyText, key, nullptr, nullptr, 0, nullptr, nullptr)) {
            identity.certificate = QSslCertificate(pem(certificateText), QSsl::Pem);
            identity.key = QSslKey(pem(keyText), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
        }
    }
    // These functions accept null, so one way out also serves a setup that failed halfway.
    BIO_free(keyText);
    BIO_free(certificateText);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

void trustForThisProcess(const TlsIdentity &identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(identity.certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
