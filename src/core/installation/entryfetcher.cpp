/*
 * Reads single entries out of a zip archive on a web server without downloading all of it.
 * fetchDirectory asks for the archive's tail, finds the central directory there and yields it with
 * the archive's entity tag; fetchEntries needs that result to work out which byte spans to
 * request. Both go through get, which checks that the server sent the very part asked for. The tag
 * goes with the later requests as If-Range, so that parts of two different versions are not mixed.
 * Each span lands in one scratch file, from which a worker unpacks and checks its entries with
 * writeEntry before the next span is requested.
 */
#include "core/installation/entryfetcher.h"

#include "archive/zipextractor.h"
#include "base/deletelater.h"
#include "base/writefully.h"
#include "core/installation/archivedownloader.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QtConcurrent>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Reads a little-endian number of width bytes, starting from the highest one: the bytes 50 4b 03
// 04 give 0x04034b50. It checks no bounds, so the caller must know that the bytes are there.
quint64 le(QByteArrayView bytes, qint64 at, int width) {
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

[[noreturn]] void badEntry(const ZipCentralDirectory::Entry& entry, const QString& why) {
    throw Exception(u"A entrada '%1' do arquivo não pôde ser lida: %2"_s.arg(entry.name, why));
}

// Both ends are inclusive and count from zero, and total is the size of the whole archive. The
// header "bytes 100-199/1000" describes 100 bytes.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
};

// At most 18 digits are accepted, which fit a qint64, so the conversions cannot overflow. An
// unknown total, written as *, does not match and yields none.
std::optional<ContentRange> parseContentRange(const QByteArray& value) {
    static const QRegularExpression pattern(u"^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18})\\s*$"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    const ContentRange range{match.captured(1).toLongLong(), match.captured(2).toLongLong(),
                             match.captured(3).toLongLong()};
    // The last byte of a file of total bytes is total - 1, so a last equal to total is already
    // wrong.
    if (range.first > range.last || range.last >= range.total)
        return std::nullopt;
    return range;
}

} // namespace

// What one request yields. received counts the body's bytes whether they went to body or to the
// sink file.
struct EntryFetcher::Answer {
    QByteArray etag;
    ContentRange range;
    QByteArray body; // when no sink file was given
    qint64 received = 0;
};

EntryFetcher::EntryFetcher(std::chrono::milliseconds stallTimeout)
    : m_stallTimeout(stallTimeout)
    , m_httpClient(std::make_unique<QNetworkAccessManager>()) {}

EntryFetcher::~EntryFetcher() = default;

