#!/usr/bin/python3
"""The program a user would write instead of `quillon-cli search` over one city.

Fetches the result pages of one city from the member directory, reads each with
BeautifulSoup on lxml, decodes every member's account name, derives blog and e-mail
address and, with a database, inserts each row into the city's table with a commit of
its own. Meant for the demo directory (bench/peer-benchmark.sh runs it beside
quillon-cli); it stores the same rows quillon-cli stores for that directory.

    peer_search.py --base-url URL --province P --city C --pages N (--db FILE | --no-db)
"""

import argparse
import base64
import re
import sqlite3
import sys

import requests
from bs4 import BeautifulSoup

TOKEN = re.compile(r"openurl\('([^']*)','profile'\)")


def percent_encode(text):
    # The directory is asked with every UTF-8 byte escaped, ASCII included.
    return "".join("%%%02X" % b for b in text.encode("utf-8"))


def page_url(base, province, city, index):
    return "%sfindFriend.do?index=%d&type=5&province=%s&city=%s" % (
        base, index, percent_encode(province), percent_encode(city))


def account_name(token):
    # Plain base64 of the name's bytes, one character per byte (the directory may put
    # blanks before a token).
    return base64.b64decode(token.strip()).decode("latin-1")


def members(body):
    if not body:
        return
    soup = BeautifulSoup(body.decode("gbk", errors="replace"), "lxml")
    friends = soup.find(id="friendList")
    if friends is None:
        raise RuntimeError("page without friendList")
    for item in friends.find_all("li"):
        anchor = item.find("a", onclick=True)
        if anchor is None:
            continue
        found = TOKEN.search(anchor["onclick"])
        if found is None:
            continue
        # The nickname as the page carries it (entities kept), up to a "|".
        nick = anchor.decode_contents().split("|", 1)[0]
        yield account_name(found.group(1)), nick


def record(name, nick, base, mail_domain):
    at = name.rfind("@")
    if at < 0:
        mail = name + "@" + mail_domain
    elif "." not in name[at:]:
        mail = name + ".com"
    else:
        mail = name
    return name, nick, base + name, mail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--mail-domain", default="example.com")
    parser.add_argument("--province", required=True)
    parser.add_argument("--city", required=True)
    parser.add_argument("--pages", type=int, default=5)
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--db")
    target.add_argument("--no-db", action="store_true")
    args = parser.parse_args()

    db = None
    table = '"%s"' % args.city.replace('"', '""')
    if args.db:
        db = sqlite3.connect(args.db)
        db.execute("CREATE TABLE IF NOT EXISTS %s (Username Text, Nick Text, URL Text, "
                   "EMail Text)" % table)
        db.commit()
    insert = "INSERT INTO %s VALUES (?, ?, ?, ?)" % table

    session = requests.Session()
    session.headers["User-Agent"] = "Mozilla/4.0"
    rows = 0
    for index in range(1, args.pages + 1):
        response = session.get(page_url(args.base_url, args.province, args.city, index),
                                timeout=30)
        response.raise_for_status()
        for name, nick in members(response.content):
            row = record(name, nick, args.base_url, args.mail_domain)
            rows += 1
            if db is not None:
                db.execute(insert, row)
                db.commit()
        print("page %d" % index)
    if db is not None:
        db.close()
    print("pages %d, rows %d" % (args.pages, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
