/*
 * Wraps OpenSSL, zlib and Qt for digests, AES, gzip, Base64 and random identifiers, working on
 * whole byte arrays except for file digests, which are read in pieces. The public functions are
 * mostly thin fronts for a few shared helpers. A library failure becomes a CryptoError, while an
 * unreadable file gives an empty optional. Library contexts are released on every way out,
 * exceptions included, and no state is shared between calls.
 */
#include "core/Crypto.h"

#include <QFile>
#include <QMessageAuthenticationCode>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <memory>

namespace crypto {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Returns a context ready for updates. It passes on to finishDigest(), after which it takes no
// more data.
MdCtx newDigest(const EVP_MD* md) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw CryptoError("digest initialisation failed");
    return ctx;
}

QString finishDigest(EVP_MD_CTX* ctx) {
    // Sized for the largest digest; len tells how much was written. SHA-256 fills 32 bytes and so
    // gives 64 hex digits.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, out, &len) != 1)
        throw CryptoError("digest failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(len)).toHex());
}

QString digestHex(const EVP_MD* md, const QByteArray& data) {
    MdCtx ctx = newDigest(md);
    if (EVP_DigestUpdate(ctx.get(), data.constData(), size_t(data.size())) != 1)
        throw CryptoError("digest failed");
    return finishDigest(ctx.get());
}

// Gives the same result as hashing the whole content at once, but holds only one chunk in memory.
// An empty file yields the digest of no bytes.
std::optional<QString> fileDigestHex(const EVP_MD* md, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    MdCtx ctx = newDigest(md);
    constexpr qint64 chunk = 1 << 20; // large reads keep big firmware files fast
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunk);
        // A read that fails midway gives up the result, so a digest of half a file is never
        // returned.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n)) != 1)
            throw CryptoError("digest failed");
    }
    return finishDigest(ctx.get());
}

QByteArray aes256Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& in, bool encrypt) {
    // OpenSSL takes key and IV as bare pointers without lengths; a shorter array would be read
    // past its end.
    if (key.size() != 32)
        throw CryptoError("AES-256 key must be 32 bytes");
    if (iv.size() != 16)
        throw CryptoError("AES-CBC IV must be 16 bytes");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw CryptoError("cipher initialisation failed");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw CryptoError("cipher initialisation failed");
    // Padding adds 1 to 16 bytes, so one extra block is enough: 15 bytes encrypt to 16, and 16
    // bytes to 32. Decrypting never needs more than this either.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) != 1)
        throw CryptoError(encrypt ? "encryption failed" : "decryption failed");
    int total = len;
    // Writes the last block behind what the update produced, hence the offset. When decrypting,
    // this is the step that checks and strips the padding.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        throw CryptoError(encrypt ? "encryption failed" : "decryption failed: bad padding");
    total += len;
    // Cuts the spare room: 5 bytes of plain text get a buffer of 21, of which 16 are kept.
    out.truncate(total);
    return out;
}

} // namespace

// Qt takes the message first and the key second, the reverse of this function. Both are byte
// arrays, so a swap would compile and give a wrong result.
QString hmacSha256Hex(const QByteArray& key, const QByteArray& message) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex());
}

QString md5Hex(const QByteArray& data) {
    return digestHex(EVP_md5(), data);
}

QString sha256Hex(const QByteArray& data) {
    return digestHex(EVP_sha256(), data);
}

std::optional<QString> md5FileHex(const QString& path) {
    return fileDigestHex(EVP_md5(), path);
}

std::optional<QString> sha256FileHex(const QString& path) {
    return fileDigestHex(EVP_sha256(), path);
}

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain) {
    return aes256Cbc(key, iv, plain, true);
}

QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher) {
    return aes256Cbc(key, iv, cipher, false);
}

QByteArray gzip(const QByteArray& data) {
    z_stream zs{};
    // 31 is the largest window, 15, plus 16, which asks zlib for a gzip header and trailer instead
    // of its own.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw CryptoError("gzip initialisation failed");
    // deflateBound() gives the worst case for these settings and so must follow the
    // initialisation. With that much room a single deflate() call can finish, and any result but
    // Z_STREAM_END is a failure.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = qsizetype(zs.total_out);
    // Frees zlib's memory before the result is judged, so the throw below leaks nothing.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw CryptoError("gzip compression failed");
    out.truncate(written);
    return out;
}

QByteArray gunzip(const QByteArray& data) {
    z_stream zs{};
    if (inflateInit2(&zs, 31) != Z_OK)
        throw CryptoError("gunzip initialisation failed");
    // Declared only after a successful initialisation; it frees the inflate state on return and on
    // each throw below.
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&zs};

    QByteArray out;
    char buffer[64 * 1024];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    bool ended = false;
    // The unpacked size is not known beforehand, so output is gathered in pieces of up to 64 KiB:
    // 150 KiB arrive as 64, 64 and 22.
    while (true) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible, not that the data is bad; the
        // check at the end of the loop deals with it.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw CryptoError("gunzip failed: corrupt data");
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        if (rc == Z_STREAM_END) {
            ended = true;
            if (zs.avail_in == 0)
                break;
            // A further gzip member follows (RFC 1952 allows several).
            if (inflateReset(&zs) != Z_OK)
                throw CryptoError("gunzip failed");
            // Bytes left after a member must form another complete one. If they stop short, ended
            // stays false and the call throws, although the first member was whole.
            ended = false;
            continue;
        }
        // A full output buffer may hide more pending output even when the input is used up, so the
        // loop goes on in that case.
        if (rc == Z_BUF_ERROR || (zs.avail_in == 0 && zs.avail_out != 0))
            break; // no progress possible: input used up before the stream ended
    }
    // Empty input ends here too, since no stream was ever completed.
    if (!ended)
        throw CryptoError("gunzip failed: truncated data");
    return out;
}

QByteArray base64Encode(const QByteArray& data) {
    return data.toBase64();
}

QByteArray base64Decode(const QByteArray& text) {
    // Without the abort flag Qt would skip characters that are not Base64 and return the rest.
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw CryptoError("invalid Base64 text");
    // A member of a local is not moved by a plain return, so the move spares a copy.
    return std::move(result.decoded);
}

QByteArray secureRandomBytes(int count) {
    if (count < 0)
        throw CryptoError("negative random byte count");
    QByteArray out(count, Qt::Uninitialized);
    // A count of 0 gives an empty array without asking the generator.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw CryptoError("secure random generator failed");
    return out;
}

QString uuidV4() {
    QByteArray b = secureRandomBytes(16);
    // Each line keeps the random low bits and fixes the high ones: 0xff becomes 0x4f here and 0xbf
    // below. The third group therefore starts with 4, and the fourth with 8, 9, a or b.
    b[6] = char((uchar(b[6]) & 0x0f) | 0x40); // version 4
    b[8] = char((uchar(b[8]) & 0x3f) | 0x80); // variant 10
    const QByteArray hex = b.toHex();
    // Splits the 32 digits into groups of 8, 4, 4, 4 and 12, which makes 36 characters with the
    // dashes.
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

} // namespace crypto