// Makes one range request and yields once the whole part has arrived. last must be given when
// first is not negative. The head is checked as it comes in, the body is drained by take, and the
// totals are checked after the reply has finished; a refusal leaves as Refused, other faults as
// Exception.
QCoro::Task<EntryFetcher::Answer> EntryFetcher::get(QUrl url, qint64 first, std::optional<qint64> last,
                                                    QByteArray ifRange, QString sinkPath,
                                                    std::shared_ptr<const std::atomic<bool>> cancelled,
                                                    std::function<void(qint64)> onReceived) {
    if (!ArchiveDownloader::isWebAddress(url))
        throw Exception(u"Endereço não suportado (apenas http e https): %1"_s.arg(url.toString()));
    QNetworkRequest request(url);
    // Turns off Qt's own transfer timeout; the stall timer below does that job.
    request.setTransferTimeout(0);
    // Asks for the archive's bytes as they are. With a content encoding, Qt could unpack the body
    // and the counts would no longer match the range.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(ArchiveDownloader::maxRedirects);
    // first < 0 asks for the last -first bytes.
    const QByteArray rangeHeader =
        first < 0 ? "bytes=" + QByteArray::number(first)
                  : "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(*last);
    // A negative first brings its own minus sign: -500 gives bytes=-500, while 100 and 199 give
    // bytes=100-199.
    request.setRawHeader("Range", rangeHeader);
    // With If-Range the server sends the part if the tag still fits, and the whole file with
    // status 200 if not. checkHead relies on this to tell a changed archive from a server without
    // ranges.
    if (!ifRange.isEmpty())
        request.setRawHeader("If-Range", ifRange);
    // An upper limit for the body: 100 to 199 allows 100 bytes. A tail request may rightly bring
    // fewer when the archive is shorter than the tail.
    const qint64 wantedBytes = first < 0 ? -first : *last - first + 1;

    std::unique_ptr<QFile> sink;
    if (!sinkPath.isEmpty()) {
        // NewOnly refuses an existing file, so what an earlier span left under this name has to go
        // first.
        QFile::remove(sinkPath);
        sink = std::make_unique<QFile>(sinkPath);
        if (!sink->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw Exception(u"Não foi possível criar %1: %2"_s.arg(sinkPath, sink->errorString()));
    }

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_httpClient->get(request));
    const QPointer<QNetworkReply> guarded = reply.get();
    QNetworkReply* raw = reply.get();
    // Limits what Qt holds in memory, so a server faster than the disk has to wait for take.
    raw->setReadBufferSize(ArchiveDownloader::bufferSize);
    const auto answer = std::make_shared<Answer>();
    // The first fault, kept whole so that a refusal stays one.
    const auto problem = std::make_shared<std::exception_ptr>();
    // Keeps the first fault with its own type and aborts the reply. The abort sets an error of its
    // own on the reply, which is why problem is looked at before raw->error() below.
    const auto fail = [raw, problem](auto error) {
        if (!*problem)
            *problem = std::make_exception_ptr(std::move(error));
        raw->abort();
    };

    // Restarted by new headers and by each piece of the body, so it limits the silence between
    // them and not the length of the download. As a child of the reply it goes away with it.
    auto* stallTimer = new QTimer(raw);
    stallTimer->setSingleShot(true);
    stallTimer->setInterval(m_stallTimeout);
    const qint64 stallSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_stallTimeout).count();
    QObject::connect(stallTimer, &QTimer::timeout, raw, [fail, stallSeconds] {
        fail(Exception(u"O servidor parou de responder: nada chegou em %1 s"_s.arg(stallSeconds)));
    });
    stallTimer->start();

    // The status and the range are checked before any of the body is taken: a whole archive
    // where a part was asked for is not downloaded.
    const auto checkHead = [raw, answer, fail, first, last, ifRange] {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The head of a redirect is not the answer yet; the one that follows it is judged when its
        // own headers arrive.
        if (status >= 300 && status < 400)
            return;
        answer->etag = raw->rawHeader("ETag");
        if (status == 200) {
            if (!ifRange.isEmpty())
                fail(Refused(Refused::Reason::changed, u"O arquivo do jogo mudou no servidor"_s));
            else
                fail(
                    Refused(Refused::Reason::noRanges, u"O servidor não atende pedidos de partes (Range)"_s));
            return;
        }
        if (status != 206) {
            fail(Exception(u"O servidor respondeu %1 para %2"_s.arg(status).arg(
                raw->url().toString(QUrl::RemoveQuery))));
            return;
        }
        const std::optional<ContentRange> range = parseContentRange(raw->rawHeader("Content-Range"));
        // A part from the middle must match at both ends. A tail needs just to reach the archive's
        // end, since a short archive begins later than asked: -500 on 300 bytes rightly gives
        // 0-299/300.
        if (!range || (first >= 0 && (range->first != first || range->last != *last)) ||
            (first < 0 && range->last != range->total - 1)) {
            fail(Exception(u"O servidor enviou outra parte do arquivo (%1)"_s.arg(
                QString::fromLatin1(raw->rawHeader("Content-Range")))));
            return;
        }
        answer->range = *range;
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [stallTimer, checkHead] {
        stallTimer->start();
        checkHead();
    });
    QFile* file = sink.get();
    // Runs for each piece that arrives. The cancel flag and the byte count are checked before the
    // piece is stored, so surplus bytes reach neither the file nor body. onReceived gets the sum
    // for this request, not the size of the piece.
    const auto take = [raw, answer, fail, file, wantedBytes, stallTimer, cancelled, onReceived] {
        stallTimer->start();
        if (cancelled && cancelled->load()) {
            fail(Exception(cancelledMessage));
            return;
        }
        const QByteArray chunk = raw->readAll();
        answer->received += chunk.size();
        if (answer->received > wantedBytes) {
            fail(Exception(u"O servidor enviou mais bytes do que os pedidos"_s));
            return;
        }
        if (file) {
            if (!writeFully(*file, chunk.constData(), chunk.size()))
                fail(Exception(u"Falha ao gravar %1: %2"_s.arg(file->fileName(), file->errorString())));
        } else {
            answer->body += chunk;
        }
        if (onReceived)
            onReceived(answer->received);
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);

    co_await raw;
    if (!guarded)
        throw Exception(u"A requisição foi interrompida"_s);
    // Bytes may still be in the reply's buffer when it finishes, and without this last call they
    // would be missing from the count.
    if (!*problem && raw->bytesAvailable() > 0)
        take();
    if (*problem)
        std::rethrow_exception(*problem);
    if (raw->error() != QNetworkReply::NoError)
        throw Exception(raw->errorString());
    // Fills or confirms answer->range from the final headers, since the length check below depends
    // on it.
    checkHead();
    if (*problem)
        std::rethrow_exception(*problem);
    const qint64 expected = answer->range.last - answer->range.first + 1;
    // A connection can end early without an error, so the count is held against the range the
    // server itself announced.
    if (answer->received != expected)
        throw Exception(
            u"Resposta incompleta do servidor: %1 de %2 bytes"_s.arg(answer->received).arg(expected));
    // The caller opens this path again to read it, and a write error that shows up in the flush
    // would otherwise be lost.
    if (file && !file->flush())
        throw Exception(u"Falha ao gravar %1: %2"_s.arg(file->fileName(), file->errorString()));
    co_return *answer;
}

