#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The binary form of an armored OpenPGP public key block (what `gpg --dearmor` writes, which
// gpgv takes as a keyring); none when the text holds no such block.
std::optional<QByteArray> dearmor_public_key(const QByteArray& armored);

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
