#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lower-case hexadecimal HMAC-SHA256.
QString hmacSha256Hex(const QByteArray& key, const QByteArray& message);

QString md5Hex(const QByteArray& data);
QString sha256Hex(const QByteArray& data);
// Streamed through OpenSSL EVP; nullopt when the file cannot be read.
std::optional<QString> md5FileHex(const QString& path);
std::optional<QString> sha256FileHex(const QString& path);

// AES-256-CBC with PKCS7 padding. key: 32 bytes, iv: 16 bytes; CryptoError otherwise
// and on a bad padding when decrypting.
QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

// gzip (RFC 1952) through zlib, window bits 31. gunzip throws CryptoError on bad data.
QByteArray gzip(const QByteArray& data);
QByteArray gunzip(const QByteArray& data);

QByteArray base64Encode(const QByteArray& data);
// Throws CryptoError on text that is not Base64.
QByteArray base64Decode(const QByteArray& text);

// Cryptographically secure random bytes (OpenSSL RAND_bytes).
QByteArray secureRandomBytes(int count);
// Random UUID version 4, lower-case, with dashes.
QString uuidV4();

} // namespace crypto
