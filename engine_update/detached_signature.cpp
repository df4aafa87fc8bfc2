/*
 * Turns a detached OpenPGP signature into a list of RSA checks for the caller to run; no RSA
 * arithmetic happens here. The key block is read first, then the single signature packet, and the
 * key that packet names decides the path. A primary key adds one check over the data, while a
 * subkey first adds its binding and back-signature. Rules on algorithm, time and flags come before
 * a digest is computed. Each refusal carries an empty list, so checks already gathered are dropped
 * with it.
 */
#include "engine_update/detached_signature.h"

#include "engine_update/openpgp_packets.h"

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace openpgp;

namespace {

constexpr int MIN_RSA_BITS = 2048;
constexpr int MAX_RSA_BITS = 16384;
constexpr qsizetype MAX_EXPONENT_BYTES = 8;

// The exponent is big-endian, so its last byte tells whether it is odd: 65537 is 01 00 01. The
// emptiness test must come before back(). Exponent 1 is turned away because raising to it changes
// nothing, so a bare padded digest would pass as its own signature.
bool usable_rsa_key(const PublicKey& key) {
    const QByteArray& exponent = key.exponent;
    return key.algorithm == RSA && key.modulus_bits() >= MIN_RSA_BITS && key.modulus_bits() <= MAX_RSA_BITS &&
           !exponent.isEmpty() && exponent.size() <= MAX_EXPONENT_BYTES && (exponent.back() & 1) != 0 &&
           exponent != QByteArrayView("\x01");
}

QString unusable_key(const QString& which) {
    return u"%1 is not an RSA key of %2 to %3 bits"_s.arg(which).arg(MIN_RSA_BITS).arg(MAX_RSA_BITS);
}

// Why a signature cannot count whoever made it; empty when nothing stands in its way.
QString signature_problem(const Signature& signature, qint64 now) {
    if (signature.hash_algorithm != SHA256 && signature.hash_algorithm != SHA512) {
        return u"hash algorithm %1 (only SHA-256 and SHA-512 are taken)"_s.arg(signature.hash_algorithm);
    }
    if (!signature.created) {
        return u"no creation time in the signed part"_s;
    }
    if (signature.unknown_critical) {
        return u"a critical subpacket that is not understood"_s;
    }
    // The lifetime counts from creation, and zero or none means no end. Created at 1000 with 500
    // seconds to live, a signature is refused from 1500 on. The cast makes the sum 64 bits wide,
    // so a late date plus a long lifetime does not wrap.
    if (signature.expires_in.value_or(0) != 0 &&
        static_cast<qint64>(*signature.created) + *signature.expires_in <= now) {
        return u"it has expired"_s;
    }
    return {};
}

// The RSA check of `signature` by `key` over `signed_data`; none when the digest does not start
// as the signature says or the value is longer than the key.
std::optional<RsaCheck> rsa_check(const Signature& signature, const PublicKey& key,
                                  QByteArrayView signed_data) {
    const QByteArray digest = signature_digest(signature, signed_data);
    // Comparing the first digest bytes finds wrong data or a wrong key before any RSA work. The
    // length test keeps the padding size below from going negative.
    if (digest.isEmpty() || !digest.startsWith(signature.digest_start) ||
        signature.value.size() > key.modulus.size()) {
        return std::nullopt;
    }
    // OpenPGP numbers are stored without leading zero bytes, so a value may be shorter than the
    // modulus. With a 256-byte modulus, a 255-byte value gets one zero in front.
    QByteArray padded(key.modulus.size() - signature.value.size(), '\0');
    return RsaCheck{key.modulus, key.exponent, signature.hash_algorithm, digest, padded + signature.value};
}

// The subkey's back-signature: an embedded primary key binding signature made by the subkey
// (which need not name itself) over both keys; its check, or none.
std::optional<RsaCheck> back_signature_check(const Signature& binding, const PublicKey& subkey,
                                             const QByteArray& both_keys, qint64 now) {
    // The back-signature shows that the holder of the subkey agreed to belong to this primary key;
    // without it a primary key could claim somebody else's subkey. Embedded signatures that are
    // unreadable, of another type or out of force are passed over, and the first that yields a
    // check is used.
    for (const QByteArray& body : binding.embedded) {
        const std::optional<Signature> back = read_signature(body);
        if (!back || back->type != PRIMARY_KEY_BINDING || !signature_problem(*back, now).isEmpty()) {
            continue;
        }
        const bool names_an_issuer = !back->issuer_fingerprints.isEmpty() || !back->issuer_key_ids.isEmpty();
        if (names_an_issuer && !names_key(*back, subkey)) {
            continue;
        }
        if (std::optional<RsaCheck> check = rsa_check(*back, subkey, both_keys)) {
            return check;
        }
    }
    return std::nullopt;
}

// Adds the checks that make `subkey` a signing key of `primary`; why not, when it is not one.
QString add_subkey_checks(const PublicKey& primary, const Subkey& subkey, qint64 now,
                          std::vector<RsaCheck>& checks) {
    if (subkey.revoked) {
        return u"the signing subkey is revoked"_s;
    }
    if (!usable_rsa_key(subkey.key)) {
        return unusable_key(u"the signing subkey"_s);
    }
    // The newest binding by the primary key is the one in force, even when it does not verify:
    // an older one never stands in for it.
    const Signature* binding = nullptr;
    // A missing creation time counts as 0, and on equal times the earlier entry stays. Of bindings
    // made at 100 and 200 the second is picked; if that one has expired, the subkey is refused
    // without a look at the first.
    for (const Signature& candidate : subkey.bindings) {
        if (names_key(candidate, primary) &&
            (binding == nullptr || candidate.created.value_or(0) > binding->created.value_or(0))) {
            binding = &candidate;
        }
    }
    if (binding == nullptr) {
        return u"the subkey has no binding signature by its primary key"_s;
    }
    if (const QString problem = signature_problem(*binding, now); !problem.isEmpty()) {
        return u"the subkey's binding signature: "_s + problem;
    }
    // A binding without key flags gives no permission to sign.
    if ((binding->key_flags.value_or(0) & KEY_FLAG_SIGN) == 0) {
        return u"the subkey is not bound as a signing key"_s;
    }
    // A key's lifetime runs from the creation of the subkey, not of the binding: a subkey made at
    // 1000, bound at 2000 for 3000 seconds, ends at 4000.
    if (binding->key_expires_in.value_or(0) != 0 &&
        static_cast<qint64>(subkey.key.created) + *binding->key_expires_in <= now) {
        return u"the signing subkey has expired"_s;
    }
    // Both signatures cover the primary key followed by the subkey; the other order would change
    // both digests.
    const QByteArray both_keys = framed_key(primary.body) + framed_key(subkey.key.body);
    const std::optional<RsaCheck> bound = rsa_check(*binding, primary, both_keys);
    if (!bound) {
        return u"the subkey's binding signature does not match the keys"_s;
    }
    const std::optional<RsaCheck> back = back_signature_check(*binding, subkey.key, both_keys, now);
    if (!back) {
        return u"the signing subkey has no back-signature"_s;
    }
    // Added only once both exist, so a failed call leaves the list as it was.
    checks.push_back(*bound);
    checks.push_back(*back);
    return {};
}

DetachedSignatureChecks refused(DetachedSignatureChecks::Refusal refusal, const QString& detail) {
    return {refusal, detail, {}, {}};
}

} // namespace