// The first request goes out without If-Range, as no tag is known to the server's liking yet;
// expectedTag is compared afterwards, in its cleaned form.
QCoro::Task<EntryFetcher::Directory> EntryFetcher::fetchDirectory(QUrl url, QString expectedTag) {
    QCoro::Task<Answer> askingTail = get(url, -ZipCentralDirectory::tailLength, std::nullopt, {}, {}, {});
    const Answer tail = co_await askingTail;
    if (!expectedTag.isEmpty() && cleanEtag(headerText(tail.etag)) != expectedTag)
        throw Refused(Refused::Reason::changed, u"O arquivo do jogo mudou no servidor"_s);
    // If-Range needs a strong tag. A weak one, marked W/, does not promise identical bytes, so
    // parts fetched with it could not be joined.
    if (tail.etag.isEmpty() || tail.etag.startsWith("W/"))
        throw Refused(Refused::Reason::noRanges, u"O servidor não identifica o arquivo com uma ETag forte"_s);
    Directory directory;
    directory.etag = tail.etag;
    directory.archiveSize = tail.range.total;
    directory.fetchedBytes = tail.received;
    const ZipCentralDirectory::Location location =
        ZipCentralDirectory::locate(tail.body, tail.range.first, tail.range.total);
    // Kept for spansFor, which takes it as the end of the archive's last entry.
    directory.directoryOffset = location.offset;
    QByteArray bytes;
    // Offsets count from the archive's start, so the tail's own start is taken off: a directory at
    // 950 in a tail that begins at 900 is read from position 50.
    if (location.offset >= tail.range.first) {
        bytes = tail.body.mid(location.offset - tail.range.first, location.size);
    } else {
        // Only what the tail lacks: a directory of many entries is longer than the tail.
        const qint64 last = std::min(location.offset + location.size, tail.range.first) - 1;
        // With a tail from 900 and a directory at 800 of 150 bytes, this asks for 800 to 899 and
        // the tail gives its first 50 bytes. If the directory ends before the tail, the tail gives
        // none.
        QCoro::Task<Answer> asking = get(url, location.offset, last, directory.etag, {}, {});
        const Answer rest = co_await asking;
        directory.fetchedBytes += rest.received;
        bytes = rest.body +
                tail.body.left(std::max<qint64>(0, location.offset + location.size - tail.range.first));
    }
    directory.entries = ZipCentralDirectory::parse(bytes, location);
    co_return directory;
}

