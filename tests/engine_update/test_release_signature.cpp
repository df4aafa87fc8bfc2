// Release signatures read and checked in-process, as Windows does. The files under
// tests/fixtures/release-signature were made by gpg (make-fixtures.sh there). On Windows the
// verdicts come from verify_detached_signature itself (RSA by CNG); elsewhere from the same
// reading and hashing, with the RSA done by Python's big integers, and gpgv's own verdict on the
// same files alongside.
#include "settings/translations.h"
#include "engine_update/detached_signature.h"
#include "engine_update/engine_updater.h"
#include "engine_update/openpgp_packets.h"
#include "engine_update/release_signature.h"
#include "support/local_http_server.h"
#include "support/openpgp_test_packets.h"
#include "support/temp_home.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using Result = SignatureCheck::Result;
using namespace openpgp_test;

namespace {

// Never returns an error to the caller: a file that cannot be opened ends the whole test program
// through qFatal, so a missing fixture is not mistaken for a refused signature.
QByteArray fixture(const QString& name) {
    QFile file(fixture_path(u"release-signature/"_s + name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing test file %s", qPrintable(file.fileName()));
    }
    return file.readAll();
}

// The three inputs of one check. spoil changes them in place, and verdict_of reads them
// afterwards. The data and the signature are raw bytes as read from the fixtures; only the key
// starts out armored.
struct Case {
    QByteArray key; // armored
    QByteArray data;
    QByteArray signature;
};

// Spoils one piece of a case; the names are the table's.
void spoil(const QString& how, Case& input) {
    // The signature is split before any name is looked at, so every case, spoiled or not, must
    // come in with at least one readable signature packet: front() on an empty vector is
    // undefined.
    std::vector<TestPacket> signature_packets = split_packets(input.signature);
    TestPacket& signature_packet = signature_packets.front();
    QByteArray& body = signature_packet.body;
    // A second, taken-apart view of the same body. Edits to pieces reach the case only through
    // pieces.body() and set_body, so a branch works either on body or on pieces, not on both.
    SignaturePieces pieces(body);
    // Dereferences the dearmored key unchecked, so the case's key must still be a valid armored
    // block when a branch calls this.
    const auto keyring = [&input] { return split_packets(*dearmor_public_key(input.key)); };
    const auto set_keyring = [&input](const std::vector<TestPacket>& packets) {
        input.key = armor(join_packets(packets), "PUBLIC KEY BLOCK");
    };
    // Wraps the changed body in a fresh header whose length fits it, so that the refusal comes
    // from the change inside and not from a wrong packet length.
    const auto set_body = [&input, &signature_packet](const QByteArray& new_body) {
        input.signature = packet(signature_packet.tag, new_body, Header::Old, 2);
    };
    // Takes the packet right after the first subkey as its binding signature, which relies on the
    // order of packets in the fixture. The reference points into the caller's vector and dies with
    // any insertion there.
    const auto binding_of_subkey = [](std::vector<TestPacket>& packets) -> TestPacket& {
        return packets[index_of(packets, openpgp::PUBLIC_SUBKEY_TAG) + 1];
    };

    // Flipping one bit leaves the signature packet intact, so only the comparison with the data
    // can notice it.
    if (how == u"data byte") {
        input.data[10] = static_cast<char>(input.data[10] ^ 0x01);
    } else if (how == u"value byte") {
        // The fifth byte from the end lies within the RSA number, not in its length, so the packet
        // still reads well and only the RSA check can fail. XOR with a nonzero value is sure to
        // change the byte.
        body[body.size() - 5] = static_cast<char>(body[body.size() - 5] ^ 0x55);
        set_body(body);
    } else if (how == u"digest start") {
        // rest starts with the first two bytes of the digest, followed by the signature number's
        // two-byte bit count and its value. A change here is caught by comparing with the computed
        // digest, before any RSA.
        pieces.rest[0] = static_cast<char>(pieces.rest[0] ^ 0x01);
        set_body(pieces.body());
    } else if (how == u"unhashed key id") {
        // The key id lies in the unhashed area, which the signature does not cover, so the RSA
        // value still holds and only the comparison of issuers can refuse it.
        QByteArray* key_id = SignaturePieces::find(pieces.unhashed, ISSUER_KEY_ID);
        (*key_id)[7] = static_cast<char>(key_id->at(7) ^ 0x01);
        set_body(pieces.body());
    } else if (how == u"no issuer") {
        // Both places must go, since either a fingerprint or a key id alone is enough to name the
        // key.
        SignaturePieces::remove(pieces.hashed, ISSUER_FINGERPRINT);
        SignaturePieces::remove(pieces.unhashed, ISSUER_KEY_ID);
        set_body(pieces.body());
    } else if (how == u"version 3") {
        pieces.head[0] = 3;
        set_body(pieces.body());
    } else if (how == u"unknown critical subpacket") {
        // The 0x80 bit marks a subpacket as critical: a reader that does not know its type must
        // refuse the signature rather than skip it. Type 100 is from the private range.
        pieces.hashed.push_back({0x80 | 100, "x"});
        set_body(pieces.body());
    } else if (how == u"no creation time") {
        SignaturePieces::remove(pieces.hashed, CREATION_TIME);
        set_body(pieces.body());
    } else if (how == u"expired") {
        // The expiration counts seconds from the signature's creation, so a value of 1 had run out
        // one second after signing.
        pieces.hashed.push_back({SIGNATURE_EXPIRATION, big_endian(1, 4)});
        set_body(pieces.body());
    } else if (how == u"zero-length value") {
        // Keeps the two digest bytes and replaces the number by a bit count of zero with no value
        // after it.
        pieces.rest = pieces.rest.first(2) + QByteArray(2, '\0');
        set_body(pieces.body());
    } else if (how == u"value past the packet") {
        // Bytes 2 and 3 of rest are the number's bit count. 0xffff claims 65535 bits, or 8192
        // bytes, far more than the packet holds.
        pieces.rest[2] = pieces.rest[3] = '\xff';
        set_body(pieces.body());
    } else if (how == u"hashed part past the packet") {
        // Bytes 4 and 5 of a version 4 signature body give the length of the hashed area. They are
        // set in the raw body, so nothing recomputes them, and 65535 runs past the end.
        body[4] = body[5] = '\xff';
        set_body(body);
    } else if (how == u"subpacket past its area") {
        // The first subpacket's length byte is at offset 6, right after the area's own length.
        // With an area of 29 bytes it becomes 30, while only 28 bytes are left behind it in the
        // area.
        const QByteArray encoded = pieces.body();
        QByteArray spoiled = encoded;
        spoiled[6] = static_cast<char>(number_at(encoded, 4, 2) + 1); // the first subpacket's length
        set_body(spoiled);
    } else if (how == u"new header, two-byte length") {
        // This and the next two names change only the framing. The body stays the same byte for
        // byte, so these signatures must still be good.
        input.signature = packet(signature_packet.tag, body, Header::New, 2);
    } else if (how == u"new header, five-byte length") {
        input.signature = packet(signature_packet.tag, body, Header::New, 5);
    } else if (how == u"old header, four-byte length") {
        input.signature = packet(signature_packet.tag, body, Header::Old, 4);
    } else if (how == u"partial length") { // 256 bytes, then the rest
        // 0xc2 is a new-format header for tag 2, and 0xe8 announces a partial chunk of 2^8 = 256
        // bytes. The last chunk's length is written as one byte, which works only while fewer than
        // 192 bytes remain, that is for bodies of 256 to 447 bytes.
        input.signature = QByteArray("\xc2\xe8") + body.first(256) + static_cast<char>(body.size() - 256) +
                          body.sliced(256);
    } else if (how == u"indeterminate length") {
        // 0x8b is an old-format header: 0x80, tag 2 shifted left by two, and length type 3, which
        // means that the packet runs to the end of the input.
        input.signature = '\x8b' + body;
    } else if (how == u"truncated") {
        // The header still promises the full length, so the packet ends one byte before its body
        // does.
        input.signature.chop(1);
    } else if (how == u"trailing byte") {
        input.signature += '\0';
    } else if (how == u"two signatures") {
        // Both packets are good by themselves; what is refused is that there is more than one.
        input.signature += input.signature;
    } else if (how == u"armored") {
        input.signature = armor(input.signature, "SIGNATURE");
    } else if (how == u"garbage") {
        input.signature = "this is not a signature";
    } else if (how == u"empty") {
        input.signature.clear();
    } else if (how == u"garbage key") {
        input.key =
            "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nbm90IGEga2V5\n-----END PGP PUBLIC KEY BLOCK-----\n";
    } else if (how == u"revoked key") {
        // The revocation is a copy of the block's first signature with only its type changed, so
        // its RSA value does not hold. The key is expected to be refused for its mere presence. It
        // goes straight after the primary key, where signatures on the key itself belong.
        std::vector<TestPacket> packets = keyring();
        TestPacket revocation = packets[index_of(packets, openpgp::SIGNATURE_TAG)];
        revocation.body[1] = static_cast<char>(openpgp::KEY_REVOCATION);
        packets.insert(packets.begin() + 1, revocation);
        set_keyring(packets);
    } else if (how == u"binding value byte") {
        // Here the release signature stays good and the key block is spoiled: the subkey's tie to
        // the primary key no longer verifies.
        std::vector<TestPacket> packets = keyring();
        QByteArray& binding = binding_of_subkey(packets).body;
        binding[binding.size() - 5] = static_cast<char>(binding[binding.size() - 5] ^ 0x55);
        set_keyring(packets);
    } else if (how == u"no back-signature" || how == u"back-signature value byte") {
        // The back-signature is the subkey's own signature over the binding, embedded in the
        // binding's unhashed area. Changing or removing it leaves the binding's RSA value intact,
        // so the refusal can come only from the back-signature.
        std::vector<TestPacket> packets = keyring();
        TestPacket& binding = binding_of_subkey(packets);
        SignaturePieces binding_pieces(binding.body);
        if (how == u"no back-signature") {
            SignaturePieces::remove(binding_pieces.unhashed, EMBEDDED_SIGNATURE);
        } else {
            QByteArray* back = SignaturePieces::find(binding_pieces.unhashed, EMBEDDED_SIGNATURE);
            (*back)[back->size() - 5] = static_cast<char>(back->at(back->size() - 5) ^ 0x55);
        }
        binding.body = binding_pieces.body();
        set_keyring(packets);
    } else if (how == u"binding not for signing" || how == u"subkey expired") {
        // Both changes are made in the binding's hashed area and so break its RSA value too. The
        // table expects the specific reason all the same, which holds only if flags and expiry are
        // judged before any RSA check.
        std::vector<TestPacket> packets = keyring();
        TestPacket& binding = binding_of_subkey(packets);
        SignaturePieces binding_pieces(binding.body);
        // 0x0c sets the two encryption flags, 0x04 and 0x08, and leaves out the signing flag 0x02.
        if (how == u"binding not for signing") {
            *SignaturePieces::find(binding_pieces.hashed, KEY_FLAGS) = "\x0c";
        } else {
            // Key expiration counts from the subkey's creation, so one second puts it long in the
            // past.
            binding_pieces.hashed.push_back({KEY_EXPIRATION, big_endian(1, 4)});
        }
        binding.body = binding_pieces.body();
        set_keyring(packets);
    } else if (how == u"newer binding not for signing" || how == u"revoked subkey") {
        // The original binding stays in place and a changed copy is inserted right behind it, so
        // the reader has to choose between two signatures on the same subkey.
        std::vector<TestPacket> packets = keyring();
        const std::size_t at = index_of(packets, openpgp::PUBLIC_SUBKEY_TAG) + 1;
        TestPacket added = packets[at];
        SignaturePieces added_pieces(added.body);
        if (how == u"revoked subkey") {
            added_pieces.head[1] = static_cast<char>(openpgp::SUBKEY_REVOCATION);
        } else {
            // The copy is dated 60 seconds after the original, for example 1060 against 1000. The
            // newer binding has to win, though the older one still allows signing.
            QByteArray* created = SignaturePieces::find(added_pieces.hashed, CREATION_TIME);
            *created = big_endian(number_at(*created, 0, 4) + 60, 4);
            *SignaturePieces::find(added_pieces.hashed, KEY_FLAGS) = "\x0c";
        }
        added.body = added_pieces.body();
        packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(at) + 1, added);
        set_keyring(packets);
    } else if (how == u"issuer is the encryption subkey") {
        // Points the issuer at the block's second subkey. Fingerprint and key id are changed
        // together, so that they agree and the refusal concerns that subkey's use, not a
        // contradiction. The fingerprint subpacket is a version byte 4 followed by the
        // fingerprint; the key id is its last 8 bytes.
        const std::vector<TestPacket> packets = keyring();
        const QByteArray fingerprint =
            v4_fingerprint(packets[index_of(packets, openpgp::PUBLIC_SUBKEY_TAG, 1)].body);
        *SignaturePieces::find(pieces.hashed, ISSUER_FINGERPRINT) = '\x04' + fingerprint;
        *SignaturePieces::find(pieces.unhashed, ISSUER_KEY_ID) = fingerprint.right(8);
        set_body(pieces.body());
    } else if (!how.isEmpty()) {
        // An empty name leaves the case as it is. An unknown one aborts, so a misspelt table entry
        // cannot run as an unspoiled case.
        qFatal("unknown spoiling %s", qPrintable(how));
    }
}

// Starts as Bad, so a verdict that nobody filled in does not count as good.
struct Verdict {
    Result result = Result::Bad;
    QString detail;
};

#ifndef Q_OS_WIN
// The EMSA-PKCS1-v1_5 encoding (RFC 8017 9.2) an RSA signature over the check's digest opens to.
QByteArray pkcs1_encoding(const RsaCheck& check) {
    // The fixed DER prefix that names the hash algorithm, 19 bytes in either case, then the
    // digest. Whatever is not SHA-512 gets the SHA-256 prefix, so a further algorithm would need
    // its own prefix here.
    const QByteArray digest_info = QByteArray::fromHex(check.hash_algorithm == openpgp::SHA512
                                                           ? "3051300d060960864801650304020305000440"
                                                           : "3031300d060960864801650304020105000420") +
                                   check.digest;
    // The layout is 00 01, a run of ff, 00, then the digest info, filling the modulus length
    // exactly. For a 256-byte modulus and SHA-256 the digest info is 19 + 32 = 51 bytes, leaving
    // 256 - 51 - 3 = 202 bytes of ff.
    QByteArray encoding(2, '\0');
    encoding[1] = '\x01';
    return encoding + QByteArray(check.modulus.size() - digest_info.size() - 3, '\xff') + '\0' + digest_info;
}

// Whether the RSA check holds, by Python's big integers; none without Python.
std::optional<bool> rsa_holds(const RsaCheck& check) {
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    // Raises the signature to the public exponent modulo n. The result is padded to the modulus
    // length, because the encoding starts with a zero byte that a plain number would lose. A
    // signature not below n is out of range and prints text that cannot match the encoding.
    process.start(python, {u"-c"_s, u"import sys\n"
                                    "n, e, s = (int(x, 16) for x in sys.stdin.read().split())\n"
                                    "print(pow(s, e, n).to_bytes((n.bit_length() + 7) // 8, 'big').hex() "
                                    "if s < n else 'out of range')\n"_s});
    process.write(check.modulus.toHex() + ' ' + check.exponent.toHex() + ' ' + check.signature.toHex());
    // The script reads its input to the end, so without closing the channel it would wait until
    // the timeout.
    process.closeWriteChannel();
    // A script that fails or hangs counts as a check that does not hold; only a missing Python
    // gives no answer.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return false;
    }
    // The whole encoding is compared, padding and algorithm prefix included, not just the digest
    // at its end.
    return QByteArray::fromHex(process.readAllStandardOutput().trimmed()) == pkcs1_encoding(check);
}
#endif

