/*
 * Inflates a gzip stream through zlib in 4096-byte steps, appending each step's output, and keeps
 * the result only if zlib reaches the stream's end.
 */
#include "gunzip.h"

#include <zlib.h>

QByteArray gunzip(const QByteArray &data) {
    z_stream s{};
    // 31 is zlib's 15-bit window plus 16, which makes it accept a gzip header.
    if (inflateInit2(&s, 31) != Z_OK)
        return {};
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[4096];
    int ret;
    do {
        s.next_out = reinterpret_cast<Bytef *>(buffer);
        s.avail_out = sizeof buffer;
        ret = inflate(&s, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&s);
    return ret == Z_STREAM_END ? out : QByteArray();
}
