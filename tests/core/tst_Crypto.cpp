/*
 * Checks the crypto functions against fixed known answers, against the gzip command-line tool and
 * against each other in round trips. Bad lengths, broken padding, damaged gzip data and malformed
 * base64 have to throw CryptoError, while the file digests report an unreadable path with an empty
 * optional. Where the input is random, no fixed answer exists, so the result is compared with the
 * original bytes or with the in-memory digest. The gzip tests start an external process and need
 * the tool on the search path.
 */
#include "core/Crypto.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace crypto;

namespace {
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}
// Returns the full path, or an empty string when the file can't be opened or the write comes up
// short. The local QFile closes and flushes as the function returns, so a caller can read the file
// at once.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    return path;
}
// The key is 32 bytes and the IV 16, exactly what the cipher calls below accept.
// aesRejectsBadInput cuts or lengthens them by one byte, so its cases depend on these sizes.
const QByteArray kKey = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kIv = hex("000102030405060708090a0b0c0d0e0f");
} // namespace

class TestCrypto : public QObject {
    Q_OBJECT
private slots:
    void hmacKnownAnswer() {
        QCOMPARE(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
                 QStringLiteral("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    }

    void digestsOfData() {
        QCOMPARE(md5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(sha256Hex("abc"),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(md5Hex({}), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(sha256Hex({}),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void digestsOfFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The answers for one million 'a' bytes are fixed strings, so this case doesn't lean on
        // the in-memory functions.
        const QString million = writeFile(dir, "a.bin", QByteArray(1000000, 'a'));
        QCOMPARE(md5FileHex(million), std::optional<QString>("7707d6ae4e027c70eea2a935c2296f21"));
        QCOMPARE(sha256FileHex(million),
                 std::optional<QString>("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));

        // Several read chunks and a partial last one.
        const QByteArray big = secureRandomBytes(3 * 1024 * 1024 + 123);
        const QString bigPath = writeFile(dir, "big.bin", big);
        // Random data has no answer to write down, so the in-memory digest is the reference;
        // digestsOfData ties that one to fixed values.
        QCOMPARE(sha256FileHex(bigPath), std::optional<QString>(sha256Hex(big)));
        QCOMPARE(md5FileHex(bigPath), std::optional<QString>(md5Hex(big)));

        // An empty file has a digest, that of zero bytes. It must not be confused with the empty
        // optional that stands for failure.
        const QString empty = writeFile(dir, "empty.bin", {});
        QCOMPARE(md5FileHex(empty), std::optional<QString>("d41d8cd98f00b204e9800998ecf8427e"));

        QVERIFY(!md5FileHex(dir.filePath("missing")).has_value());
        QVERIFY(!sha256FileHex(dir.filePath("missing")).has_value());
        QVERIFY(!sha256FileHex(dir.path()).has_value()); // a directory is not a readable file
    }

    void aesKnownAnswer() {
        // NIST SP 800-38A F.2.5 (CBC-AES256.Encrypt); PKCS7 then adds one whole block.
        const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        const QByteArray expected = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
        const QByteArray cipher = aes256CbcEncrypt(kKey, kIv, plain);
        // 64 bytes of plain text fill four blocks exactly, so the padding takes a fifth: 64 + 16 =
        // 80.
        QCOMPARE(cipher.size(), 80);
        // The vector has no padding block, so only the first four blocks can be compared;
        // decrypting in the next check covers the fifth.
        QCOMPARE(cipher.left(64), expected);
        QCOMPARE(aes256CbcDecrypt(kKey, kIv, cipher), plain);
    }

    void aesRoundTrip_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("cipherSize");
        // The cipher size is (size / 16 + 1) * 16, since padding adds at least one byte. So 15
        // still fits in 16, while 16 needs a further block and gives 32.
        QTest::newRow("empty") << 0 << 16;
        QTest::newRow("15") << 15 << 16;
        QTest::newRow("16") << 16 << 32;
        QTest::newRow("17") << 17 << 32;
    }
    void aesRoundTrip() {
        QFETCH(int, size);
        QFETCH(int, cipherSize);
        const QByteArray plain = secureRandomBytes(size);
        const QByteArray cipher = aes256CbcEncrypt(kKey, kIv, plain);
        QCOMPARE(cipher.size(), cipherSize);
        QCOMPARE(aes256CbcDecrypt(kKey, kIv, cipher), plain);
    }

    void aesRejectsBadInput() {
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcEncrypt(kKey.left(31), kIv, "x"));
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcEncrypt(kKey + "x", kIv, "x"));
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcEncrypt(kKey, kIv.left(15), "x"));
        // The data is one whole block, so its length gives no cause to throw; the IV is one byte
        // too long.
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcDecrypt(kKey, kIv + "x", QByteArray(16, 0)));

        // Flipping the last byte of the first block turns the padding byte 0x10 into 0x00.
        QByteArray cipher = aes256CbcEncrypt(kKey, kIv, QByteArray(16, 'p'));
        // CBC XORs each decrypted block with the cipher block before it, so a change in byte 15 of
        // block one lands on the last byte of block two. Sixteen bytes of plain text make block
        // two all padding, and 0x10 ^ 0x10 gives 0, which is no valid padding length.
        cipher[15] = char(cipher[15] ^ 0x10);
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcDecrypt(kKey, kIv, cipher));
        // Even an empty plain text encrypts to 16 bytes, so an empty cipher text is an error and
        // not an empty message. The 15 bytes after it fail as less than a block.
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcDecrypt(kKey, kIv, QByteArray()));
        QVERIFY_THROWS_EXCEPTION(CryptoError, aes256CbcDecrypt(kKey, kIv, QByteArray(15, 'c')));
    }

    void gzipIsReadByTheGzipTool() {
        const QByteArray data = QByteArray("{\"events\":[") + QByteArray(5000, 'x') + "中文]}";
        const QByteArray gz = gzip(data);
        QCOMPARE(gz.left(2), hex("1f8b"));
        QProcess proc;
        proc.start("gzip", {"-dc"});
        QVERIFY(proc.waitForStarted());
        proc.write(gz);
        // Closing the channel gives gzip its end of input. Without it the tool would go on waiting
        // for data and waitForFinished() would run into its time limit.
        proc.closeWriteChannel();
        QVERIFY(proc.waitForFinished(30000));
        // The exit code means something only after a normal exit, so the status is checked first.
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        QCOMPARE(proc.readAllStandardOutput(), data);
        QCOMPARE(gunzip(gz), data);
        // Compressing nothing still yields a gzip member with header and trailer, which unpacks to
        // nothing. Zero bytes of input are another matter and throw in the next test.
        QCOMPARE(gunzip(gzip({})), QByteArray());
    }

    void gunzipOfForeignAndBadData() {
        QProcess proc;
        proc.start("gzip", {"-c"});
        QVERIFY(proc.waitForStarted());
        proc.write("from the gzip tool");
        proc.closeWriteChannel();
        QVERIFY(proc.waitForFinished(30000));
        const QByteArray foreign = proc.readAllStandardOutput();
        QCOMPARE(gunzip(foreign), QByteArray("from the gzip tool"));
        QCOMPARE(gunzip(gzip("one ") + gzip("two")), QByteArray("one two")); // two members

        // Random bytes hardly compress, so half of the output ends well inside the compressed
        // data.
        const QByteArray big = gzip(secureRandomBytes(200000));
        QVERIFY_THROWS_EXCEPTION(CryptoError, gunzip(big.left(big.size() / 2)));
        // A gzip member ends with a four-byte CRC and a four-byte length. Cutting four bytes
        // leaves the data and the CRC whole, and the missing length alone has to be noticed.
        QVERIFY_THROWS_EXCEPTION(CryptoError, gunzip(foreign.left(foreign.size() - 4))); // no trailer
        QVERIFY_THROWS_EXCEPTION(CryptoError, gunzip(QByteArray()));
        QVERIFY_THROWS_EXCEPTION(CryptoError, gunzip("not gzip at all"));
        QByteArray corrupt = gzip("checksum");
        // The last eight bytes are CRC then length, so the CRC lies from size - 8 to size - 5 and
        // size - 6 falls inside it.
        corrupt[corrupt.size() - 6] = char(corrupt[corrupt.size() - 6] ^ 0xff); // CRC
        QVERIFY_THROWS_EXCEPTION(CryptoError, gunzip(corrupt));
    }

    void base64() {
        QCOMPARE(base64Encode("foobar"), QByteArray("Zm9vYmFy"));
        // The bits of fb ff split into 62, 63 and 60, which gives '+', '/' and '8', so this input
        // shows that the standard alphabet is used.
        QCOMPARE(base64Encode(hex("fbff")), QByteArray("+/8="));
        QCOMPARE(base64Decode("Zm9vYmE="), QByteArray("fooba"));
        QCOMPARE(base64Decode(""), QByteArray());
        QVERIFY_THROWS_EXCEPTION(CryptoError, base64Decode("Zm9v!mFy"));
        QVERIFY_THROWS_EXCEPTION(CryptoError, base64Decode("Zm9v_-8")); // URL alphabet
        QVERIFY_THROWS_EXCEPTION(CryptoError, base64Decode("Zm=9vYmFy"));
    }

    void randomAndUuid() {
        QCOMPARE(secureRandomBytes(0).size(), 0);
        QCOMPARE(secureRandomBytes(33).size(), 33);
        QVERIFY(secureRandomBytes(32) != secureRandomBytes(32));
        QVERIFY_THROWS_EXCEPTION(CryptoError, secureRandomBytes(-1));

        // The pattern also fixes the version digit 4 and the variant digit, one of 8, 9, a or b.
        static const QRegularExpression form(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString u = uuidV4();
            QVERIFY2(form.match(u).hasMatch(), qPrintable(u));
            seen.insert(u);
        }
        // A set drops duplicates, so 200 entries from 200 rounds means that no value came twice.
        QCOMPARE(seen.size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_Crypto.moc"
