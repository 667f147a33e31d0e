#include "conversation/conversationlog.h"

#include "conversation/panehandle.h"
#include "conversation/partyview.h"
#include "platform/messagebox.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/textencoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>

#include <array>

namespace ConversationLog {

namespace {

// Ordered from Monday and January because QDate numbers both from 1; FormatDate() subtracts 1 to
// index.
constexpr std::array<const char*, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

QByteArray TwoDigits(int value) {
    return QByteArray::number(value).rightJustified(2, '0');
}

} // namespace

// Needs a valid date: for an invalid one QDate gives 0 as day and month, which would index before
// the arrays.
QByteArray FormatDate(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    // Hours 0 and 12 both show as 12, and 21 shows as 9. Thus 00:05 becomes "12:05AM" and 12:05
    // becomes "12:05PM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QByteArray(kDays[size_t(date.dayOfWeek() - 1)]) + ", " +
           kMonths[size_t(date.month() - 1)] + ' ' + TwoDigits(date.day()) + " at " +
           TwoDigits(hour12) + ':' + TwoDigits(time.minute()) + (time.hour() < 12 ? "AM" : "PM");
}

bool Write(QIODevice& device, const QDateTime& when, const QList<Section>& sections) {
    // A short write and the -1 of an error both differ from the size, so either counts as failure.
    auto put = [&device](const QByteArray& bytes) { return device.write(bytes) == bytes.size(); };
    if (!put("***Kestrova! Conversation Log ***\r\nDate: ") || !put(FormatDate(when)) ||
        !put("\r\n\r\n"))
        return false;
    bool first = true;
    for (const Section& section : sections) {
        // The blank line goes before each section but the first, so the log ends with the last
        // pane's text and nothing after it.
        if (!first && !put("\r\n\r\n"))
            return false;
        first = false;
        if (!put("Window with [") || !put(section.header) || !put("]\r\n\r\n") ||
            !put(section.text))
            return false;
    }
    return true;
}

bool WriteFile(const QString& path, const QDateTime& when, const QList<Section>& sections) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowMessage(MessageKind::Error, kSaveFailed);
        return false;
    }
    // A full disk shows itself when the buffer is handed over, so that counts as a write.
    const bool written = Write(file, when, sections) && file.flush();
    file.close();
    if (!written) {
        ShowMessage(MessageKind::Error, kSaveFailed);
        return false;
    }
    return true;
}

namespace {

Section SectionOf(const CPartyView& pane, TextCodePage page) {
    // Cut by characters before it is encoded, so that no character is cut in half.
    const QString header = pane.Header()->text().left(kMaxHeader);
    return {TextEncoder::FromUtf8(header.toUtf8(), page),
            TextEncoder::FromUtf8(pane.TextBytes(), page)};
}

} // namespace

QList<Section> CollectSections(const CPartyView& localPane, const CSession* session,
                               TextCodePage page) {
    QList<Section> sections;
    sections.append(SectionOf(localPane, page));
    if (!session)
        return sections;
    for (const auto& party : session->Parties()) {
        if (const CPartyView* pane = PaneHandle::ViewOf(party->Pane()))
            sections.append(SectionOf(*pane, page));
    }
    return sections;
}

namespace {

// Returned by reference so that Save() can assign to it. It starts empty and lasts until the
// program ends.
QString& LastFolder() {
    static QString folder;
    return folder;
}

// The remembered folder is checked on each call, since it may have been removed since the last
// save.
QString StartFolder() {
    // The folder last saved to, else the user's documents; never the working directory.
    if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir())
        return LastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace

SaveFileDialog::Request FileRequest() {
    SaveFileDialog::Request request;
    request.initialDirectory = StartFolder();
    request.defaultExtension = QStringLiteral(".txt");
    // Label and pattern alternate between bars, and a double bar ends the list.
    request.filter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    request.confirmOverwrite = true;
    return request;
}

void Save(SaveFileDialog& dialog, QWidget* owner, const std::function<QDateTime()>& clock,
          const CPartyView* localPane, const CSession* session, TextCodePage page) {
    if (!localPane)
        return;
    // No path means no choice was made: the remembered folder stays and nothing is written.
    const std::optional<QString> path = dialog.AskSaveFileName(owner, FileRequest());
    if (!path)
        return;
    // Keeps the directory without the file name, and does so before writing, so even a failed save
    // moves the next starting folder.
    LastFolder() = QFileInfo(*path).absolutePath();
    // The dialog ran its own loop: the panes are read now, as they are.
    WriteFile(*path, clock ? clock() : QDateTime::currentDateTime(),
              CollectSections(*localPane, session, page));
}

} // namespace ConversationLog
