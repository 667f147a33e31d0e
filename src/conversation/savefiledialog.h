#pragma once

#include <QString>

#include <optional>

class QWidget;

// The platform's save-file dialog, behind an interface so that tests answer instead of a user.
class SaveFileDialog {
public:
    struct Request {
        // Added when the user names a file without an extension; with the leading dot.
        QString defaultExtension;
        // Pairs of description and pattern, '|' between all, "||" at the end:
        // "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||".
        QString filter;
        // Ask before an existing file is replaced.
        bool confirmOverwrite = true;
        // The folder the dialog starts in.
        QString initialDirectory;
    };

    virtual ~SaveFileDialog() = default;

    // Shows the dialog owned by owner (may be null) with no initial file name, in the request's
    // folder; the chosen
    // path, or nullopt when the user cancelled.
    virtual std::optional<QString> AskSaveFileName(QWidget* owner, const Request& request) = 0;
};
