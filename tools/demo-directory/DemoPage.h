#pragma once

#include "tools/demo-directory/DemoMembers.h"

#include <QByteArray>
#include <QList>
#include <QString>

// & < > and " as entities, for text and double-quoted attribute values.
QString DemoHtmlEscape(const QString& text);

// The member's line of the list, without its line break.
QString DemoMemberLine(const DemoMember& member);

struct DemoPageShape {
    bool withList = true;    // false: the page lacks the friendList element
    qsizetype minBytes = 0;  // padded outside the list up to about this size
    int nestedDepth = 0;     // the list (or what stands in its place) inside this many divs
    bool utf8 = false;       // UTF-8 instead of GBK
    bool metaCharset = true; // the head's <meta charset> names the page's charset
};

// The whole result page as the server sends it: GBK bytes, or UTF-8 when the shape says so.
QByteArray BuildDemoPage(const DemoQuery& query, int pageLimit, const QList<DemoMember>& members,
                         const DemoPageShape& shape = {});

// A short page for error statuses and redirects: no member list.
QByteArray BuildDemoNotice(int status, const QString& reason);

// Bytes that are no page at all (as from a broken proxy or a body sent compressed without
// saying so): random, yet the same for the same query and size.
QByteArray BuildDemoGarbage(const DemoQuery& query, qsizetype size);