// An entry's span runs to the next entry's local header, or to the central directory for the last
// one. The directory does not tell how long the local header's name and extra fields are, so the
// exact end is not known beforehand.
QList<EntryFetcher::Span> EntryFetcher::spansFor(const Directory& directory, const QStringList& wanted,
                                                 qint64 directoryOffset) {
    QList<ZipCentralDirectory::Entry> byOffset = directory.entries;
    // Sorts all entries and not just the wanted ones, because the next one by offset marks the end
    // even when it is not wanted itself.
    std::sort(byOffset.begin(), byOffset.end(),
              [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; });
    const QSet<QString> names(wanted.cbegin(), wanted.cend());
    QList<Span> spans;
    for (qsizetype i = 0; i < byOffset.size(); ++i) {
        if (!names.contains(byOffset[i].name))
            continue;
        const qint64 first = byOffset[i].localHeaderOffset;
        const qint64 last =
            (i + 1 < byOffset.size() ? byOffset[i + 1].localHeaderOffset : directoryOffset) - 1;
        // Joins spans with a small gap to save a request: 100 to 199 followed by 250 leaves a gap
        // of 50 bytes. Unwanted entries in the gap are downloaded but not listed, so they are not
        // written.
        if (!spans.isEmpty() && first - spans.last().last - 1 < coalesceGap) {
            spans.last().last = last;
            spans.last().entries.append(byOffset[i]);
        } else {
            spans.append({first, last, {byOffset[i]}});
        }
    }
    return spans;
}

// at is the position of the entry's local header within bytes. Sizes, method and CRC-32 come from
// the central directory. A fault leaves a partly written target behind, so the caller must not use
// the folder after an exception.
void EntryFetcher::writeEntry(QByteArrayView bytes, qint64 at, const ZipCentralDirectory::Entry& entry,
                              const QString& target) {
    if (at < 0 || at + ZipCentralDirectory::localHeaderSize > bytes.size() || le(bytes, at, 4) != 0x04034b50)
        badEntry(entry, u"cabeçalho local ausente"_s);
    if (entry.flags & 0x1)
        badEntry(entry, u"entrada cifrada"_s);
    if (entry.method != 0 && entry.method != 8)
        badEntry(entry, u"método de compressão %1 não suportado"_s.arg(entry.method));
    // The lengths of the name and the extra field are read from the local header, as its extra
    // field may differ from the directory's. A header at 0 with a name of 9 bytes and no extra
    // field puts the data at localHeaderSize + 9.
    const qint64 dataAt = at + ZipCentralDirectory::localHeaderSize +
                          static_cast<qint64>(le(bytes, at + 26, 2)) +
                          static_cast<qint64>(le(bytes, at + 28, 2));
    if (dataAt + entry.compressedSize > bytes.size())
        badEntry(entry, u"dados cortados"_s);
    const QByteArrayView data = bytes.sliced(dataAt, entry.compressedSize);

    if (!QDir().mkpath(QFileInfo(target).path()))
        badEntry(entry, u"não foi possível criar a pasta de %1"_s.arg(target));
    // Removes the name first and then creates a new file. Writing into an existing one that is a
    // hard link would change the bytes under its other names too.
    QFile::remove(target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        badEntry(entry, out.errorString());
    uLong crc = ::crc32(0, nullptr, 0);
    qint64 written = 0;
    // The size is checked before the chunk is written, so data that unpacks to more than declared
    // stops here and cannot fill the disk.
    const auto output = [&](const char* chunk, qint64 size) {
        written += size;
        if (written > entry.uncompressedSize)
            badEntry(entry, u"os dados passam do tamanho declarado"_s);
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(chunk), static_cast<z_size_t>(size));
        if (!writeFully(out, chunk, size))
            badEntry(entry, out.errorString());
    };
    if (entry.method == 0) {
        if (entry.compressedSize != entry.uncompressedSize)
            badEntry(entry, u"tamanhos diferentes numa entrada armazenada"_s);
        output(data.data(), data.size());
    } else {
        z_stream stream{};
        // Negative window bits tell zlib to expect raw deflate data, since a zip entry has no zlib
        // header.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            badEntry(entry, u"zlib"_s);
        // badEntry and output leave by exception, so the guard is what frees zlib's state on those
        // ways out.
        const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        qint64 consumed = 0;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (stream.avail_in == 0 && consumed < data.size()) {
                // avail_in is a 32-bit count, so the input is handed over in steps of at most 1
                // GiB: 2.5 GiB takes three.
                const qint64 step = std::min<qint64>(data.size() - consumed, 1 << 30);
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
                stream.avail_in = static_cast<uInt>(step);
                consumed += step;
            }
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                badEntry(entry, u"dados comprimidos danificados"_s);
            const qint64 produced = buffer.size() - static_cast<qint64>(stream.avail_out);
            output(buffer.constData(), produced);
            // All input is used up and nothing came out, yet the stream has not ended: the data
            // stops short.
            if (status == Z_OK && produced == 0 && stream.avail_in == 0 && consumed >= data.size())
                badEntry(entry, u"dados comprimidos cortados"_s);
        }
    }
    // Too much data was caught in output; this finds too little, or the right amount with other
    // bytes.
    if (written != entry.uncompressedSize || static_cast<quint32>(crc) != entry.crc32)
        badEntry(entry, u"o conteúdo não confere com o diretório central (CRC-32 ou tamanho)"_s);
    if (!out.flush())
        badEntry(entry, out.errorString());
