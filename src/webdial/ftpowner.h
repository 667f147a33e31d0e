#pragma once

#include <QString>

// What the FTP client needs of the window it works for: the status control it writes its
// progress and error reports into. Its events come as the client's ftpEvent signal.
class FtpOwner {
public:
    virtual ~FtpOwner() = default;
    virtual void SetFtpStatus(const QString& text) = 0;
};
