#include "ota/OtaDigest.h"

#include <openssl/evp.h>
#include <stdexcept>

struct OtaDigest::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

OtaDigest::OtaDigest() : _ctx(std::make_unique<Context>()) {
    if (!_ctx->md || EVP_DigestInit_ex(_ctx->md, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 init failed");
}

OtaDigest::~OtaDigest() = default;

void OtaDigest::add(const char* data, qsizetype size) {
    if (!_hex.isEmpty() || size <= 0) return;
    EVP_DigestUpdate(_ctx->md, data, size_t(size));
    _length += size;
}

QString OtaDigest::finishHex() {
    if (!_hex.isEmpty()) return _hex;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(_ctx->md, out, &n);
    _hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(n)).toHex());
    return _hex;
}