// Gives one answer for a case on every platform. Elsewhere than on Windows the steps are: dearmor,
// plan the checks, stop at a refusal, then do the RSA checks one by one.
Verdict verdict_of(const Case& input) {
#ifdef Q_OS_WIN
    const SignatureCheck check = verify_detached_signature(input.key, input.data, input.signature);
    return {check.result, check.detail};
#else
    // What the Windows build does, with the RSA checks done by Python instead of CNG.
    const std::optional<QByteArray> keyring = dearmor_public_key(input.key);
    if (!keyring) {
        return {Result::BadKey, {}};
    }
    QByteArray signature = input.signature;
    // Only input that starts with the armor line is dearmored. If that fails, the signature
    // becomes empty and is refused as such by the planning step.
    if (signature.startsWith("-----BEGIN PGP SIGNATURE-----")) {
        signature = dearmor(signature, "SIGNATURE").value_or(QByteArray());
    }
    const DetachedSignatureChecks plan =
        detached_signature_checks(*keyring, input.data, signature, QDateTime::currentSecsSinceEpoch());
    // Refusals found by reading and hashing return before Python is looked for, so those rows are
    // tested even on a machine without it.
    if (plan.refusal != DetachedSignatureChecks::Refusal::None) {
        return {plan.refusal == DetachedSignatureChecks::Refusal::Key ? Result::BadKey : Result::Bad,
                plan.detail};
    }
    // Every check has to hold. A signature by a subkey also depends on its binding and
    // back-signature, and the first failure settles the verdict.
    for (const RsaCheck& check : plan.checks) {
        const std::optional<bool> holds = rsa_holds(check);
        if (!holds) {
            return {Result::NoVerifier, u"python3 is needed for the RSA checks"_s};
        }
        if (!*holds) {
            return {Result::Bad, u"the RSA signature does not match"_s};
        }
    }
    return {Result::Good, {}};
#endif
}

