// Feeds arbitrary address lines, and the address pages their URLs lead to, through the session
// manager's call placement, and compares what it does with a model of the address rules: the
// directives, the depth limit on chains of pages, the messages, and the party it places.
// Nothing leaves the process: host names resolve from a small table, the window makes no
// panes (so no call starts), and each URL fetched is answered with the input's next page.
//
// Input: flags (bits 0-1: the depth to start at; bit 2: place into an open conversation; bit 3:
// every fetch fails), then the address line and the pages, separated by NUL bytes.
#include "fuzzsupport.h"
#include "platform/latin1.h"
#include "platform/localidentity.h"
#include "platform/messagebox.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compared whole with what the session manager shows, so the wording has to match it letter for
// letter, odd grammar included.
const char kTooDeep[] =
    "Error: The URLs has repeatly refer to a new set of URLs too many times.  Kestrova! has "
    "stopped processing them just in case they are recursively calling each other.";

// Stands in for the window and records what the session manager asks of it. Pages are handed out
// strictly in input order, whatever URL is asked for, which lets the model predict them with a
// plain index.
class Ui final : public TalkUi {
public:
    void ShowNewConversation() override { ++newConversation; }
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession&, const QString&) override {
        return std::make_unique<PanelessFrame>();
    }
    // The argument works both ways: it arrives holding the URL and leaves holding the page. The
    // URL is recorded before the failure test, so failed fetches count too, as they do in the
    // model.
    bool FetchAddressPage(QByteArray& text) override {
        fetched.push_back(text);
        if (failFetches || next >= pages.size())
            return false;
        text = pages[next++];
        return true;
    }
    int newConversation = 0;
    std::vector<QByteArray> pages;
    size_t next = 0;
    bool failFetches = false;
    std::vector<QByteArray> fetched;
};

class Messages final : public MessageBoxService {
public:
    void Show(MessageKind, const QString& text) override { shown.push_back(text); }
    std::vector<QString> shown;
};

// Matches are exact and case-sensitive. The explicit length of 4 matters because an address may
// contain zero bytes, where a plain literal would be cut short. The engine and the model share
// this function, so they can't disagree about a name.
std::optional<QByteArray> TableLookUp(const QByteArray& host) {
    if (host == "somehost")
        return QByteArray("\x0a\x01\x02\x03", 4);
    if (host == "carolhost")
        return QByteArray("\x7f\x00\x00\x03", 4);
    return std::nullopt;
}

struct World {
    Ui ui;
    Messages messages;
    Settings settings;
    LocalIdentity identity;
    TalkEndpoint endpoint;
    std::unique_ptr<CTalkEngine> engine;

    World() {
        endpoint.bindAddress = QHostAddress("127.0.0.1");
        endpoint.newFormPort = 0;
        endpoint.oldFormPort = 0;
        identity.loginName = "alice";
        identity.address = QByteArray("\x7f\x00\x00\x01", 4);
        engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, &ui);
        engine->Start();
        engine->SetLookUpHost(TableLookUp);
        engine->SetReverseLookUp(NoHost);
        InstallMessageBoxService(&messages);
    }
};

// Constructed on the first call, which has to come after the application object exists;
// LLVMFuzzerInitialize sees to that order.
World& TheWorld() {
    static World world;
    return world;
}

// The rules, written out once more on plain strings.
struct ModelParty {
    std::string user, host, terminal;
    // Unset when there was no /user: directive, and set but empty for a bare "/user:"; the final
    // checks tell the two apart.
    std::optional<std::string> localName;
    bool oldForm = false;
    QByteArray address4;
};

struct Model {
    std::vector<std::string> pages;
    size_t next = 0;
    bool failFetches = false;
    std::vector<QString> messages;
    std::vector<std::string> fetched;
    int newConversation = 0;
    std::optional<ModelParty> party;
    enum class Result { Null, Given, New } result = Result::Null;
    bool intoSession = false;

    static bool Blank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static std::string Trim(const std::string& text) {
        size_t begin = 0, end = text.size();
        while (begin < end && Blank(text[begin]))
            ++begin;
        while (end > begin && Blank(text[end - 1]))
            --end;
        return text.substr(begin, end - begin);
    }
    static QString Text(const std::string& bytes) {
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }

    // The depth test comes before anything else, so even "/new" is refused on a page that is too
    // deep. Starting at 0, the line runs at depth 0 and the pages at 1, 2 and 3; a fourth page is
    // still fetched, but arrives at depth 4 and gives only the message.
    void Process(const std::string& text, int depth) {
        if (depth > 3) {
            messages.push_back(QString::fromLatin1(kTooDeep));
            result = Result::Null;
            return;
        }
        const std::string line = Trim(text);
        // Only the whole trimmed line counts. "/new /old" goes on as the address "/new", which has
        // no '@' and ends in a message.
        if (line == "/new") {
            ++newConversation;
            result = Result::Null;
            return;
        }
        std::string address = line, terminal;
        std::optional<std::string> localName;
        bool oldForm = false;
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            address = line.substr(0, space);
            size_t at = space + 1;
            // Only spaces separate tokens, so a tab inside the line stays part of its token. For
            // "bob@somehost /tty:p1 /old" the space is at 12, the first token spans 13 to 19 and
            // the last starts at 21. Double spaces give empty tokens, which match nothing; unknown
            // tokens are ignored, and the last of a repeated directive wins.
            while (true) {
                const size_t end = line.find(' ', at);
                const std::string token =
                    line.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (token == "/old")
                    oldForm = true;
                else if (token.rfind("/tty:", 0) == 0)
                    terminal = token.substr(5);
                else if (token.rfind("/user:", 0) == 0)
                    localName = token.substr(6);
                if (end == std::string::npos)
                    break;
                at = end + 1;
            }
        }
        // If the address is a URL whose page arrives, this line's directives are dropped and the
        // page's own apply.
        Place(address, terminal, oldForm, localName, depth + 1);
    }

    void Place(const std::string& address, const std::string& terminal, bool oldForm,
               const std::optional<std::string>& localName, int depth) {
        std::string lower = address;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        if (lower.rfind("http://", 0) == 0) {
            fetched.push_back(address);
            if (!failFetches && next < pages.size()) {
                Process(pages[next++], depth);
                return;
            }
        }
        const size_t at = address.find('@');
        if (address.empty() || at == std::string::npos) {
            // A long address is named by its first 80 characters.
            messages.push_back(QStringLiteral("Unable to figure out how to reach ") +
                               (address.size() > 80 ? Text(address.substr(0, 80)) + QChar(0x2026)
                                                    : Text(address)));
            result = Result::Null;
            return;
        }
        const std::string user = address.substr(0, at);
        const std::string host = address.substr(at + 1);
        if (user.empty() || host.empty()) {
            result = intoSession ? Result::Given : Result::Null;
            return;
        }
        const QByteArray hostBytes(host.data(), qsizetype(host.size()));
        std::optional<QByteArray> resolved = ParseDottedAddress(hostBytes);
        if (!resolved)
            resolved = TableLookUp(hostBytes);
        if (!resolved) {
            messages.push_back(Text(user + "@" + host + " is not reachable!"));
            result = Result::Null;
            return;
        }
        party = ModelParty{user, host, terminal, localName, oldForm, *resolved};
        result = intoSession ? Result::Given : Result::New;
    }
};

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A field holds the text's first bytes, NUL-filled.
bool FieldHolds(const char* field, size_t fieldSize, const std::string& text, size_t maxLength) {
    // Text beyond maxLength is cut and the rest of the field must be zero, so stale bytes after a
    // short name also fail the comparison.
    std::string expected = text.substr(0, maxLength);
    expected.resize(fieldSize, '\0');
    return std::memcmp(field, expected.data(), fieldSize) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    World& world = TheWorld();
    const int depth = data[0] & 3;
    const bool intoSession = data[0] & 4;
    const bool failFetches = data[0] & 8;

    std::vector<std::string> parts;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0;;) {
        const size_t nul = rest.find('\0', at);
        parts.push_back(rest.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos)
            break;
        at = nul + 1;
    }

    CSessionManager& sessions = world.engine->Sessions();
    CSession* given = nullptr;
    if (intoSession) {
        given = sessions.CallAddress("base@10.9.9.9", QByteArray(), nullptr, std::nullopt);
        Check(given && given->Parties().size() == 1);
    }
    world.ui.pages.clear();
    for (size_t i = 1; i < parts.size(); ++i)
        world.ui.pages.push_back(Bytes(parts[i]));
    world.ui.next = 0;
    world.ui.failFetches = failFetches;
    world.ui.fetched.clear();
    world.ui.newConversation = 0;
    world.messages.shown.clear();

    Model model;
    model.pages.assign(parts.begin() + 1, parts.end());
    model.failFetches = failFetches;
    model.intoSession = intoSession;
    model.Process(parts[0], depth);

    const size_t openBefore = sessions.OpenSessions().size();
    CSession* result = sessions.ProcessAddressText(Bytes(parts[0]), given, depth);

    Check(world.messages.shown == model.messages);
    Check(world.ui.newConversation == model.newConversation);
    Check(world.ui.fetched.size() == model.fetched.size());
    for (size_t i = 0; i < model.fetched.size(); ++i)
        Check(world.ui.fetched[i] == Bytes(model.fetched[i]));

    switch (model.result) {
    case Model::Result::Null:
        Check(result == nullptr);
        break;
    case Model::Result::Given:
        Check(result == given);
        break;
    case Model::Result::New:
        Check(result && result != given && sessions.OpenSessions().size() == openBefore + 1 &&
              sessions.OpenSessions().front().get() == result);
        break;
    }
    if (!model.party) {
        Check(sessions.OpenSessions().size() == openBefore);
        if (given)
            Check(given->Parties().size() == 1);
    } else {
        const CSession* into = given ? given : result;
        Check(into->Parties().size() == (given ? 2u : 1u));
        const CParty& party = *into->Parties().back();
        const ModelParty& expected = *model.party;
        Check(FieldHolds(party.Request().l_name, sizeof party.Request().l_name, expected.user, 11));
        Check(
            FieldHolds(party.Request().r_tty, sizeof party.Request().r_tty, expected.terminal, 15));
        Check(party.HostText() && *party.HostText() == Bytes(expected.host));
        Check(party.LocalName().has_value() == expected.localName.has_value());
        if (expected.localName)
            Check(*party.LocalName() == Bytes(*expected.localName));
        Check(party.DaemonSocket() == (expected.oldForm ? world.engine->OldFormDaemon() : nullptr));
        Check(!party.Importing());
        Check(AddressBytes(party.Request().ctl_addr) == expected.address4);
        Check(party.Request().ctl_addr.family == AF_INET_FAMILY);
        Check(party.Request().ctl_addr.port == world.endpoint.newFormPort);
    }
    sessions.TeardownAll();
    return 0;
}
