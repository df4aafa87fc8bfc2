#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The binary form of an armored OpenPGP public key block (what `gpg --dearmor` writes, which
// gpgv takes as a keyring); none when the text holds no such block.
std::optional<QByteArray> dearmor_public_key(const QByteArray& armored);

// The fingerprints of the primary keys in an armored public key block, as people compare them:
// upper-case hex in groups of four ("AC0C BBE6 ... 7581"). Versions 4 (SHA-1), 5 and 6 (SHA-256)
// are read; empty when the text holds no key.
QStringList public_key_fingerprints(const QByteArray& armored);

// gpgv beside the application (bin/ or the installation root, as shipped on Windows), else on
// the search path; empty when there is none.
QString find_gpgv();

struct SignatureCheck {
    enum class Result { Good, Bad, NoVerifier, BadKey };
    Result result = Result::Bad;
    QString detail; // gpgv's own words when it refused
};

// Checks a detached signature of `data` with gpgv against the armored key alone: a keyring
// holding just that key, in a throw-away home, so nothing the user trusts takes part.
SignatureCheck verify_detached_signature(const QByteArray& armored_key, const QByteArray& data,
                                         const QByteArray& signature, const QString& gpgv = find_gpgv());
