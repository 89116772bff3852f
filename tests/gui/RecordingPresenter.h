/*
 * Stands in for the message presenter in tests: each call is logged as a line of text and answered
 * at once, so no window opens and nothing blocks. A test sets the yes/no answer beforehand and
 * reads the log afterwards.
 */
#pragma once

// Answers a message box's boxes without a person and keeps what they showed.

#include "ComponentPack/ZoMessageFlags.h"
#include "ComponentPack/ZoMessagePresenter.h"

#include <QList>
#include <QStringList>

class TRecordingPresenter final : public IZoMessagePresenter {
public:
    // "error: text", "warning: text", "information: text", "question: text", ...
    QStringList Shown;
    // Filled by ShowMessage only, so its indexes drift from those of Shown once an input box is
    // logged.
    QList<TZoMessageRequest> Requests;
    // The answer to yes/no questions.
    bool Answer = false;

    int ShowMessage(const TZoMessageRequest& request, const std::function<void()>&) override {
        Requests << request;
        Shown << Kind(request.Flags) + QStringLiteral(": ") + request.Text;
        // Compares the whole flag value, not just the icon: a question with other flags gets
        // ZoIdOk, whatever Answer says.
        if (request.Flags == ZoMbQuestionFlags)
            return Answer ? ZoIdYes : ZoIdNo;
        return ZoIdOk;
    }

    // Acts as a cancelled input: returns false and leaves the caller's string untouched.
    bool ShowInput(QWidget*, const QString& caption, const QString& prompt, QString&) override {
        Shown << QStringLiteral("input: ") + caption + QLatin1Char('/') + prompt;
        return false;
    }

private:
    static QString Kind(uint32_t flags) {
        switch (ZoMessageIcon(flags)) {
        case mbiInformation:
            return QStringLiteral("information");
        case mbiQuestion:
            return QStringLiteral("question");
        case mbiWarning:
            return QStringLiteral("warning");
        case mbiError:
            return QStringLiteral("error");
        default:
            return QStringLiteral("box");
        }
    }
};
