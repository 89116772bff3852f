#pragma once

#include "search/HttpCli.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Status texts shown while a page waits: the retry countdown and the pause countdown.
using TStatusText = std::function<void(const QString&)>;

// Reads a result page; with retryBusy, busy answers and dropped connections are waited out
// and asked again as the retry policy says. Throws what the last attempt threw, and
// EHttpAborted once stop is raised (within a second, also in the middle of a wait).
QStringList ReadPageWithRetries(IHttpGetter& http, const QString& url, bool retryBusy,
                                const std::atomic<bool>& stop, const TStatusText& status);

// "服务器繁忙, 等待 N 秒后重试 (第 k 次)"
QString RetryWaitText(int secondsLeft, int retry);

// The polite pause between two pages: 2 to 18 seconds at random, counted down a second at a
// time ("SS 秒 - 后执行."); ends early once stop is raised.
void PauseBetweenPages(const std::atomic<bool>& stop, const TStatusText& status);

// The countdown text of a pause: whole seconds left, modulo 60, two digits.
QString SleepTimeText(int millisecondsLeft);
