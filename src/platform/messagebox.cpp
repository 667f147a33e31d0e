#include "platform/messagebox.h"

#include <cstdio>

namespace {

class StandardErrorMessageBox final : public MessageBoxService {
public:
    void Show(const QString& text) override {
        std::fprintf(stderr, "Kestrova!: %s\n", qPrintable(text));
    }
};

StandardErrorMessageBox defaultService;
MessageBoxService* installed = nullptr;

} // namespace

void InstallMessageBoxService(MessageBoxService* service) {
    installed = service;
}

void ShowMessage(const QString& text) {
    (installed ? installed : &defaultService)->Show(text);
}
