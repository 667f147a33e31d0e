#include "widgets/ringfile.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> RingFile::Read(const QString& path, qint64 maxBytes) {
    if (path.isEmpty())
        return std::nullopt;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_size > maxBytes) {
            qWarning().noquote() << "Kestrova!: the sound file" << path << "is larger than"
                                 << maxBytes / (1024 * 1024) << "MB and is not played";
        } else {
            // The file may have grown since fstat: read one byte more than allowed to see it.
            QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
            qsizetype got = 0;
            bool failed = false;
            while (got < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    failed = true;
                    break;
                }
                if (n == 0)
                    break;
                got += n;
            }
            if (!failed && got <= maxBytes && got <= info.st_size) {
                bytes.truncate(got);
                result = std::move(bytes);
            } else if (!failed) {
                qWarning().noquote() << "Kestrova!: the sound file" << path
                                     << "grew while it was read and is not played";
            }
        }
    }
    ::close(fd);
    return result;
}