// Used only for failure messages. The return after the switch serves values outside the
// enumeration.
const char* name_of(Result result) {
    switch (result) {
    case Result::Good:
        return "Good";
    case Result::Bad:
        return "Bad";
    case Result::NoVerifier:
        return "NoVerifier";
    case Result::BadKey:
        return "BadKey";
    }
    return "?";
}

} // namespace

// Qt Test calls each _data slot to fill a table and then runs the slot of the same name once per
// row; a slot without a table runs once. The class is defined in a .cpp file, so the generated
// .moc has to be included at the end.
class TestReleaseSignature : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data();
    void verdicts();
    void packet_headers_data();
    void packet_headers();
    void issuers_data();
    void issuers();
    void every_cut_is_refused();
    void pinned_key_reads_as_rsa_4096();
    void update_checks_the_signature_data();
    void update_checks_the_signature();
};

// Each row names a key, a signature, a way to spoil them, and the expected verdict. The reason is
// checked as well, so a row cannot pass by being refused at a different step.
void TestReleaseSignature::verdicts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("spoiled");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("detail"); // part of the reason; empty: any
    QTest::addColumn<int>("gpgv");       // gpgv's verdict: 1 good, 0 not, -1 not asked
    // Takes the result as the enumeration and stores it as an int, which QFETCH reads back without
    // registering a type. The values must follow the order of the columns above.
    const auto row = [](const char* name, const char* key, const char* signature, const char* spoiled,
                        Result expected, const char* detail, int gpgv) {
        QTest::newRow(name) << QString::fromLatin1(key) << QString::fromLatin1(signature)
                            << QString::fromLatin1(spoiled) << static_cast<int>(expected)
                            << QString::fromLatin1(detail) << gpgv;
    };
    const char* signer = "signer.asc";
    const char* subkeys = "subkey-signer.asc";
    const Result good = Result::Good;
    const Result bad = Result::Bad;
    const Result bad_key = Result::BadKey;

    row("good, SHA-256", signer, "sha256.sig", "", good, "", 1);
    row("good, SHA-512", signer, "sha512.sig", "", good, "", 1);
    row("good, new header with a two-byte length", signer, "sha256.sig", "new header, two-byte length", good,
        "", 1);
    row("good, new header with a five-byte length", signer, "sha256.sig", "new header, five-byte length",
        good, "", 1);
    row("good, old header with a four-byte length", signer, "sha256.sig", "old header, four-byte length",
        good, "", 1);
    row("good, armored", signer, "sha256.sig", "armored", good, "", 1);
    // The reason is kept short because both the digest comparison and the RSA check say "does not
    // match".
    row("data changed by one byte", signer, "sha256.sig", "data byte", bad, "does not match", 0);
    row("signature value changed", signer, "sha256.sig", "value byte", bad, "RSA signature does not match",
        0);
    // gpgv does not look at the digest's first two bytes, nor at an issuer key id outside the
    // signed part when the signed part names the key.
    row("digest start changed", signer, "sha256.sig", "digest start", bad, "does not match the data", 1);
    row("signed by another key", signer, "other-key.sig", "", bad, "other than the trusted", 0);
    row("unhashed key id names another key", signer, "sha256.sig", "unhashed key id", bad,
        "other than the trusted", 1);
    row("no issuer", signer, "sha256.sig", "no issuer", bad, "other than the trusted", 0);
    // In this row and the next gpgv accepts what the in-process check refuses: only binary
    // signatures with a strong enough hash will do here, so the two verdicts differ as expected.
    row("text-mode signature", signer, "textmode.sig", "", bad, "type 0x01", 1);
    row("SHA-1", signer, "sha1.sig", "", bad, "hash algorithm 2", 1);
    row("version 3", signer, "sha256.sig", "version 3", bad, "version 3", 0);
    row("unknown critical subpacket", signer, "sha256.sig", "unknown critical subpacket", bad, "critical", 0);
    row("no creation time", signer, "sha256.sig", "no creation time", bad, "creation time", 0);
    row("expired", signer, "sha256.sig", "expired", bad, "expired", 0);
    row("truncated", signer, "sha256.sig", "truncated", bad, "", 0);
    row("trailing byte", signer, "sha256.sig", "trailing byte", bad, "not one signature packet", -1);
    row("two signatures", signer, "sha256.sig", "two signatures", bad, "not one signature packet", -1);
    row("partial length", signer, "sha256.sig", "partial length", bad, "not one signature packet", -1);
    row("indeterminate length", signer, "sha256.sig", "indeterminate length", bad, "not one signature packet",
        -1);
    row("zero-length value", signer, "sha256.sig", "zero-length value", bad, "well-formed number", 0);
    row("value past the packet", signer, "sha256.sig", "value past the packet", bad, "well-formed number", 0);
    row("hashed part past the packet", signer, "sha256.sig", "hashed part past the packet", bad,
        "hashed part", 0);
    row("subpacket past its area", signer, "sha256.sig", "subpacket past its area", bad, "runs past", 0);
    row("garbage", signer, "sha256.sig", "garbage", bad, "", 0);
    row("empty", signer, "sha256.sig", "empty", bad, "", 0);

    row("garbage key", signer, "sha256.sig", "garbage key", bad_key, "", 0);
    // Here the signature is good by gpgv, but the key is of a kind the check does not take. The
    // 1024-bit RSA key in the next row is turned down with the same wording.
    row("Ed25519 key", "ed25519.asc", "ed25519.sig", "", bad_key, "not an RSA key", 1);
    row("RSA-1024 key", "rsa1024.asc", "rsa1024.sig", "", bad_key, "not an RSA key", 1);
    row("revoked key", signer, "sha256.sig", "revoked key", bad_key, "revoked", -1);

    // The subkey rows use a block whose signing subkey made the signature, so the verdict depends
    // on the packets that tie it to the primary key as well as on the data.
    row("good, signing subkey", subkeys, "subkey.sig", "", good, "", 1);
    row("primary key's signature, other block", subkeys, "sha256.sig", "", bad, "other than the trusted", 0);
    row("subkey's signature, other block", signer, "subkey.sig", "", bad, "other than the trusted", 0);
    row("binding signature changed", subkeys, "subkey.sig", "binding value byte", bad,
        "RSA signature does not match", 0);
    row("no back-signature", subkeys, "subkey.sig", "no back-signature", bad, "no back-signature", 0);
    row("back-signature changed", subkeys, "subkey.sig", "back-signature value byte", bad,
        "RSA signature does not match", 0);
    row("binding not for signing", subkeys, "subkey.sig", "binding not for signing", bad,
        "not bound as a signing key", 0);
    row("newer binding not for signing", subkeys, "subkey.sig", "newer binding not for signing", bad,
        "not bound as a signing key", -1);
    row("subkey expired", subkeys, "subkey.sig", "subkey expired", bad, "subkey has expired", 0);
    row("revoked subkey", subkeys, "subkey.sig", "revoked subkey", bad, "revoked", -1);
    row("issuer is the encryption subkey", subkeys, "subkey.sig", "issuer is the encryption subkey", bad,
        "not bound as a signing key", 0);
}

