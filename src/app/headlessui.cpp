/*
 * Turns the calls made on windows into lines on standard error. A conversation frame makes a pane
 * for a party, and the pane gathers bytes until a newline completes a line to print. HeadlessUi
 * owns the ringing dialogs and hands out plain pointers to them. A dialog that ends only marks
 * itself finished; it is freed when the next one is made or HeadlessUi goes.
 */
#include "app/headlessui.h"

#include "platform/latin1.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/ringingdialog.h"
#include "talk/session.h"
#include "talk/talkaddress.h"

#include <cstdio>

namespace {

void Print(const QString& text) {
    std::fprintf(stderr, "Kestrova!: %s\n", text.toLocal8Bit().constData());
}

QString PartyLabel(const CParty& party) {
    // hostText comes first, then the request's control address in dotted form; if neither gives a
    // host, the label ends in a bare '@'.
    const QByteArray host =
        party.hostText ? *party.hostText
                       : DottedAddress(AddressBytes(party.request.ctl_addr)).value_or(QByteArray());
    return BytesToText(FieldText(party.request.l_name) + '@' + host);
}

// A pane without a window: its header changes and every finished line go to standard error.
// Only the line being written is kept, so that erase, line kill and word erase still work on it.
class HeadlessPane final : public PartyPane {
public:
    explicit HeadlessPane(const QString& label) : label(label) {}

    void SetHeaderText(const QString& text) override {
        // Retries set the same status every second; say it once.
        if (text == header)
            return;
        header = text;
        Print(QStringLiteral("[%1] %2").arg(label, text));
    }
    // A line may arrive in pieces, as its start waits in line between calls. Given "hi\r\nyo", the
    // carriage return is dropped, "hi" is printed and "yo" is kept.
    void AppendRun(QByteArrayView run) override {
        for (char c : run) {
            if (c == '\n') {
                Print(QStringLiteral("%1> %2").arg(label, BytesToText(line)));
                line.clear();
                // Never reset, so that IsEmpty stays false after a line has been printed and
                // cleared.
                hasText = true;
            } else if (c != '\r') {
                line.append(c);
            }
        }
    }
    void EraseLastCharacter() override { line.chop(1); }
    bool IsEmpty() const override { return !hasText && line.isEmpty(); }
    void KillLine() override { line.clear(); }
    // Cuts at the last space and drops it too: "see you soon" becomes "see you". Without a space
    // the whole line goes.
    void EraseWord() override {
        const qsizetype space = line.lastIndexOf(' ');
        line.truncate(space < 0 ? 0 : space);
    }
    void EnableDisconnect(bool) override {}
    void ApplyFont(const LOGFONT&) override {}

private:
    QString label;
    QString header;
    QByteArray line;
    bool hasText = false;
};

class HeadlessFrame final : public ConversationFrame {
public:
    explicit HeadlessFrame(const QString& title) : title(title) {
        Print(QStringLiteral("[%1] opened").arg(title));
    }
    ~HeadlessFrame() override { Print(QStringLiteral("[%1] closed").arg(title)); }

    std::unique_ptr<PartyPane> CreatePane(CSession&, CParty& party) override {
        return std::make_unique<HeadlessPane>(PartyLabel(party));
    }
    void LayoutPanes(bool) override {}
    PartyPane* LocalPane() override { return nullptr; }
    void ForgetSession() override {}

private:
    QString title;
};

} // namespace

// Prints the request; nobody can answer it in this build.
class HeadlessRingingDialog final : public RingingDialog {
public:
    explicit HeadlessRingingDialog(CSession& session) : session(&session) {
        const CParty* caller = session.FirstParty();
        // Kept as text, so that ShowCancelled can name the caller without going back to the
        // session.
        caller_ = caller ? PartyLabel(*caller) : QString();
        const QString called =
            caller && caller->localName ? BytesToText(*caller->localName) : QString();
        Print(QStringLiteral("Chat request for %1 from %2 (no dialog in this build; not answered)")
                  .arg(called, caller_));
    }
    void ShowCancelled() override {
        Print(QStringLiteral("The chat request from %1 was cancelled").arg(caller_));
        session = nullptr;
        finished = true;
    }
    void DestroyWindow() override {
        // Clears the session's pointer only while it still names this dialog, so that another
        // dialog set there stays linked. After ShowCancelled session is null and nothing is
        // touched.
        if (session && session->requestDialog == this)
            session->requestDialog = nullptr;
        session = nullptr;
        finished = true;
    }

    CSession* session;
    bool finished = false;

private:
    QString caller_;
};

HeadlessUi::HeadlessUi() = default;

// Defined here because the list's unique_ptr needs the complete HeadlessRingingDialog to delete
// it.
HeadlessUi::~HeadlessUi() = default;

void HeadlessUi::ShowNewConversation() {
    Print(QStringLiteral("New Conversation... (no dialog in this build)"));
}

std::unique_ptr<ConversationFrame> HeadlessUi::CreateConversationFrame(CSession&,
                                                                       const QString& title) {
    return std::make_unique<HeadlessFrame>(title);
}

RingingDialog* HeadlessUi::CreateRingingDialog(CSession& session) {
    // Freeing waits until here because a dialog's own methods would otherwise delete the object
    // they run on. The returned pointer holds until its dialog has finished and another is
    // created.
    DropFinishedDialogs();
    dialogs.push_back(std::make_unique<HeadlessRingingDialog>(session));
    return dialogs.back().get();
}

void HeadlessUi::Beep() {
    std::fputc('\a', stderr);
}

bool HeadlessUi::FetchAddressPage(QByteArray& text) {
    Print(QStringLiteral("Cannot fetch %1: no address-page fetch in this build")
              .arg(BytesToText(text)));
    return false;
}

void HeadlessUi::DropFinishedDialogs() {
    dialogs.remove_if([](const auto& dialog) { return dialog->finished; });
}