#ifdef Q_OS_UNIX
    // The modes the extraction gives: a game's executable must stay one after a repair or update.
    if (::fchmod(out.handle(), entry.executable ? 0755 : 0644) != 0)
        badEntry(entry, QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

// Handles the spans one after another and returns the bytes received. That count and the total
// include local headers and joined gaps, so they can exceed the entries' compressed sizes.
QCoro::Task<qint64> EntryFetcher::fetchEntries(QUrl url, Directory directory, QStringList wanted,
                                               QString folder,
                                               std::shared_ptr<const std::atomic<bool>> cancelled,
                                               std::function<void(qint64, qint64)> onBytes) {
    const QList<Span> spans = spansFor(directory, wanted, directory.directoryOffset);
    qint64 total = 0;
    for (const Span& span : spans)
        total += span.last - span.first + 1;
    qint64 received = 0;
    const QString spanPath = QDir(folder).filePath(spanFileName);
    // Removes the scratch file on every way out, exceptions included, so that it does not stay
    // among the game's files.
    const auto removeSpan = qScopeGuard([spanPath] { QFile::remove(spanPath); });
    if (onBytes)
        onBytes(0, total);
    for (const Span& span : spans) {
        if (cancelled && cancelled->load())
            throw Exception(cancelledMessage);
        // received is copied as it stands before this span. With 300 bytes from earlier spans and
        // 50 of this one, 350 is reported.
        const auto onReceived = [onBytes, received, total](qint64 inSpan) {
            if (onBytes)
                onBytes(received + inSpan, total);
        };
        QCoro::Task<Answer> asking =
            get(url, span.first, span.last, directory.etag, spanPath, cancelled, onReceived);
        const Answer answer = co_await asking;
        received += answer.received;
        // Inflating and checking is disk and processor work: a worker's.
        QFuture<QString> writing = QtConcurrent::run([spanPath, span, folder]() -> QString {
            try {
                QFile file(spanPath);
                if (!file.open(QIODevice::ReadOnly))
                    throw Exception(u"Não foi possível ler %1: %2"_s.arg(spanPath, file.errorString()));
                const qint64 size = file.size();
                // A mapping spares reading the whole span into memory. It ends with file, so the
                // view must not be used after this block, and an empty file is not mapped at all.
                uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
                if (size > 0 && !mapped)
                    throw Exception(u"Não foi possível ler %1: %2"_s.arg(spanPath, file.errorString()));
                const QByteArrayView bytes(reinterpret_cast<const char*>(mapped), size);
                // Turns an offset in the archive into one in the span: an entry at 5000 in a span
                // from 4000 starts at 1000.
                for (const ZipCentralDirectory::Entry& entry : span.entries)
                    writeEntry(bytes, entry.localHeaderOffset - span.first, entry,
                               QDir(folder).filePath(entry.name));
                return {};
            } catch (const Exception& error) {
                return error.message();
            }
        });
        // The worker must finish before the loop goes on, because the next get replaces the same
        // scratch file. Its fault comes back as text and is thrown again here.
        const QString problem = co_await writing;
        if (!problem.isEmpty())
            throw Exception(problem);
    }
    co_return received;
}