void TestReleaseSignature::verdicts() {
    QFETCH(QString, key);
    QFETCH(QString, signature);
    QFETCH(QString, spoiled);
    QFETCH(int, expected);
    QFETCH(QString, detail);
    QFETCH(int, gpgv);
    // The spoiling works on copies in memory, so the fixture files stay the same for all rows.
    Case input{fixture(key), fixture(u"sums.txt"_s), fixture(signature)};
    spoil(spoiled, input);

    const Verdict verdict = verdict_of(input);
    // Without Python a row that reaches the RSA step is skipped, not failed.
    if (verdict.result == Result::NoVerifier) {
        QSKIP(qPrintable(verdict.detail));
    }
    QVERIFY2(verdict.result == static_cast<Result>(expected),
             qPrintable(u"%1 (%2)"_s.arg(QLatin1StringView(name_of(verdict.result)), verdict.detail)));
    // An empty expected reason is contained in every string, so such rows check the verdict alone.
    QVERIFY2(verdict.detail.contains(detail), qPrintable(verdict.detail));

#ifndef Q_OS_WIN
    // The same files as gpgv sees them: the test files are what they claim to be.
    const QString found_gpgv = find_gpgv();
    // Runs on the already spoiled inputs, so gpgv judges the same bytes. Rows marked -1 and
    // machines without gpgv leave this out.
    if (gpgv >= 0 && !found_gpgv.isEmpty()) {
        const SignatureCheck check =
            verify_detached_signature(input.key, input.data, input.signature, found_gpgv);
        // Only good or not good is compared, since gpgv gives other reasons; a bad key counts as
        // not good here.
        QCOMPARE(check.result == Result::Good, gpgv == 1);
    }
#else
    Q_UNUSED(gpgv);
#endif
}

