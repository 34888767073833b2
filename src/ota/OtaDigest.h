#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// MD5 of a download, fed chunk by chunk as the bytes are written, so the
// check before the rename never reads the file again.
//
// In the background mode the hashing runs on a thread of its own, beside the
// event loop that receives and writes: MD5 is about as fast as the disk, and
// done in line it would halve the download rate. add() then copies the chunk
// and waits only while more than maxQueued bytes are not yet hashed.
class OtaDigest {
public:
    enum class Mode { inLine, background };
    static constexpr qsizetype maxQueued = 8 * 1024 * 1024;

    explicit OtaDigest(Mode mode = Mode::inLine);
    ~OtaDigest();
    OtaDigest(const OtaDigest&) = delete;
    OtaDigest& operator=(const OtaDigest&) = delete;

    void add(const char* data, qsizetype size);
    void add(const QByteArray& chunk) { add(chunk.constData(), chunk.size()); }
    qint64 length() const { return _length; }
    // Lower-case hex, once every byte added is hashed; ends the digest
    // (further bytes are not taken).
    QString finishHex();

private:
    void hashQueued();
    void stopWorker();

    struct Context;
    std::unique_ptr<Context> _ctx;
    qint64 _length = 0;
    QString _hex;

    std::thread _worker;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::vector<char>> _queue; // waiting to be hashed, oldest first
    std::vector<std::vector<char>> _spare; // hashed buffers, reused
    qsizetype _queued = 0;
    bool _closing = false;
};