DetachedSignatureChecks detached_signature_checks(const QByteArray& keyring, const QByteArray& data,
                                                  const QByteArray& signature_bytes, qint64 now) {
    using Refusal = DetachedSignatureChecks::Refusal;
    const std::optional<std::vector<Certificate>> certificates = read_certificates(keyring);
    if (!certificates || certificates->empty()) {
        return refused(Refusal::Key, u"the trusted key block holds no readable key"_s);
    }
    // One usable primary key is enough to go on. The certificate that matches is tested again in
    // the loop, since a block may mix usable and unusable keys.
    if (std::none_of(certificates->cbegin(), certificates->cend(),
                     [](const Certificate& certificate) { return usable_rsa_key(certificate.primary); })) {
        return refused(Refusal::Key, unusable_key(u"the trusted key"_s));
    }

    const PacketStream stream = read_packets(signature_bytes);
    if (!stream.complete || stream.packets.size() != 1 || stream.packets.front().tag != SIGNATURE_TAG) {
        return refused(Refusal::Signature, u"not one signature packet"_s);
    }
    QString error;
    const std::optional<Signature> signature = read_signature(stream.packets.front().body, &error);
    if (!signature) {
        return refused(Refusal::Signature, error);
    }
    if (signature->type != BINARY_DOCUMENT) {
        return refused(Refusal::Signature, u"a signature of type 0x%1, not of a binary document"_s.arg(
                                               signature->type, 2, 16, QChar(u'0')));
    }
    if (const QString problem = signature_problem(*signature, now); !problem.isEmpty()) {
        return refused(Refusal::Signature, problem);
    }

    DetachedSignatureChecks result{Refusal::None, {}, {}, {}};
    const PublicKey* signer = nullptr;
    // The first certificate with a named key settles the outcome, good or bad; later ones are not
    // tried. Its primary key must be usable and not revoked even when a subkey signed, because the
    // subkey's standing rests on it.
    for (const Certificate& certificate : *certificates) {
        const bool by_primary = names_key(*signature, certificate.primary);
        const auto subkey =
            std::find_if(certificate.subkeys.cbegin(), certificate.subkeys.cend(),
                         [&signature](const Subkey& key) { return names_key(*signature, key.key); });
        if (!by_primary && subkey == certificate.subkeys.cend()) {
            continue;
        }
        if (!usable_rsa_key(certificate.primary)) {
            return refused(Refusal::Key, unusable_key(u"the trusted key"_s));
        }
        if (certificate.revoked) {
            return refused(Refusal::Key, u"the trusted key is revoked"_s);
        }
        if (!by_primary) {
            if (const QString problem = add_subkey_checks(certificate.primary, *subkey, now, result.checks);
                !problem.isEmpty()) {
                return refused(Refusal::Signature, problem);
            }
        }
        // The subkey iterator is read only when the primary key is not named, and the test above
        // has then ruled out the end. The pointer stays good because the certificates live until
        // the function returns.
        signer = by_primary ? &certificate.primary : &subkey->key;
        break;
    }
    if (signer == nullptr) {
        return refused(Refusal::Signature, u"made by a key other than the trusted one"_s);
    }
    const std::optional<RsaCheck> check = rsa_check(*signature, *signer, data);
    if (!check) {
        return refused(Refusal::Signature, u"the signature does not match the data"_s);
    }
    result.checks.push_back(*check);
    result.signer = signer->fingerprint;
    return result;
}