// The good rows sit on the borders of the length forms: one byte up to 191, two bytes from 192 to
// 8383, five bytes beyond. The others must be refused without handing out a packet.
void TestReleaseSignature::packet_headers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("tag");         // of the one packet read; 0: none
    QTest::addColumn<int>("body_length"); // of that packet
    const auto body = [](int length) { return QByteArray(length, 'x'); };
    QTest::newRow("new, 191: one byte") << packet(2, body(191), Header::New, 1) << true << 2 << 191;
    QTest::newRow("new, 192: two bytes") << packet(2, body(192), Header::New, 2) << true << 2 << 192;
    // The largest two-byte length: first byte 223 and second 255 give (223 - 192) * 256 + 255 +
    // 192 = 8383.
    QTest::newRow("new, 8383: two bytes") << packet(2, body(8383), Header::New, 2) << true << 2 << 8383;
    QTest::newRow("new, 8384: five bytes") << packet(2, body(8384), Header::New, 5) << true << 2 << 8384;
    QTest::newRow("old, one byte") << packet(14, body(200), Header::Old, 1) << true << 14 << 200;
    // 70000 does not fit in two bytes, whose limit is 65535, so the old format needs four.
    QTest::newRow("old, four bytes") << packet(6, body(70000), Header::Old, 4) << true << 6 << 70000;
    // Empty input counts as completely read with no packets, so a caller that needs a packet has
    // to check the count itself.
    QTest::newRow("nothing") << QByteArray() << true << 0 << 0;
    QTest::newRow("body one byte short")
        << packet(2, body(100), Header::New, 1).chopped(1) << false << 0 << 0;
    // 0xc5 is in the range that starts a two-byte length, and the second byte is not there.
    QTest::newRow("two-byte length cut") << QByteArray("\xc2\xc5", 2) << false << 0 << 0;
    // The size is given explicitly because the literal holds zero bytes, at which a plain C string
    // would end.
    QTest::newRow("five-byte length cut") << QByteArray("\xc2\xff\x00\x00", 4) << false << 0 << 0;
    // A length of 4294967295: adding it to a position in 32 bits would wrap around, so it has to
    // be compared with the bytes that remain.
    QTest::newRow("four-byte length past the end")
        << (QByteArray("\xc2\xff\xff\xff\xff\xff", 6) + body(10)) << false << 0 << 0;
    // 0xe1 announces a chunk of 2^1 = 2 bytes and two bytes follow, so it is the partial form that
    // is refused and not a lack of data.
    QTest::newRow("partial length") << (QByteArray("\xc2\xe1", 2) + body(2)) << false << 0 << 0;
    QTest::newRow("reserved tag 0") << packet(0, body(4), Header::New, 1) << false << 0 << 0;
    // A packet's first byte must have its top bit set; 0x02 does not.
    QTest::newRow("no packet tag bit") << QByteArray("\x02\x01x", 3) << false << 0 << 0;
}

