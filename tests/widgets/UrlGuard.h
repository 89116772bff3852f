#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// While alive, takes every web, mail and file address handed to the desktop, so no
// test ever reaches a browser, mail program or file manager; keeps what it took.
class UrlGuard : public QObject {
    Q_OBJECT

public:
    UrlGuard();
    ~UrlGuard() override;

    const QList<QUrl>& Taken() const { return FTaken; }

    Q_INVOKABLE void Take(const QUrl& url) { FTaken.append(url); }

private:
    QList<QUrl> FTaken;
};
