#pragma once
#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits of a file or folder as the system keeps them (0600, 0700, ...); -1 when
// the path does not exist.
inline int fileMode(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 07777);
}