void TestReleaseSignature::packet_headers() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    QFETCH(int, tag);
    QFETCH(int, body_length);
    const openpgp::PacketStream stream = openpgp::read_packets(bytes);
    QCOMPARE(stream.complete, complete);
    // Tag 0 can stand for "no packet" in the table because it is reserved and is refused when
    // read.
    QCOMPARE(stream.packets.size(), tag == 0 ? 0U : 1U);
    if (tag != 0) {
        QCOMPARE(stream.packets.front().tag, tag);
        QCOMPARE(stream.packets.front().body, QByteArray(body_length, 'x'));
    }
}

// The rows set out the rule: at least one issuer must be given, and each fingerprint given must be
// that of the key. A key id decides only when there is no fingerprint.
void TestReleaseSignature::issuers_data() {
    const QByteArray key_body = split_packets(*dearmor_public_key(fixture(u"signer.asc"_s))).front().body;
    const QByteArray fingerprint = v4_fingerprint(key_body);
    QByteArray other_fingerprint = fingerprint;
    // A version 4 key id is the last 8 of the fingerprint's 20 bytes, so a change in the first
    // byte yields another key with the same id.
    other_fingerprint[0] = static_cast<char>(other_fingerprint[0] ^ 0x01); // same key id
    QTest::addColumn<QList<QByteArray>>("fingerprints");
    QTest::addColumn<QList<QByteArray>>("key_ids");
    QTest::addColumn<bool>("names_it");
    const QByteArray versioned = '\x04' + fingerprint;
    const QByteArray key_id = fingerprint.right(8);
    using List = QList<QByteArray>;
    QTest::newRow("fingerprint and key id") << List{versioned} << List{key_id} << true;
    QTest::newRow("fingerprint alone") << List{versioned} << List{} << true;
    QTest::newRow("key id alone") << List{} << List{key_id} << true;
    QTest::newRow("none") << List{} << List{} << false;
    // A matching key id does not make up for a fingerprint that names another key.
    QTest::newRow("another fingerprint, same key id")
        << List{'\x04' + other_fingerprint} << List{key_id} << false;
    QTest::newRow("a second fingerprint naming another key")
        << List{versioned, '\x04' + other_fingerprint} << List{key_id} << false;
    QTest::newRow("unversioned fingerprint") << List{fingerprint} << List{} << false;
    // As long as a version 6 fingerprint subpacket, 1 + 20 + 12 = 33 bytes, and it begins with the
    // right 20 bytes. The version byte still rules it out.
    QTest::newRow("version 6 fingerprint")
        << List{'\x06' + fingerprint + QByteArray(12, '\0')} << List{} << false;
}

