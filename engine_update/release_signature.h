#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The binary form of an armored OpenPGP public key block (what `gpg --dearmor` writes, which
// gpgv takes as a keyring); none when the text holds no such block.
std::optional<QByteArray> dearmor_public_key(const QByteArray& armored);
// The same for the armored block labelled `label` ("PUBLIC KEY BLOCK", "SIGNATURE").
std::optional<QByteArray> dearmor(const QByteArray& armored, QByteArrayView label);

// The fingerprints of the primary keys in an armored public key block, as people compare them:
// upper-case hex in groups of four ("AC0C BBE6 ... 7581"). Versions 4 (SHA-1), 5 and 6 (SHA-256)
// are read; empty when the text holds no key.
QStringList public_key_fingerprints(const QByteArray& armored);

// gpgv beside the application (bin/ or the installation root), else on the search path; empty
// when there is none. Always empty on Windows, which checks signatures without it.
QString find_gpgv();

struct SignatureCheck {
    enum class Result { Good, Bad, NoVerifier, BadKey };
    Result result = Result::Bad;
    QString detail; // why it was refused: gpgv's own words, or the in-process check's
};

// Checks a detached signature of `data` against the armored key alone. With gpgv: a keyring
// holding just that key, in a throw-away home, so nothing the user trusts takes part. On Windows
// the check is done in-process instead (detached_signature.h: version 4 RSA signatures with
// SHA-256 or SHA-512; the RSA itself by Windows' CNG), `gpgv` is not used and NoVerifier never
// comes back. A binary or an armored signature is taken.
SignatureCheck verify_detached_signature(const QByteArray& armored_key, const QByteArray& data,
                                         const QByteArray& signature, const QString& gpgv = find_gpgv());
