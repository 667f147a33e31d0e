#pragma once

#include "conversation/savefiledialog.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <functional>

class CPartyView;
class CSession;
class QIODevice;
class QWidget;

// The conversation log: written once, whole, when the user saves a conversation. Text in the
// code page the user sends in (UTF-8, or Windows-1252 with '?' for what it cannot hold), CR LF
// line breaks, no byte-order mark:
//   "***Kestrova! Conversation Log ***\r\nDate: " <date> "\r\n\r\n"
//   <local section> { "\r\n\r\n" <remote section> }
// where a section is "Window with [" <header, first 1024 characters> "]\r\n\r\n" <whole text>.
namespace ConversationLog {

inline constexpr qsizetype kMaxHeader = 1024;
inline const QString kSaveFailed = QStringLiteral("Unable to open the given file for saving!");

// One pane: its header line and its whole text, CR LF line breaks, encoded for the file.
struct Section {
    QByteArray header;
    QByteArray text;
};

// strftime's "%A, %B %d at %I:%M%p" with English names: "Thursday, December 17 at 09:05PM".
QByteArray FormatDate(const QDateTime& when);

// Writes the log to an open device, sections as they are (CollectSections has cut the
// headers); false at the first write that fails (what was written before stays).
bool Write(QIODevice& device, const QDateTime& when, const QList<Section>& sections);

// Creates or replaces the file and writes the log into it. On failure shows "Unable to open
// the given file for saving!" and returns false.
bool WriteFile(const QString& path, const QDateTime& when, const QList<Section>& sections);

// The sections of a conversation window: the local pane first, then every party of the
// session, in list order, that has a pane; headers cut to 1024 characters.
QList<Section> CollectSections(const CPartyView& localPane, const CSession* session,
                               TextCodePage page = TextCodePage::Utf8);

// The request made of the save-file dialog: ".txt", the two filters, overwrite confirmation,
// starting in the folder last saved to in this run, else in the user's documents folder.
SaveFileDialog::Request FileRequest();

// "Save Session As": asks for a file owned by owner; when one is chosen, takes every pane's
// header and text as they are now and the time from clock, and writes the log. Nothing
// without a local pane.
void Save(SaveFileDialog& dialog, QWidget* owner, const std::function<QDateTime()>& clock,
          const CPartyView* localPane, const CSession* session,
          TextCodePage page = TextCodePage::Utf8);

} // namespace ConversationLog