void TestReleaseSignature::issuers() {
    QFETCH(QList<QByteArray>, fingerprints);
    QFETCH(QList<QByteArray>, key_ids);
    QFETCH(bool, names_it);
    const std::optional<openpgp::PublicKey> key =
        openpgp::read_public_key(split_packets(*dearmor_public_key(fixture(u"signer.asc"_s))).front().body);
    QVERIFY(key);
    std::optional<openpgp::Signature> signature =
        openpgp::read_signature(split_packets(fixture(u"sha256.sig"_s)).front().body);
    QVERIFY(signature);
    // Shows that the untouched signature names the key, so a later false comes from the replaced
    // lists.
    QVERIFY(openpgp::names_key(*signature, *key));
    // Only the parsed lists are replaced, not the signed bytes; names_key is tested by itself,
    // without hashing or RSA.
    signature->issuer_fingerprints = fingerprints;
    signature->issuer_key_ids = key_ids;
    QCOMPARE(openpgp::names_key(*signature, *key), names_it);
}

void TestReleaseSignature::every_cut_is_refused() {
    // Every shorter piece of a good signature, and of the key block with a subkey, is refused
    // (and read without running past its bytes).
    const QByteArray data = fixture(u"sums.txt"_s);
    const QByteArray keyring = *dearmor_public_key(fixture(u"subkey-signer.asc"_s));
    const QByteArray signature = fixture(u"subkey.sig"_s);
    // Taken once, so that all cuts are judged at the same moment.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The uncut input must be accepted first; otherwise the refusals below would prove nothing.
    QCOMPARE(detached_signature_checks(keyring, data, signature, now).refusal,
             DetachedSignatureChecks::Refusal::None);
    for (qsizetype length = 0; length < signature.size(); ++length) {
        const DetachedSignatureChecks checks =
            detached_signature_checks(keyring, data, signature.first(length), now);
        QVERIFY2(checks.refusal == DetachedSignatureChecks::Refusal::Signature,
                 qPrintable(QString::number(length)));
        // A refusal must not come with RSA checks that a caller might still carry out.
        QVERIFY(checks.checks.empty());
    }
    // The block cut after the signing subkey's binding is still a whole block with that subkey.
    const std::vector<TestPacket> packets = split_packets(keyring);
    // The end offset of the first subkey's binding, counted from the start of the key block. The
    // loop stops just short of it, because at that length the block is good again.
    const qsizetype whole = packets[index_of(packets, openpgp::PUBLIC_SUBKEY_TAG) + 1].end;
    for (qsizetype length = 0; length < whole; ++length) {
        const DetachedSignatureChecks checks =
            detached_signature_checks(keyring.first(length), data, signature, now);
        // Either kind of refusal will do: a cut inside a packet spoils the key block, while a cut
        // between packets may leave a readable block that lacks the signing subkey.
        QVERIFY2(checks.refusal != DetachedSignatureChecks::Refusal::None,
                 qPrintable(QString::number(length)));
    }
}

