#pragma once

#include "webdial/fetchdialog.h"

#include <QByteArray>
#include <QStringList>

// Stands in for the status dialog: records the status texts and how the fetch ended.
class RecordingFetchDialog final : public FetchDialog {
public:
    void SetStatusText(const QString& text) override { statuses.append(text); }
    void EndFetch(bool ok, const QByteArray& result) override {
        ++ends;
        this->ok = ok;
        this->result = result;
    }

    QStringList statuses;
    int ends = 0;
    bool ok = false;
    QByteArray result;
};
