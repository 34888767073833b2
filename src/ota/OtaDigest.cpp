/*
 * Computes an MD5 over chunks, either in the caller's thread or on a worker fed through a bounded
 * queue. add() fills the queue and hashQueued() empties it, both under _mutex and signalling
 * through _wake. finishHex() joins the worker before it reads the result, so the MD5 context is
 * used by one thread at a time.
 */
#include "ota/OtaDigest.h"

#include <openssl/evp.h>
#include <stdexcept>

struct OtaDigest::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

OtaDigest::OtaDigest(Mode mode) : _ctx(std::make_unique<Context>()) {
    // Thrown before the worker starts, so a failed start leaves no thread to join.
    if (!_ctx->md || EVP_DigestInit_ex(_ctx->md, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 init failed");
    if (mode == Mode::background) _worker = std::thread([this] { hashQueued(); });
}

OtaDigest::~OtaDigest() { stopWorker(); }

void OtaDigest::add(const char* data, qsizetype size) {
    if (!_hex.isEmpty() || size <= 0) return;
    _length += size;
    if (!_worker.joinable()) {
        EVP_DigestUpdate(_ctx->md, data, size_t(size));
        return;
    }
    std::unique_lock lock(_mutex);
    // The limit is tested before adding, so one chunk may exceed it: 7 MiB queued still admits 2
    // MiB.
    _wake.wait(lock, [this] { return _queued < maxQueued; });
    std::vector<char> buffer;
    if (!_spare.empty()) {
        buffer = std::move(_spare.back());
        _spare.pop_back();
    }
    buffer.assign(data, data + size);
    _queued += size;
    _queue.push_back(std::move(buffer));
    _wake.notify_all();
}

void OtaDigest::hashQueued() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_queue.empty() || _closing; });
        if (_queue.empty()) return;
        std::vector<char> buffer = std::move(_queue.front());
        _queue.pop_front();
        lock.unlock();
        // Hashed without the lock, so add() can queue meanwhile; the bytes stay counted in _queued
        // until done.
        EVP_DigestUpdate(_ctx->md, buffer.data(), buffer.size());
        lock.lock();
        _queued -= qsizetype(buffer.size());
        _spare.push_back(std::move(buffer));
        _wake.notify_all();
    }
}

void OtaDigest::stopWorker() {
    if (!_worker.joinable()) return;
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _wake.notify_all();
    _worker.join();
}

QString OtaDigest::finishHex() {
    if (!_hex.isEmpty()) return _hex;
    stopWorker(); // the queue is hashed to its end first
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(_ctx->md, out, &n);
    _hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(n)).toHex());
    return _hex;
}