void TestReleaseSignature::pinned_key_reads_as_rsa_4096() {
    // Ties the key built into the program to fixed properties. Replacing that key means changing
    // the fingerprint expected below, and the size and exponent if they differ.
    const std::optional<QByteArray> keyring = dearmor_public_key(pinned_engine_release_key());
    QVERIFY(keyring);
    const std::optional<std::vector<openpgp::Certificate>> certificates =
        openpgp::read_certificates(*keyring);
    QVERIFY(certificates);
    QCOMPARE(certificates->size(), 1U);
    const openpgp::PublicKey& primary = certificates->front().primary;
    QCOMPARE(primary.algorithm, openpgp::RSA);
    QCOMPARE(primary.modulus_bits(), 4096);
    // 010001 in hex is the common exponent 65537.
    QCOMPARE(primary.exponent, QByteArray::fromHex("010001"));
    QCOMPARE(primary.fingerprint.toHex().toUpper(), QByteArray("AC0CBBE6848D6A873464AF4E57CF65933B5A7581"));
    QVERIFY(!certificates->front().revoked);
    // A signature by the test key is not one by the pinned key.
    const DetachedSignatureChecks checks = detached_signature_checks(
        *keyring, fixture(u"sums.txt"_s), fixture(u"sha256.sig"_s), QDateTime::currentSecsSinceEpoch());
    // The refusal must blame the signature and not the key, which also shows that the pinned key
    // itself is usable for checking.
    QCOMPARE(checks.refusal, DetachedSignatureChecks::Refusal::Signature);
}

void TestReleaseSignature::update_checks_the_signature_data() {
    QTest::addColumn<QString>("spoiled");
    QTest::addColumn<bool>("good");
    QTest::newRow("good signature") << QString() << true;
    QTest::newRow("signature value changed") << u"value byte"_s << false;
    QTest::newRow("garbage") << u"garbage"_s << false;
}

void TestReleaseSignature::update_checks_the_signature() {
    // A whole update against a release on a local server, signed by the test key: it gets past
    // the signature to the engine's own file only when the signature is good, with the checker
    // the platform has (on Windows none is looked for, and none is missed).
    QFETCH(QString, spoiled);
    QFETCH(bool, good);
    // The test key is later set as the trusted key in place of the pinned one, so the fixture's
    // signature can be good here.
    Case input{fixture(u"signer.asc"_s), fixture(u"sums.txt"_s), fixture(u"sha256.sig"_s)};
    spoil(spoiled, input);
    LocalHttpServer server;
    const QString asset = u"yt-dlp_linux"_s;
    server.add_route(u"/files/SHA2-256SUMS"_s, 200, input.data);
    server.add_route(u"/files/SHA2-256SUMS.sig"_s, 200, input.signature);
    server.add_route(u"/files/"_s + asset, 200, "linux"); // its sums line's; not a program
    QByteArrayList assets;
    for (const QString& name : {u"SHA2-256SUMS"_s, u"SHA2-256SUMS.sig"_s, asset}) {
        assets << R"({"name": ")" + name.toUtf8() + R"(", "browser_download_url": ")" +
                      server.url(u"/files/"_s + name).toUtf8() + R"("})";
    }
    // The release is dated far after the installed version set below, so the updater sees
    // something to fetch and goes on to the signature.
    server.add_route(u"/release.json"_s, 200,
                     R"({"tag_name": "2099.01.01", "assets": [)" + assets.join(',') + "]}");

    // Must outlive the run, as the engine folder lies inside it; it is removed with its contents
    // at the end.
    const QTemporaryDir folder;
    EngineUpdateOptions options;
    options.release_url = server.url(u"/release.json"_s);
    options.trusted_key = input.key;
    options.engine_dir = folder.filePath(u"engine"_s);
    options.asset_names = {asset};
    options.installed_version = u"2020.01.01"_s;
    options.gpgv = find_gpgv();
#ifdef Q_OS_WIN
    QVERIFY(options.gpgv.isEmpty());
    QVERIFY(EngineUpdateOptions::defaults(QString(), u"en"_s).gpgv.isEmpty());
#else
    // Outside Windows the updater checks through gpgv, so without it neither a good nor a bad
    // signature could be told apart here.
    if (options.gpgv.isEmpty()) {
        QSKIP("gpgv is needed (Debian package gpgv)");
    }
#endif
    const EngineUpdateResult result = EngineUpdater(options).run();
    // Both good and bad rows end as Refused, so the outcome alone says nothing about the
    // signature; the message and the server's hits below tell them apart.
    QCOMPARE(result.outcome, EngineUpdateResult::Outcome::Refused); // the file is no engine
    QCOMPARE(result.message == translate(u"en"_s, u"engine_update_bad_signature"_s), !good);
    QVERIFY2(result.message != translate(u"en"_s, u"engine_update_no_gpgv"_s), qPrintable(result.message));
    // With a bad signature the engine file must not even be requested, which holds only while the
    // signature is checked before that download.
    QCOMPARE(server.hits(u"/files/"_s + asset) > 0, good);
}

// Runs with a core application and no GUI, which is enough for the processes and the local server
// used here.
QTEST_GUILESS_MAIN(TestReleaseSignature)
#include "test_release_signature.moc"
