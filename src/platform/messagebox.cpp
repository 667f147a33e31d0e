#include "platform/messagebox.h"

#include <cstdio>

namespace {

class StandardErrorMessageBox final : public MessageBoxService {
public:
    void Show(MessageKind, const QString& text) override {
        std::fprintf(stderr, "Kestrova!: %s\n", qPrintable(text));
    }
};

StandardErrorMessageBox defaultService;
MessageBoxService* installed = nullptr;
// A QPointer, so it turns null by itself if the owner is destroyed while its scope is still open.
QPointer<QObject> currentOwner;

} // namespace

void InstallMessageBoxService(MessageBoxService* service) {
    installed = service;
}

void ShowMessage(MessageKind kind, const QString& text) {
    (installed ? installed : &defaultService)->Show(kind, text);
}

MessageOwnerScope::MessageOwnerScope(QObject* owner) : previous(currentOwner) {
    currentOwner = owner;
}

MessageOwnerScope::~MessageOwnerScope() {
    currentOwner = previous;
}

QObject* MessageOwner() {
    return currentOwner.data();
}
