/*
 * Compresses a whole byte array into one gzip stream in a single call: zlib is set up with the
 * gzip wrapper, given all input at once under Z_FINISH, and its output is drained through a fixed
 * chunk into the result.
 */
#include "server/gzip.h"
#include "server/serverlog.h"

#include <QDebug>

#include <zlib.h>

namespace {
constexpr int kChunk = 16384;
constexpr int kGzipWindowBits = 31; // 32 KB window with the gzip wrapper
} // namespace

QByteArray gzipCompress(const QByteArray &data) {
    if (data.isEmpty())
        return {};

    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        qCDebug(lcServer) << "Failed to initialize zlib for compression";
        return {};
    }

    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());

    QByteArray out;
    char buffer[kChunk];
    int ret;
    // deflate returns Z_OK while output remains, and only the bytes written, kChunk minus
    // avail_out, are kept; Z_STREAM_END or any error ends the loop.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kChunk;
        ret = deflate(&stream, Z_FINISH);
        out.append(buffer, kChunk - static_cast<int>(stream.avail_out));
    } while (ret == Z_OK);

    const int endRet = deflateEnd(&stream);
    if (ret != Z_STREAM_END || endRet != Z_OK) {
        qCDebug(lcServer) << "Compression failed, ret:" << ret;
        return {};
    }
    return out;
}
