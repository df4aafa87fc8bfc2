#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One RSA signature check (PKCS1 v1.5): `signature` over `digest`, made with the OpenPGP hash
// algorithm `hash_algorithm` (8 SHA-256, 10 SHA-512), by the key `modulus`, `exponent`. All
// numbers big-endian.
struct RsaCheck {
    QByteArray modulus;
    QByteArray exponent;
    int hash_algorithm = 0;
    QByteArray digest;
    QByteArray signature; // as long as the modulus
};

// What a detached OpenPGP signature over some data, by one of the keys of a trusted key block,
// comes down to: the RSA checks that must all hold, or why it cannot be good whatever they say.
// Taken: one version 4 signature of a binary document, RSA with SHA-256 or SHA-512, with a
// creation time, not expired, no critical subpacket that is not understood, whose issuer
// subpackets all name one key of the block, whose digest starts as the signature says. That key
// is a primary RSA key, or an RSA subkey whose newest binding signature by its primary key lets
// it sign, has not expired, and carries the subkey's own back-signature; the checks then also
// hold those two. RSA keys have 2048 to 16384 bits. A revocation in the block for the key that
// signed refuses it, even one that is not checked: the block is the trusted one.
struct DetachedSignatureChecks {
    enum class Refusal { None, Key, Signature };
    Refusal refusal = Refusal::Signature; // Key: the trusted key block cannot be used
    QString detail;                       // why, when refused
    QByteArray signer;                    // fingerprint of the key that signed (primary or subkey)
    std::vector<RsaCheck> checks;         // none when refused
};

// `keyring` is the binary key block; `now` (seconds since 1970) decides what has expired.
DetachedSignatureChecks detached_signature_checks(const QByteArray& keyring, const QByteArray& data,
                                                  const QByteArray& signature, qint64 now);
