// Release signatures on Windows: read and hashed here, the RSA checked by Windows' own
// cryptography (CNG, bcrypt.dll). There is no gpgv to ship there.
#include "engine_update/release_signature.h"

#ifdef Q_OS_WIN

#include "engine_update/detached_signature.h"
#include "engine_update/openpgp_packets.h"

#include <QDateTime>
#include <QScopeGuard>

#include <bit>
#include <cstring>

#include <windows.h>

#include <bcrypt.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// NTSTATUS of a signature that does not match (ntstatus.h, which clashes with windows.h).
constexpr NTSTATUS INVALID_SIGNATURE_STATUS = static_cast<NTSTATUS>(0xC000A000UL);

// NTSTATUS is a signed type whose failures are negative, so it is cast to unsigned before
// printing; padding to eight digits keeps the code searchable. INVALID_SIGNATURE_STATUS, for one,
// comes out as 0xc000a000.
QString status_text(NTSTATUS status) {
    return u"0x%1"_s.arg(static_cast<quint32>(status), 8, 16, QChar(u'0'));
}

// One RSA PKCS1 v1.5 check by CNG; empty when the signature holds, else why not.
QString failed_rsa_check(const RsaCheck& check) {
    // Three CNG steps follow: open the provider, import the key, verify. Each failure returns its
    // own text, so an empty string can only mean that the verification succeeded.
    BCRYPT_ALG_HANDLE provider = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&provider, BCRYPT_RSA_ALGORITHM, nullptr, 0);
    if (status < 0) {
        return u"Windows' RSA provider did not open (%1)"_s.arg(status_text(status));
    }
    // Declared before the key's guard, so on leaving the function the key is destroyed first and
    // the provider closed after it.
    const auto close_provider = qScopeGuard([provider] { BCryptCloseAlgorithmProvider(provider, 0); });

    // BCRYPT_RSAPUBLIC_BLOB: the header, then the exponent and the modulus, big-endian.
    const auto top = static_cast<unsigned char>(check.modulus.front());
    BCRYPT_RSAKEY_BLOB header{};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    // Counts from the highest set bit, not in whole bytes. A 256-byte modulus starting with 0xC0
    // gives 255 * 8 + 8 = 2048 bits; one starting with 0x01 gives 2040 + 1 = 2041. The modulus
    // must hold at least one byte, since its first is read above.
    header.BitLength = static_cast<ULONG>((check.modulus.size() - 1) * 8) +
                       static_cast<ULONG>(std::bit_width(static_cast<unsigned>(top)));
    header.cbPublicExp = static_cast<ULONG>(check.exponent.size());
    header.cbModulus = static_cast<ULONG>(check.modulus.size());
    QByteArray blob(sizeof header, '\0');
    std::memcpy(blob.data(), &header, sizeof header);
    blob += check.exponent;
    blob += check.modulus;
    BCRYPT_KEY_HANDLE key = nullptr;
    status = BCryptImportKeyPair(provider, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key,
                                 reinterpret_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0);
    if (status < 0) {
        return u"Windows did not take the RSA key (%1)"_s.arg(status_text(status));
    }
    const auto destroy_key = qScopeGuard([key] { BCryptDestroyKey(key); });

    // PKCS1 padding embeds the name of the hash, so this must be the algorithm that made the
    // digest. Whatever is not SHA512 is treated as SHA-256.
    BCRYPT_PKCS1_PADDING_INFO padding{check.hash_algorithm == openpgp::SHA512 ? BCRYPT_SHA512_ALGORITHM
                                                                              : BCRYPT_SHA256_ALGORITHM};
    // CNG takes non-const pointers. Asking these local copies for writable data detaches them, so
    // the bytes in `check` stay as they are.
    QByteArray digest = check.digest;
    QByteArray signature = check.signature;
    status = BCryptVerifySignature(
        key, &padding, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
        reinterpret_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1);
    if (status >= 0) {
        return {};
    }
    // A mismatch is told apart from a failure of CNG itself only in the text;
    // verify_detached_signature answers Bad for both.
    if (status == INVALID_SIGNATURE_STATUS) {
        return u"the RSA signature does not match"_s;
    }
    return u"Windows could not check the RSA signature (%1)"_s.arg(status_text(status));
}

} // namespace

QString find_gpgv() {
    return {};
}

SignatureCheck verify_detached_signature(const QByteArray& armored_key, const QByteArray& data,
                                         const QByteArray& signature, [[maybe_unused]] const QString& gpgv) {
    const std::optional<QByteArray> keyring = dearmor_public_key(armored_key);
    if (!keyring) {
        return {SignatureCheck::Result::BadKey, u"the trusted key is not an armored public key block"_s};
    }
    // The armor test ignores white space around the signature, while bytes without the armor line
    // are passed on untouched. Armor that cannot be decoded goes on as an empty signature instead
    // of returning here.
    QByteArray binary = signature;
    if (signature.trimmed().startsWith("-----BEGIN PGP SIGNATURE-----")) {
        binary = dearmor(signature, "SIGNATURE").value_or(QByteArray());
    }
    const DetachedSignatureChecks plan =
        detached_signature_checks(*keyring, data, binary, QDateTime::currentSecsSinceEpoch());
    // Refusals come before any RSA work. A problem with the key is reported as BadKey, so that
    // callers can tell it from a signature that is wrong.
    switch (plan.refusal) {
    case DetachedSignatureChecks::Refusal::Key:
        return {SignatureCheck::Result::BadKey, plan.detail};
    case DetachedSignatureChecks::Refusal::Signature:
        return {SignatureCheck::Result::Bad, plan.detail};
    case DetachedSignatureChecks::Refusal::None:
        break;
    }
    // Good needs all the planned checks to hold; the first that fails ends the loop and supplies
    // the detail.
    for (const RsaCheck& check : plan.checks) {
        if (const QString failed = failed_rsa_check(check); !failed.isEmpty()) {
            return {SignatureCheck::Result::Bad, failed};
        }
    }
    return {SignatureCheck::Result::Good, {}};
}

#endif
